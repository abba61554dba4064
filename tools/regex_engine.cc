#include "tools/regex_engine.h"

#include <re2/re2.h>

#include "tools/regex_error.h"
#include "tools/regex_program.h"
#include "tools/regex_syntax.h"
#include "tools/regex_vm.h"
#include "tools/text.h"

namespace tavlin_tools::regex_tool {

namespace {

// A generous bound on the VM program; RE2's own size limit refuses larger
// patterns long before in practice.
constexpr size_t kMaxInsts = size_t{4} << 20;

// Runs the empty-match rule over `search(start, groups)`, which finds the
// leftmost-first match at or after `start`.
template <typename Search>
void iterate(std::string_view text, size_t group_count, Search search,
             const CompiledPattern::Visit& visit) {
  std::vector<GroupSpan> groups(group_count + 1);
  size_t start = 0;
  bool have_last = false;
  size_t last_end = 0;
  size_t number = 0;
  while (start <= text.size()) {
    if (!search(start, groups)) break;
    const size_t match_start = groups[0].start;
    const size_t match_end = groups[0].end;
    if (match_start == match_end && have_last && match_end == last_end) {
      if (start >= text.size()) break;
      // Ill-formed bytes count one by one, as RE2 reads them.
      const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(text, start);
      start += c.well_formed ? c.length : 1;
      continue;
    }
    ++number;
    visit(number, groups);
    have_last = true;
    last_end = match_end;
    start = match_end;
  }
}

}  // namespace

CompiledPattern::CompiledPattern(CompiledPattern&&) noexcept = default;
CompiledPattern& CompiledPattern::operator=(CompiledPattern&&) noexcept = default;
CompiledPattern::~CompiledPattern() = default;

tavlin_base::Expected<CompiledPattern, std::string> CompiledPattern::compile(
    std::string_view pattern, Engine engine) {
  auto translated = translate(pattern);
  if (!translated) return std::move(translated).error();
  Translation& translation = *translated;
  // RE2 compiles every pattern, also those the VM runs: its limits decide
  // which patterns are too big, the same way for both.
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kSizeLimit);
  auto re2 = std::make_unique<RE2>(translation.re2_pattern, options);
  if (!re2->ok()) {
    // Our translation is always well formed; RE2 refuses only what is too big
    // (its repetition and nesting limits included).
    if (re2->error_code() == RE2::ErrorPatternTooLarge ||
        re2->error_code() == RE2::ErrorRepeatSize || re2->error_code() == RE2::ErrorRepeatOp)
      return size_limit_message();
    return format_parse_error(pattern, 0, pattern.size(), re2->error());
  }
  CompiledPattern out;
  out.group_names_ = std::move(translation.group_names);
  if (engine == Engine::Vm || translation.tree.needs_vm) {
    auto program = compile_program(translation.tree, out.group_count(), kMaxInsts);
    if (!program || PikeVm::memory_for(*program) > static_cast<size_t>(kSizeLimit))
      return size_limit_message();
    out.program_ = std::make_unique<Program>(std::move(*program));
  } else {
    out.re2_ = std::move(re2);
  }
  return out;
}

void CompiledPattern::for_each_match(std::string_view text, bool with_groups,
                                     const Visit& visit) const {
  static constexpr char kEmpty[] = "";
  if (text.data() == nullptr) text = std::string_view(kEmpty, 0);
  const size_t groups_wanted = with_groups ? group_count() : 0;
  if (program_) {
    PikeVm vm(*program_);
    std::vector<size_t> slots;
    const auto search = [&](size_t start, std::vector<GroupSpan>& groups) {
      if (!vm.search(text, start, slots)) return false;
      for (size_t g = 0; g < groups.size(); ++g) {
        const bool took_part = slots[2 * g] != kNoSlot && slots[2 * g + 1] != kNoSlot;
        groups[g] = took_part ? GroupSpan{slots[2 * g], slots[2 * g + 1]} : GroupSpan{};
      }
      return true;
    };
    iterate(text, groups_wanted, search, visit);
    return;
  }
  const int count = static_cast<int>(groups_wanted) + 1;
  std::vector<re2::StringPiece> pieces(static_cast<size_t>(count));
  const re2::StringPiece whole(text.data(), text.size());
  const auto search = [&](size_t start, std::vector<GroupSpan>& groups) {
    if (!re2_->Match(whole, start, text.size(), RE2::UNANCHORED, pieces.data(), count))
      return false;
    for (size_t g = 0; g < groups.size(); ++g) {
      if (pieces[g].data() == nullptr) {
        groups[g] = {};
        continue;
      }
      const auto offset = static_cast<size_t>(pieces[g].data() - text.data());
      groups[g] = {offset, offset + pieces[g].size()};
    }
    return true;
  };
  iterate(text, groups_wanted, search, visit);
}

}  // namespace tavlin_tools::regex_tool
