// Our linear-time matcher for the patterns RE2 cannot run exactly (Unicode
// word boundaries, their bounded and half forms, CRLF line ends): a Pike VM,
// that is Thompson's NFA simulation with capture slots, whose threads keep
// the priority order of leftmost-first matching. Each position of the text is
// visited once per search and each instruction at most once per position, so
// a search takes time linear in the text and memory bounded by the program.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "tools/regex_program.h"

namespace tavlin_tools::regex_tool {

inline constexpr size_t kNoSlot = static_cast<size_t>(-1);

class PikeVm {
 public:
  // `program` must outlive the VM.
  explicit PikeVm(const Program& program);

  // The leftmost-first match starting at or after byte `start` of `text`
  // (characters before `start` still count for assertions). On success
  // `slots` holds two byte offsets per group, kNoSlot for groups that took no
  // part.
  bool search(std::string_view text, size_t start, std::vector<size_t>& slots);

  // The bytes the VM's tables take for `program`.
  static size_t memory_for(const Program& program);

 private:
  // The threads alive at one position, in priority order, each with the
  // slots it carries.
  struct Threads {
    std::vector<uint32_t> dense;
    std::vector<uint32_t> sparse;
    size_t size = 0;
    std::vector<size_t> slots;  // slot_count per instruction

    bool contains(uint32_t pc) const {
      const uint32_t i = sparse[pc];
      return i < size && dense[i] == pc;
    }
    void insert(uint32_t pc) {
      sparse[pc] = static_cast<uint32_t>(size);
      dense[size++] = pc;
    }
  };

  // What the assertions at one position look at.
  struct Position {
    size_t at;
    char32_t before;  // kNone at the start of the text
    char32_t after;   // kNone at its end
    bool word_before_ascii, word_after_ascii, word_before, word_after;
  };

  struct Frame {
    uint32_t pc;
    uint32_t slot;  // restore `value` into this slot when not UINT32_MAX
    size_t value;
  };

  Position position(size_t at, char32_t before, char32_t after) const;
  bool holds(Look look, const Position& p) const;
  // Adds `pc` and everything it reaches without consuming, carrying `slots`
  // (restored on return).
  void add(Threads& list, uint32_t pc, size_t* slots, const Position& p);

  const Program& program_;
  size_t slot_count_;
  Threads current_, next_;
  std::vector<Frame> stack_;
  std::vector<size_t> scratch_;
};

}  // namespace tavlin_tools::regex_tool
