/*
 * Parses key contexts and binding context expressions, and picks the bindings that apply to a
 * keystroke. An expression is parsed by recursive descent into an immutable tree of Name, Not, And
 * and Or nodes, with `!` binding tightest and `&&` before `||`, and is evaluated against one
 * KeyContext at a time. The Keymap keeps bindings in insertion order plus an index from key name
 * to positions, which candidates walks from the newest entry.
 */
#include "ui/keymap.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "base/diagnostic.h"

namespace ui {

// Splits on spaces only; runs of spaces yield no empty names, and repeated names are kept.
KeyContext KeyContext::parse(std::string_view text) {
  KeyContext c;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) c.names.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return c;
}

bool KeyContext::contains(std::string_view name) const {
  return std::find(names.begin(), names.end(), name) != names.end();
}

struct ContextPredicate::Node {
  enum Kind { Name, Not, And, Or } kind;
  std::string name;
  std::shared_ptr<const Node> a, b;
};

namespace {

using NodePtr = std::shared_ptr<const ContextPredicate::Node>;

struct PredicateParser {
  std::string_view s;
  size_t i = 0;
  std::string error;

  void skip() {
    while (i < s.size() && s[i] == ' ') ++i;
  }
  // Skips leading spaces, then consumes `tok` only on an exact match; on a miss the position stays
  // after the spaces.
  bool eat(std::string_view tok) {
    skip();
    if (s.substr(i, tok.size()) == tok) {
      i += tok.size();
      return true;
    }
    return false;
  }
  NodePtr make(ContextPredicate::Node::Kind k, std::string name, NodePtr a, NodePtr b) {
    return std::make_shared<const ContextPredicate::Node>(
        ContextPredicate::Node{k, std::move(name), std::move(a), std::move(b)});
  }
  NodePtr primary() {
    skip();
    // `!` takes a single primary, so "!a && b" reads as (!a) && b.
    if (eat("!")) {
      auto inner = primary();
      return inner ? make(ContextPredicate::Node::Not, "", inner, nullptr) : nullptr;
    }
    if (eat("(")) {
      auto inner = disjunction();
      if (!inner || !eat(")")) {
        if (error.empty()) error = "missing )";
        return nullptr;
      }
      return inner;
    }
    // A name is a run of letters, digits and underscores; "Editor-x" stops at the dash and parse
    // then rejects "-x" as unexpected text.
    size_t j = i;
    while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
    if (j == i) {
      error = "expected a context name";
      return nullptr;
    }
    auto n = make(ContextPredicate::Node::Name, std::string(s.substr(i, j - i)), nullptr, nullptr);
    i = j;
    return n;
  }
  NodePtr conjunction() {
    auto left = primary();
    while (left && eat("&&")) {
      auto right = primary();
      if (!right) return nullptr;
      left = make(ContextPredicate::Node::And, "", left, right);
    }
    return left;
  }
  NodePtr disjunction() {
    auto left = conjunction();
    while (left && eat("||")) {
      auto right = conjunction();
      if (!right) return nullptr;
      left = make(ContextPredicate::Node::Or, "", left, right);
    }
    return left;
  }
};

bool eval_node(const ContextPredicate::Node& n, const KeyContext& c) {
  switch (n.kind) {
    case ContextPredicate::Node::Name:
      return c.contains(n.name);
    case ContextPredicate::Node::Not:
      return !eval_node(*n.a, c);
    case ContextPredicate::Node::And:
      return eval_node(*n.a, c) && eval_node(*n.b, c);
    case ContextPredicate::Node::Or:
      return eval_node(*n.a, c) || eval_node(*n.b, c);
  }
  return false;
}

}  // namespace

std::optional<ContextPredicate> ContextPredicate::parse(std::string_view text, std::string* error) {
  PredicateParser p;
  p.s = text;
  auto root = p.disjunction();
  p.skip();
  // Everything after the root except spaces must be consumed; otherwise "a b" would parse as just
  // a.
  if (root && p.i != text.size()) {
    root = nullptr;
    p.error = "unexpected text";
  }
  if (!root) {
    if (error) *error = "invalid context \"" + std::string(text) + "\": " + p.error;
    return std::nullopt;
  }
  ContextPredicate pred;
  pred.root_ = root;
  return pred;
}

bool ContextPredicate::eval(const KeyContext& context) const { return eval_node(*root_, context); }

std::optional<KeyBinding> KeyBinding::parse(std::string_view keystroke,
                                            std::unique_ptr<Action> action,
                                            std::optional<std::string_view> context,
                                            std::string* error) {
  // The keystroke is checked first, so its message is the one reported when both texts are bad.
  auto k = Keystroke::parse(keystroke, error);
  if (!k) return std::nullopt;
  KeyBinding b;
  b.keystroke = std::move(*k);
  b.action = std::move(action);
  if (context) {
    b.context = ContextPredicate::parse(*context, error);
    if (!b.context) return std::nullopt;
  }
  return b;
}

KeyBinding KeyBinding::make(std::string_view keystroke, std::unique_ptr<Action> action,
                            std::optional<std::string_view> context) {
  std::string error;
  auto b = parse(keystroke, std::move(action), context, &error);
  if (!b) tavlin_base::fatal("key binding: " + error);
  return std::move(*b);
}

void Keymap::add(std::vector<KeyBinding> bindings) {
  for (auto& b : bindings) {
    // The index is taken before the push, so it is the binding's position in bindings_.
    by_key_[b.keystroke.key].push_back(bindings_.size());
    bindings_.push_back(std::move(b));
  }
}

void Keymap::clear() {
  bindings_.clear();
  by_key_.clear();
}

std::vector<const KeyBinding*> Keymap::candidates(
    const Keystroke& keystroke, const std::vector<const KeyContext*>& path) const {
  auto it = by_key_.find(keystroke.key);
  if (it == by_key_.end()) return {};
  const size_t n = path.size();
  std::vector<std::pair<size_t, const KeyBinding*>> found;                 // (depth, binding)
  // Only bindings filed under the same key name are examined; matches then also requires identical
  // modifiers.
  for (auto idx = it->second.rbegin(); idx != it->second.rend(); ++idx) {  // later first
    const KeyBinding& b = bindings_[*idx];
    if (!keystroke.matches(b.keystroke)) continue;
    // A binding without context counts at the innermost depth n, even when the path is empty.
    if (!b.context) {
      found.emplace_back(n, &b);
      continue;
    }
    // Searches from the innermost context outwards and keeps the first depth that satisfies the
    // predicate; with an empty path the loop does not run, so such bindings are left out. Example:
    // path [Workspace, Editor] and context "Workspace" gives depth 1, while "Editor" gives 2.
    for (size_t d = n; d >= 1; --d) {
      if (b.context->eval(*path[d - 1])) {
        found.emplace_back(d, &b);
        break;
      }
    }
  }
  // stable_sort keeps the newest-first order among equal depths, so depth decides first and then
  // recency.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<const KeyBinding*> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(f.second);
  return out;
}

}  // namespace ui
