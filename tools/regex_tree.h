// The syntax tree of a pattern, as the front end reads it: flags are already
// applied (case folding in the sets, multi-line and CRLF in the anchors, greed
// in the repetitions), so a matcher needs no flag of its own. The front end
// builds it next to the RE2 translation; `needs_vm` says RE2 would answer
// wrongly and our own matcher must run it.
#pragma once

#include <unicode/uniset.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tavlin_tools::regex_tool {

// Zero-width assertions. The word forms come in an ASCII and a Unicode kind,
// after the Unicode flag at the assertion.
enum class Look : uint8_t {
  StartText,
  EndText,
  StartLine,      // after "\n"
  EndLine,        // before "\n"
  StartLineCrlf,  // after "\n" or a "\r" that no "\n" follows
  EndLineCrlf,    // before "\r" or a "\n" that no "\r" precedes
  WordAscii,
  NotWordAscii,
  WordStartAscii,
  WordEndAscii,
  WordStartHalfAscii,
  WordEndHalfAscii,
  WordUnicode,
  NotWordUnicode,
  WordStartUnicode,
  WordEndUnicode,
  WordStartHalfUnicode,
  WordEndHalfUnicode,
};

// True for the assertions RE2 cannot run exactly: Unicode word boundaries, the
// bounded and half forms, CRLF line ends, and the ASCII \B (RE2 lets it match
// inside a multi-byte character).
bool needs_vm(Look look);

inline constexpr uint32_t kUnbounded = UINT32_MAX;

struct Node {
  enum class Kind : uint8_t { Empty, Set, Look, Concat, Alternate, Repeat, Capture };
  Kind kind = Kind::Empty;
  Look look = Look::StartText;
  bool greedy = true;
  uint32_t min = 0;           // Repeat
  uint32_t max = 0;           // Repeat; kUnbounded for none
  uint32_t index = 0;         // Set: the set's index; Capture: the group number
  uint32_t depth = 1;         // of the subtree rooted here
  std::vector<int> children;  // Concat, Alternate; Repeat and Capture have one
};

class Tree {
 public:
  int add_empty();
  // One character class; equal sets are stored once.
  int add_set(const icu::UnicodeSet& set);
  int add_look(Look look);
  // A concatenation or alternation of `children`; one child is returned as is,
  // none gives an empty node (an empty alternation does not occur).
  int add_concat(std::vector<int> children);
  int add_alternate(std::vector<int> children);
  int add_repeat(int child, uint32_t min, uint32_t max, bool greedy);
  int add_capture(int child, uint32_t group);

  const Node& node(int index) const { return nodes_[static_cast<size_t>(index)]; }
  const icu::UnicodeSet& set(uint32_t index) const { return sets_[index]; }
  size_t set_count() const { return sets_.size(); }
  // Whether the node can match the empty string.
  bool nullable(int index) const;
  uint32_t depth() const { return root < 0 ? 0 : node(root).depth; }

  int root = -1;
  bool needs_vm = false;

 private:
  int add(Node node);

  std::vector<Node> nodes_;
  std::vector<icu::UnicodeSet> sets_;
  std::unordered_multimap<int32_t, uint32_t> set_by_hash_;
};

}  // namespace tavlin_tools::regex_tool
