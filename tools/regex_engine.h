// A pattern compiled for searching: on RE2 where RE2 answers exactly, on our
// Pike VM (regex_vm.h) where the pattern needs Unicode word boundaries, their
// bounded or half forms or CRLF line ends. Both give leftmost-first matches
// with the same group numbers, and the same error messages.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace re2 {
class RE2;
}

namespace tavlin_tools::regex_tool {

struct Program;

// Byte offsets of a group in one match; `start` is kNoGroup for a group that
// took no part.
struct GroupSpan {
  static constexpr size_t kNoGroup = static_cast<size_t>(-1);
  size_t start = kNoGroup;
  size_t end = kNoGroup;

  bool took_part() const { return start != kNoGroup; }
  friend bool operator==(const GroupSpan&, const GroupSpan&) = default;
};

enum class Engine {
  Automatic,  // RE2 unless the pattern needs the VM
  Vm,         // the VM for every pattern (to compare the two)
};

class CompiledPattern {
 public:
  // The compiled pattern, or the whole message for a bad one.
  static tavlin_base::Expected<CompiledPattern, std::string> compile(
      std::string_view pattern, Engine engine = Engine::Automatic);

  CompiledPattern(CompiledPattern&&) noexcept;
  CompiledPattern& operator=(CompiledPattern&&) noexcept;
  ~CompiledPattern();

  bool uses_vm() const { return program_ != nullptr; }
  // Capture groups, the whole match not counted.
  size_t group_count() const { return group_names_.size() - 1; }
  // By number; "" for the whole match and unnamed groups.
  const std::vector<std::string>& group_names() const { return group_names_; }

  // Calls `visit(number, groups)` for every successive match in order,
  // numbered from 1; groups[0] is the whole match, followed by the capture
  // groups when `with_groups` (RE2 is faster without). After a match, an empty
  // match that ends where it ended is skipped and the search moves one
  // character on, so matches never overlap.
  using Visit = std::function<void(size_t number, const std::vector<GroupSpan>& groups)>;
  void for_each_match(std::string_view text, bool with_groups, const Visit& visit) const;

 private:
  CompiledPattern() = default;

  std::unique_ptr<re2::RE2> re2_;
  std::unique_ptr<Program> program_;
  std::vector<std::string> group_names_;
};

}  // namespace tavlin_tools::regex_tool
