// A pattern's syntax tree compiled to the instructions our Pike VM runs
// (regex_vm.h): Thompson's construction with priorities, as RE2 and Rust's
// regex compile for their NFA simulations, so leftmost-first results agree.
#pragma once

#include <unicode/uniset.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tools/regex_tree.h"

namespace tavlin_tools::regex_tool {

struct Inst {
  enum class Op : uint8_t {
    Char,    // consume `arg`, a code point
    Class,   // consume a member of class `arg`
    Split,   // go to `arg`, and with lower priority to `alt`
    Jump,    // go to `arg`
    Save,    // record the position in slot `arg`
    Assert,  // go on only where `look` holds
    Match,
  };
  Op op = Op::Match;
  Look look = Look::StartText;
  uint32_t arg = 0;
  uint32_t alt = 0;
};

// A character class; ASCII members are looked up in a bitmap.
class CharClass {
 public:
  explicit CharClass(const icu::UnicodeSet& set);

  bool contains(char32_t c) const {
    if (c < 0x80) return (ascii_[c >> 6] >> (c & 63)) & 1;
    return set_->contains(static_cast<UChar32>(c));
  }

 private:
  uint64_t ascii_[2] = {};
  std::shared_ptr<const icu::UnicodeSet> set_;  // frozen
};

struct Program {
  std::vector<Inst> insts;  // starts at 0
  std::vector<CharClass> classes;
  size_t slot_count = 0;  // two per group, the whole match included
  bool uses_word = false;
};

// The program for `tree` with groups 0 to `group_count`, or nothing when it
// would be larger than `max_insts` instructions or the tree too deep.
std::optional<Program> compile_program(const Tree& tree, size_t group_count, size_t max_insts);

}  // namespace tavlin_tools::regex_tool
