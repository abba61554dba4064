/*
 * Compiles a Tree into the flat instruction list the Pike VM runs. Compiler walks the nodes
 * recursively and appends instructions. A split or jump whose target lies further on is emitted
 * first and patched once that target's pc is known. Every program is Save 0, the body, Save 1,
 * Match, so slots 0 and 1 hold the whole match. A size overflow is thrown as TooBig from emit and
 * caught in compile_program.
 */
#include "tools/regex_program.h"

namespace tavlin_tools::regex_tool {

namespace {

// Deeper trees come only from stacked repetitions such as "a****"; refusing
// them keeps the recursion below bounded.
constexpr uint32_t kMaxDepth = 2000;

// Thrown from deep inside the recursion so that one catch can abandon the whole compile.
struct TooBig {};

class Compiler {
 public:
  Compiler(const Tree& tree, size_t max_insts) : tree_(tree), max_insts_(max_insts) {
    // UINT32_MAX marks a tree set that has no CharClass yet.
    class_of_set_.assign(tree.set_count(), UINT32_MAX);
  }

  Program run(size_t group_count) {
    program_.slot_count = 2 * (group_count + 1);
    emit(Inst::Op::Save, 0);
    node(tree_.root);
    emit(Inst::Op::Save, 1);
    emit(Inst::Op::Match);
    return std::move(program_);
  }

 private:
  uint32_t pc() const { return static_cast<uint32_t>(program_.insts.size()); }

  uint32_t emit(Inst::Op op, uint32_t arg = 0, uint32_t alt = 0) {
    if (program_.insts.size() >= max_insts_) throw TooBig{};
    Inst inst;
    inst.op = op;
    inst.arg = arg;
    inst.alt = alt;
    program_.insts.push_back(inst);
    return pc() - 1;
  }

  // A split whose preferred branch is the next instruction and whose other
  // branch is patched later (or the reverse when not greedy).
  uint32_t split(bool greedy) {
    // Greedy: arg is the next instruction and alt is patched later. Lazy: the reverse. pc()+1 is
    // computed before the push, so it names the instruction after the split.
    return emit(Inst::Op::Split, greedy ? pc() + 1 : 0, greedy ? 0 : pc() + 1);
  }

  // Sets whichever branch does not point to the next instruction.
  void patch_exit(uint32_t at, bool greedy, uint32_t target) {
    Inst& inst = program_.insts[at];
    (greedy ? inst.alt : inst.arg) = target;
  }

  void node(int index) {
    const Node& n = tree_.node(index);
    switch (n.kind) {
      case Node::Kind::Empty:
        return;
      case Node::Kind::Set:
        return set(n.index);
      case Node::Kind::Look: {
        const uint32_t at = emit(Inst::Op::Assert);
        program_.insts[at].look = n.look;
        // Relies on the Look enumerators from WordAscii on being the word assertions.
        if (n.look >= Look::WordAscii) program_.uses_word = true;
        return;
      }
      case Node::Kind::Concat:
        for (const int child : n.children) node(child);
        return;
      case Node::Kind::Alternate:
        return alternate(n.children);
      case Node::Kind::Repeat:
        return repeat(n);
      case Node::Kind::Capture:
        emit(Inst::Op::Save, 2 * n.index);
        node(n.children[0]);
        emit(Inst::Op::Save, 2 * n.index + 1);
        return;
    }
  }

  void set(uint32_t index) {
    const icu::UnicodeSet& s = tree_.set(index);
    // A one-code-point set becomes a Char, as for a literal 'a' without i.
    if (s.size() == 1) {
      emit(Inst::Op::Char, static_cast<uint32_t>(s.charAt(0)));
      return;
    }
    // The reference writes the new id back into class_of_set_, so a set used twice, as in x{3},
    // gets a single CharClass.
    uint32_t& id = class_of_set_[index];
    if (id == UINT32_MAX) {
      id = static_cast<uint32_t>(program_.classes.size());
      program_.classes.emplace_back(s);
    }
    emit(Inst::Op::Class, id);
  }

  // For a|b|c this emits: split(next, L1) a jump(end); L1: split(next, L2) b jump(end); L2: c;
  // end. Each earlier branch has the higher priority.
  void alternate(const std::vector<int>& children) {
    std::vector<uint32_t> jumps;
    for (size_t i = 0; i + 1 < children.size(); ++i) {
      const uint32_t fork = split(true);
      node(children[i]);
      jumps.push_back(emit(Inst::Op::Jump));
      program_.insts[fork].alt = pc();
    }
    node(children.back());
    for (const uint32_t jump : jumps) program_.insts[jump].arg = pc();
  }

  // x{n,m} as n copies and m-n nested optional ones, x{n,} as n-1 copies and
  // x+; x* is (x+)? when x can match empty, which keeps the priorities of an
  // empty iteration right.
  void repeat(const Node& n) {
    const int child = n.children[0];
    const bool greedy = n.greedy;
    // Bounded case. x{2,4} becomes x x split x split x, and both splits are patched to the end, so
    // each optional copy can skip all the rest.
    if (n.max != kUnbounded) {
      for (uint32_t i = 0; i < n.min; ++i) node(child);
      std::vector<uint32_t> exits;
      for (uint32_t i = n.min; i < n.max; ++i) {
        exits.push_back(split(greedy));
        node(child);
      }
      for (const uint32_t at : exits) patch_exit(at, greedy, pc());
      return;
    }
    // L: split(body, exit); x; jump L. This is only for x that cannot match empty.
    if (n.min == 0 && !tree_.nullable(child)) {
      const uint32_t loop = split(greedy);
      node(child);
      emit(Inst::Op::Jump, loop);
      patch_exit(loop, greedy, pc());
      return;
    }
    // x{n,} with n ≥ 1 becomes n-1 copies, then the body and a split back to it. With n = 0 and x
    // nullable, a skip split around that gives (x+)?.
    std::optional<uint32_t> skip;
    if (n.min == 0) skip = split(greedy);
    for (uint32_t i = 1; i < n.min; ++i) node(child);
    const uint32_t body = pc();
    node(child);
    emit(Inst::Op::Split, greedy ? body : pc() + 1, greedy ? pc() + 1 : body);
    if (skip) patch_exit(*skip, greedy, pc());
  }

  const Tree& tree_;
  size_t max_insts_;
  Program program_;
  std::vector<uint32_t> class_of_set_;
};

}  // namespace

// ASCII membership is precomputed into two 64-bit words. The rest is checked in a frozen,
// immutable copy of the set that copies of this CharClass share.
CharClass::CharClass(const icu::UnicodeSet& set) {
  for (UChar32 c = 0; c < 0x80; ++c)
    if (set.contains(c)) ascii_[c >> 6] |= uint64_t{1} << (c & 63);
  auto frozen = std::make_shared<icu::UnicodeSet>(set);
  frozen->freeze();
  set_ = std::move(frozen);
}

std::optional<Program> compile_program(const Tree& tree, size_t group_count, size_t max_insts) {
  // A negative root means there is no tree. The depth limit keeps node() recursion bounded.
  if (tree.root < 0 || tree.depth() > kMaxDepth) return std::nullopt;
  try {
    return Compiler(tree, max_insts).run(group_count);
  } catch (const TooBig&) {
    return std::nullopt;
  }
}

}  // namespace tavlin_tools::regex_tool
