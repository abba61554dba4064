/*
 * Builds human-readable labels for key combinations, with pieces joined by '+'. hotkey_label
 * splits hot-key text at each '+' and maps every token through token_glyph, which names modifiers
 * by their aliases and strips the "Key", "Digit" and "Arrow" prefixes. keystroke_label parses the
 * text as a ui::Keystroke and emits its modifiers in the fixed order Ctrl, Alt, Shift, Super, Fn
 * before the keycap name; text that does not parse is returned unchanged.
 */
#include "app/hotkeys/hotkey_label.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "ui/keystroke.h"

namespace tavlin::hotkeys {

namespace {

constexpr std::string_view kAlt = "Alt", kCtrl = "Ctrl", kShift = "Shift", kSuper = "Super";

std::string_view trim(std::string_view s) {
  // The cast keeps bytes of 0x80 and above from reaching isspace as negative values.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

void join(std::string& label, std::string_view piece) {
  // Empty pieces are dropped, so "ctrl+" labels as "Ctrl" with no trailing '+'.
  if (piece.empty()) return;
  if (!label.empty()) label += '+';
  label += piece;
}

// A key's name as the keyboard's keycap says it.
std::string key_name(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"enter", "Enter"}, {"backspace", "Backspace"}, {"delete", "Delete"},     {"tab", "Tab"},
      {"escape", "Esc"},  {"space", "Space"},         {"insert", "Insert"},     {"home", "Home"},
      {"end", "End"},     {"pageup", "PageUp"},       {"pagedown", "PageDown"}, {"up", "\u2191"},
      {"down", "\u2193"}, {"left", "\u2190"},         {"right", "\u2192"},
  };
  for (auto [name, shown] : kNames)
    if (key == name) return std::string(shown);
  std::string out(key);
  // Letters as printed on the keys, and the function keys as F1…F35.
  if (!out.empty() && static_cast<unsigned char>(out[0]) < 0x80)
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

}  // namespace

std::string token_glyph(std::string_view token) {
  const std::string_view trimmed = trim(token);
  const std::string lower = ascii_lower(trimmed);
  if (lower == "alt" || lower == "option") return std::string(kAlt);
  if (lower == "cmd" || lower == "command" || lower == "super") return std::string(kSuper);
  if (lower == "ctrl" || lower == "control") return std::string(kCtrl);
  if (lower == "shift") return std::string(kShift);
  // The prefix match is case-sensitive on the trimmed token: "KeyJ" gives "J", "Digit1" gives "1",
  // "ArrowUp" gives "Up".
  for (std::string_view prefix : {"Key", "Digit", "Arrow"}) {
    if (trimmed.starts_with(prefix)) return std::string(trimmed.substr(prefix.size()));
  }
  return std::string(trimmed);
}

std::string hotkey_label(std::string_view hotkey) {
  std::string label;
  while (true) {
    // With no '+' left, substr(0, npos) takes the rest of the text as the last token.
    size_t plus = hotkey.find('+');
    join(label, token_glyph(hotkey.substr(0, plus)));
    if (plus == std::string_view::npos) break;
    hotkey.remove_prefix(plus + 1);
  }
  return label;
}

std::string keystroke_label(std::string_view keystroke) {
  auto parsed = ui::Keystroke::parse(keystroke);
  // Unparsable text is shown as typed instead of as an empty label.
  if (!parsed) return std::string(keystroke);
  std::string label;
  if (parsed->modifiers.control) join(label, kCtrl);
  if (parsed->modifiers.alt) join(label, kAlt);
  if (parsed->modifiers.shift) join(label, kShift);
  if (parsed->modifiers.platform) join(label, kSuper);
  if (parsed->modifiers.function) join(label, "Fn");
  join(label, key_name(parsed->key));
  return label;
}

}  // namespace tavlin::hotkeys
