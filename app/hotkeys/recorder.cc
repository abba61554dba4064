/*
 * Turns a keystroke pressed while recording into a hot-key text in the code names parse_hotkey
 * reads. record_keystroke_text lets lone modifiers through and cancels on plain Escape. Otherwise
 * it asks recorder_key_name for the key's code name and accepts only a function key or a key held
 * with Control, Alt or Super. Modifiers are written in the fixed order ctrl, alt, shift, cmd.
 */
#include "app/hotkeys/recorder.h"

#include <array>
#include <utility>

namespace tavlin::hotkeys {

std::optional<std::string> recorder_key_name(std::string_view key) {
  if (key.size() == 1) {
    char c = key[0];
    if (c >= 'a' && c <= 'z') return "Key" + std::string(1, static_cast<char>(c - 'a' + 'A'));
    if (c >= 'A' && c <= 'Z') return "Key" + std::string(1, c);
    if (c >= '0' && c <= '9') return "Digit" + std::string(1, c);
  }
  // A lone "f" was already taken by the one-character branch as "KeyF". "f05" reads 0 then 5 and
  // becomes "F5". "f256" stops as soon as the number passes 255, so a long run of digits cannot
  // overflow. "f0" and "f21" fall outside 1..20.
  if (key.size() >= 2 && key[0] == 'f') {
    unsigned number = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<unsigned>(c - '0');
      if (number > 255) return std::nullopt;
    }
    if (number >= 1 && number <= 20) return "F" + std::to_string(number);
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kNames = {{
      {"'", "Quote"},           {",", "Comma"},        {"-", "Minus"},
      {".", "Period"},          {"/", "Slash"},        {";", "Semicolon"},
      {"=", "Equal"},           {"[", "BracketLeft"},  {"\\", "Backslash"},
      {"]", "BracketRight"},    {"`", "Backquote"},    {"up", "ArrowUp"},
      {"down", "ArrowDown"},    {"left", "ArrowLeft"}, {"right", "ArrowRight"},
      {"home", "Home"},         {"end", "End"},        {"pageup", "PageUp"},
      {"pagedown", "PageDown"}, {"tab", "Tab"},        {"space", "Space"},
      {"enter", "Enter"},       {"delete", "Delete"},  {"backspace", "Backspace"},
      {"escape", ""},
  }};
  // "escape" maps to an empty code, which this test skips, so Escape gets no name and only
  // record_keystroke_text treats it.
  for (const auto& [name, code] : kNames)
    if (name == key && !code.empty()) return std::string(code);
  return std::nullopt;
}

RecordedKeystroke record_keystroke_text(const ui::Keystroke& k) {
  using R = RecordedKeystroke;
  for (std::string_view modifier : {"shift", "platform", "function", "alt", "control"})
    if (k.key == modifier) return {R::PassThrough, {}};
  const ui::Modifiers& m = k.modifiers;
  if (k.key == "escape" && !m.any()) return {R::Cancel, {}};
  auto name = recorder_key_name(k.key);
  if (!name) return {R::Swallow, {}};
  // The check looks at the code name: only the f-branch yields "F" followed by a digit. That lets
  // "shift-f5" through without Control, Alt or Super.
  bool function_key =
      name->size() >= 2 && (*name)[0] == 'F' && (*name)[1] >= '0' && (*name)[1] <= '9';
  // Shift alone is not enough: "shift-k" is swallowed, and so is a bare "k".
  if (!function_key && !m.control && !m.alt && !m.platform) return {R::Swallow, {}};
  std::string text;
  if (m.control) text += "ctrl+";
  if (m.alt) text += "alt+";
  if (m.shift) text += "shift+";
  if (m.platform) text += "cmd+";
  return {R::Accept, text + *name};
}

}  // namespace tavlin::hotkeys
