// Keystrokes and their text form ("cmd-shift-]", "alt-backspace", "escape").
//
// Key names are lower case: letters, digits and punctuation as the unshifted key writes
// them, and the named keys escape, tab, enter, backspace, delete, insert, up, down, left,
// right, home, end, pageup, pagedown, space and f1..f35. Return and keypad Enter are "enter".
//
// Modifier words: "ctrl"/"control" and "cmd"/"command" are both the Control key (on Linux
// the key tables' cmd is Ctrl); "alt"/"option"; "shift"; "super"/"win" is the Super key
// (`platform`); "fn". Canonical order: ctrl, alt, shift, super, fn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;  // Super
  bool function = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
  bool any() const { return control || alt || shift || platform || function; }
};

struct Keystroke {
  Modifiers modifiers;
  std::string key;
  // The text the key types with the current layout and modifiers, if any ("}" for
  // shift-]); never a control character.
  std::optional<std::string> key_char;

  // Nullopt (and `error` set) for text that is not a keystroke.
  static std::optional<Keystroke> parse(std::string_view text, std::string* error = nullptr);
  std::string to_string() const;
  // Same key with exactly the same modifiers (key_char is not compared).
  bool matches(const Keystroke& binding) const {
    return key == binding.key && modifiers == binding.modifiers;
  }
};

}  // namespace ui
