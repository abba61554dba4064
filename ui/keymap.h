// Key contexts, key bindings and the key map.
//
// A view's element may carry a key context: a set of names ("Editor SingleLine"). A binding
// may be limited by a context expression (a name, `!`, `&&`, `||`, parentheses) that is
// tested against one context at a time. Resolving a keystroke against the contexts on the
// focus path (outermost first, numbered 1..N) gives the candidates in this order: greater
// depth first (a binding without context has depth N; one with a context, the innermost
// context that satisfies it), then the binding added later first.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/action.h"
#include "ui/keystroke.h"

namespace ui {

struct KeyContext {
  std::vector<std::string> names;
  // Names separated by spaces.
  static KeyContext parse(std::string_view text);
  bool contains(std::string_view name) const;
  bool empty() const { return names.empty(); }
};

class ContextPredicate {
 public:
  static std::optional<ContextPredicate> parse(std::string_view text, std::string* error = nullptr);
  bool eval(const KeyContext& context) const;

  struct Node;

 private:
  std::shared_ptr<const Node> root_;
};

struct KeyBinding {
  Keystroke keystroke;
  std::shared_ptr<const Action> action;
  std::optional<ContextPredicate> context;

  // Nullopt (and `error` set) when the keystroke or context text cannot be read.
  static std::optional<KeyBinding> parse(std::string_view keystroke, std::unique_ptr<Action> action,
                                         std::optional<std::string_view> context,
                                         std::string* error = nullptr);
  // As parse, for fixed texts: an unreadable text is a broken invariant and stops the
  // program with a message.
  static KeyBinding make(std::string_view keystroke, std::unique_ptr<Action> action,
                         std::optional<std::string_view> context = std::nullopt);
  template <class A>
  static KeyBinding make(std::string_view keystroke, A action,
                         std::optional<std::string_view> context = std::nullopt) {
    return make(keystroke, std::unique_ptr<Action>(std::make_unique<A>(std::move(action))),
                context);
  }
};

class Keymap {
 public:
  // Adds after the bindings already there.
  void add(std::vector<KeyBinding> bindings);
  const std::vector<KeyBinding>& bindings() const { return bindings_; }
  void clear();

  // Candidates for a keystroke in precedence order, given the contexts on the focus path
  // (outermost first).
  std::vector<const KeyBinding*> candidates(const Keystroke& keystroke,
                                            const std::vector<const KeyContext*>& path) const;

 private:
  std::vector<KeyBinding> bindings_;
  std::unordered_map<std::string, std::vector<size_t>> by_key_;
};

}  // namespace ui
