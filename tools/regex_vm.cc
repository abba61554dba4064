/*
 * Runs a compiled program as a Pike VM: every live thread advances together one character at a
 * time, so the work is bounded by text length times program size. Each thread list is a sparse set
 * keyed by instruction index, holding one row of capture slots per instruction; current_ and next_
 * swap after each character. add follows jumps, splits, saves and assertions with an explicit
 * stack and stops at instructions that consume a character or match, storing the slots there.
 * Order in a list is priority: the first thread to reach Match wins and the threads after it are
 * dropped.
 */
#include "tools/regex_vm.h"

#include <algorithm>
#include <cstdint>

#include "tools/regex_class.h"
#include "tools/text.h"

namespace tavlin_tools::regex_tool {

namespace {

// Marks "no character", before the start or past the end of the text; it lies outside the code
// point range.
constexpr char32_t kNone = 0xFFFFFFFF;
// A frame whose slot is kNoRestore explores from its pc; any other slot value makes it a frame
// that restores that slot.
constexpr uint32_t kNoRestore = UINT32_MAX;

char32_t decode(std::string_view text, size_t at, size_t& length) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    length = 1;
    return byte;
  }
  // Ill-formed bytes count one by one, as RE2 reads them.
  const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(text, at);
  // An ill-formed sequence advances one byte, so no bytes are skipped.
  length = c.well_formed ? c.length : 1;
  return c.code_point;
}

