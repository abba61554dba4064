/*
 * Builds a pattern's syntax tree in a flat node vector, where every child is added before its
 * parent and is referred to by index, so each node's depth can be taken from its children as it is
 * appended. Character sets are stored apart, one copy per distinct set, found through a hash
 * multimap. Adding an assertion that RE2 cannot run raises the tree-wide needs_vm flag, which
 * nothing clears. nullable walks the finished tree recursively, so its recursion goes as deep as
 * the tree.
 */
#include "tools/regex_tree.h"

#include <algorithm>

namespace tavlin_tools::regex_tool {

bool needs_vm(Look look) {
  switch (look) {
    case Look::StartText:
    case Look::EndText:
    case Look::StartLine:
    case Look::EndLine:
    case Look::WordAscii:
      return false;
    // Any Look other than the five above goes to the VM.
    default:
      return true;
  }
}

int Tree::add(Node node) {
  // Children must already be in the tree; a node's depth is one more than its deepest child, so a
  // leaf is 1 and a concatenation of two leaves is 2.
  for (const int child : node.children)
    node.depth = std::max(node.depth, this->node(child).depth + 1);
  nodes_.push_back(std::move(node));
  return static_cast<int>(nodes_.size() - 1);
}

int Tree::add_empty() { return add({}); }

int Tree::add_set(const icu::UnicodeSet& input) {
  icu::UnicodeSet set(input);
  // UTF-8 text holds no surrogates.
  set.remove(0xD800, 0xDFFF);
  // Only single code points remain, so sets differing only in multi-character strings share one
  // stored entry.
  set.removeAllStrings();
  const int32_t hash = set.hashCode();
  // Starting at sets_.size() means "not found"; equal hashes are checked with a full set
  // comparison, since different sets can share a hash.
  uint32_t index = static_cast<uint32_t>(sets_.size());
  const auto [first, last] = set_by_hash_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (sets_[it->second] == set) {
      index = it->second;
      break;
    }
  }
  if (index == sets_.size()) {
    sets_.push_back(set);
    set_by_hash_.emplace(hash, index);
  }
  Node node;
  node.kind = Node::Kind::Set;
  node.index = index;
  return add(std::move(node));
}

int Tree::add_look(Look look) {
  if (regex_tool::needs_vm(look)) needs_vm = true;
  Node node;
  node.kind = Node::Kind::Look;
  node.look = look;
  return add(std::move(node));
}

int Tree::add_concat(std::vector<int> children) {
  if (children.empty()) return add_empty();
  // A single child is returned as is, so no wrapper node is added and the depth does not grow.
  if (children.size() == 1) return children[0];
  Node node;
  node.kind = Node::Kind::Concat;
  node.children = std::move(children);
  return add(std::move(node));
}

int Tree::add_alternate(std::vector<int> children) {
  // Unlike add_concat there is no empty case; an empty list would produce an Alternate node with
  // no children.
  if (children.size() == 1) return children[0];
  Node node;
  node.kind = Node::Kind::Alternate;
  node.children = std::move(children);
  return add(std::move(node));
}

int Tree::add_repeat(int child, uint32_t min, uint32_t max, bool greedy) {
  Node node;
  node.kind = Node::Kind::Repeat;
  node.min = min;
  node.max = max;
  node.greedy = greedy;
  node.children = {child};
  return add(std::move(node));
}

int Tree::add_capture(int child, uint32_t group) {
  Node node;
  node.kind = Node::Kind::Capture;
  node.index = group;
  node.children = {child};
  return add(std::move(node));
}

bool Tree::nullable(int index) const {
  const Node& n = node(index);
  switch (n.kind) {
    case Node::Kind::Empty:
    case Node::Kind::Look:
      // An assertion is zero-width, so it counts as nullable whether or not it would hold.
      return true;
    case Node::Kind::Set:
      return false;
    case Node::Kind::Concat:
      return std::all_of(n.children.begin(), n.children.end(),
                         [&](int child) { return nullable(child); });
    case Node::Kind::Alternate:
      return std::any_of(n.children.begin(), n.children.end(),
                         [&](int child) { return nullable(child); });
    case Node::Kind::Repeat:
      // a{0,3} is nullable because min is 0; (a?){2} is nullable because its child is.
      return n.min == 0 || nullable(n.children[0]);
    case Node::Kind::Capture:
      return nullable(n.children[0]);
  }
  // Reached only for a Kind value outside the enumerators.
  return false;
}

}  // namespace tavlin_tools::regex_tool