// The character that ends at byte `at`; invalid bytes count one by one.
char32_t char_before(std::string_view text, size_t at) {
  if (at == 0) return kNone;
  // Steps back over at most three continuation bytes looking for the lead byte; for "a\xA9" with
  // at = 2 it reaches 'a', which ends at 1, not 2, so the result is U+FFFD.
  size_t from = at - 1;
  while (from > 0 && at - from < 4 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
    --from;
  size_t length;
  const char32_t c = decode(text, from, length);
  return from + length == at ? c : 0xFFFD;
}

bool is_ascii_word(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_word(char32_t c) {
  // Built on the first call and shared afterwards; kNone is never a word character.
  static const CharClass word(perl_class(PerlClass::Word, true));
  return c != kNone && word.contains(c);
}

}  // namespace

PikeVm::PikeVm(const Program& program)
    : program_(program), slot_count_(program.slot_count), scratch_(program.slot_count, kNoSlot) {
  // Every list is sized by instruction count so a pc indexes dense, sparse and its own slot row
  // directly.
  const size_t n = program.insts.size();
  for (Threads* list : {&current_, &next_}) {
    list->dense.resize(n);
    list->sparse.resize(n);
    list->slots.resize(n * slot_count_);
  }
}

size_t PikeVm::memory_for(const Program& program) {
  const size_t n = program.insts.size();
  // Counts what the constructor gives the two lists: two uint32_t per instruction plus one slot
  // row each, e.g. 10 instructions and 4 slots of 8 bytes give 2*10*(8+32) = 800 bytes; scratch_
  // and stack_ are not counted.
  return 2 * n * (2 * sizeof(uint32_t) + program.slot_count * sizeof(size_t));
}

PikeVm::Position PikeVm::position(size_t at, char32_t before, char32_t after) const {
  Position p{at, before, after, false, false, false, false};
  // The word flags stay false unless the program uses a word assertion, which saves the class
  // lookups.
  if (program_.uses_word) {
    p.word_before_ascii = before != kNone && is_ascii_word(before);
    p.word_after_ascii = after != kNone && is_ascii_word(after);
    p.word_before = is_word(before);
    p.word_after = is_word(after);
  }
  return p;
}

bool PikeVm::holds(Look look, const Position& p) const {
  switch (look) {
    case Look::StartText:
      return p.before == kNone;
    case Look::EndText:
      return p.after == kNone;
    case Look::StartLine:
      return p.before == kNone || p.before == '\n';
    case Look::EndLine:
      return p.after == kNone || p.after == '\n';
    case Look::StartLineCrlf:
      // A "\r" ends a line only when no "\n" follows, so "\r\n" has no line start between its two
      // bytes; EndLineCrlf mirrors this.
      return p.before == kNone || p.before == '\n' || (p.before == '\r' && p.after != '\n');
    case Look::EndLineCrlf:
      return p.after == kNone || p.after == '\r' || (p.after == '\n' && p.before != '\r');
    case Look::WordAscii:
      return p.word_before_ascii != p.word_after_ascii;
    case Look::NotWordAscii:
      return p.word_before_ascii == p.word_after_ascii;
    case Look::WordStartAscii:
      return !p.word_before_ascii && p.word_after_ascii;
    case Look::WordEndAscii:
      return p.word_before_ascii && !p.word_after_ascii;
    case Look::WordStartHalfAscii:
      return !p.word_before_ascii;
    case Look::WordEndHalfAscii:
      return !p.word_after_ascii;
    case Look::WordUnicode:
      return p.word_before != p.word_after;
    case Look::NotWordUnicode:
      return p.word_before == p.word_after;
    case Look::WordStartUnicode:
      return !p.word_before && p.word_after;
    case Look::WordEndUnicode:
      return p.word_before && !p.word_after;
    case Look::WordStartHalfUnicode:
      return !p.word_before;
    case Look::WordEndHalfUnicode:
      return !p.word_after;
  }
  return false;
}

void PikeVm::add(Threads& list, uint32_t start_pc, size_t* slots, const Position& p) {
  stack_.push_back({start_pc, kNoRestore, 0});
  while (!stack_.empty()) {
    const Frame frame = stack_.back();
    stack_.pop_back();
    // Undoes a Save; it was pushed above any pending split alternative, so the alternative is
    // explored with the slots as they were before the Save.
    if (frame.slot != kNoRestore) {
      slots[frame.slot] = frame.value;
      continue;
    }
    uint32_t pc = frame.pc;
    // A pc already in the list at this position keeps the slots of the thread that reached it
    // first, which has higher priority; this also ends loops that consume nothing.
    while (!list.contains(pc)) {
      list.insert(pc);
      const Inst& inst = program_.insts[pc];
      bool follow = true;
      switch (inst.op) {
        case Inst::Op::Char:
        case Inst::Op::Class:
        case Inst::Op::Match:
          // Threads stop at instructions that consume or match, and keep a private copy of their
          // slots there.
          std::copy_n(slots, slot_count_, list.slots.data() + size_t{pc} * slot_count_);
          follow = false;
          break;
        case Inst::Op::Jump:
          pc = inst.arg;
          break;
        case Inst::Op::Split:
          // The alternative waits on the stack while arg is followed first, so arg gets the higher
          // priority.
          stack_.push_back({inst.alt, kNoRestore, 0});
          pc = inst.arg;
          break;
        case Inst::Op::Save:
          // A Save beyond slot_count_ records nothing and only moves on.
          if (inst.arg < slot_count_) {
            stack_.push_back({0, inst.arg, slots[inst.arg]});
            slots[inst.arg] = p.at;
          }
          ++pc;
          break;
        case Inst::Op::Assert:
          // A failing assertion ends this path at this position.
          follow = holds(inst.look, p);
          ++pc;
          break;
      }
      if (!follow) break;
    }
  }
}

bool PikeVm::search(std::string_view text, size_t start, std::vector<size_t>& slots) {
  // A failed search leaves every slot at kNoSlot.
  slots.assign(slot_count_, kNoSlot);
  if (start > text.size()) return false;
  current_.size = 0;
  bool matched = false;
  size_t at = start;
  char32_t before = char_before(text, at);
  size_t length = 0;
  char32_t c = at < text.size() ? decode(text, at, length) : kNone;
  Position here = position(at, before, c);
  while (true) {
    // Until something matches, a new thread starts at each position after the threads carried
    // over, giving unanchored search in which earlier starts win; after a match no new start can
    // beat it.
    if (!matched) {
      std::fill(scratch_.begin(), scratch_.end(), kNoSlot);
      add(current_, 0, scratch_.data(), here);
    }
    // Stops when no thread is left and either a match is in hand or the text is used up.
    if (current_.size == 0 && (matched || at >= text.size())) break;
    // What follows the character at `at`, for the threads that consume it.
    const size_t next_at = at + length;
    size_t next_length = 0;
    const char32_t next_c =
        c == kNone ? kNone : (next_at < text.size() ? decode(text, next_at, next_length) : kNone);
    // The position after c, for threads that consume it; at the end of the text there is no next
    // position, and here is reused.
    const Position there = c == kNone ? here : position(next_at, c, next_c);
    next_.size = 0;
    for (size_t i = 0; i < current_.size; ++i) {
      const uint32_t pc = current_.dense[i];
      const Inst& inst = program_.insts[pc];
      size_t* thread = current_.slots.data() + size_t{pc} * slot_count_;
      if (inst.op == Inst::Op::Match) {
        std::copy_n(thread, slot_count_, slots.begin());
        matched = true;
        // Threads already moved to next_ have higher priority and keep running, so a greedy match
        // can still grow and overwrite slots.
        break;  // threads of lower priority lose to this match
      }
      // Past the end nothing can be consumed; only a Match is still looked for.
      if (c == kNone) continue;
      const bool consumes = inst.op == Inst::Op::Char ? c == inst.arg
                                                      : inst.op == Inst::Op::Class &&
                                                            program_.classes[inst.arg].contains(c);
      // The thread goes on at the next instruction; add changes its slots as it goes and puts them
      // back before returning.
      if (consumes) add(next_, pc + 1, thread, there);
    }
    // The end of the text has been checked for Match, so the search is over.
    if (c == kNone) break;
    std::swap(current_, next_);
    at = next_at;
    length = next_length;
    c = next_c;
    here = there;
  }
  return matched;
}

}  // namespace tavlin_tools::regex_tool
