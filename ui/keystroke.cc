/*
 * Parses and prints the text form of keystrokes: dash-separated modifier words followed by a key
 * name. Parsing splits on dashes, maps each modifier word to a flag, lowercases the ASCII bytes of
 * the key, folds the aliases return and esc, and checks the key against the named keys, f-keys and
 * single characters; to_string writes the flags back in canonical order.
 */
#include "ui/keystroke.h"

#include <array>
#include <cctype>
#include <vector>

#include "base/utf8.h"

namespace ui {

namespace {

bool valid_key(std::string_view key) {
  static constexpr std::array<std::string_view, 16> named = {
      "escape", "tab",   "enter", "backspace", "delete", "insert",   "up",    "down",
      "left",   "right", "home",  "end",       "pageup", "pagedown", "space", "menu"};
  if (key.empty()) return false;
  for (auto n : named)
    if (key == n) return true;
  // A leading f with more characters must be f1 to f35; "f0", "f36" and "fa" are rejected, while a
  // lone "f" is the letter.
  if (key.size() >= 2 && key[0] == 'f') {
    int n = 0;
    for (char c : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      n = n * 10 + (c - '0');
      if (n > 35) return false;
    }
    return n >= 1;
  }
  // One character: ASCII printable (not a space) or any single UTF-8 code point.
  unsigned char c = static_cast<unsigned char>(key[0]);
  // An ASCII key must be a single visible character; the space bar has the name "space".
  if (c < 0x80) return key.size() == 1 && c > 0x20 && c < 0x7f;
  const tavlin_base::Utf8Char ch = tavlin_base::decode_utf8(key, 0);
  return ch.well_formed && ch.length == key.size();
}

}  // namespace

std::optional<Keystroke> Keystroke::parse(std::string_view text, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Keystroke> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dash = text.find('-', start);
    if (dash == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    // Example: "ctrl--" splits into "ctrl" and "-", and "-" alone is the minus key; a dash
    // anywhere else separates parts, so "a-" leaves an empty key and fails.
    if (dash == start && dash + 1 == text.size()) {  // trailing "-" is the minus key
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, dash - start));
    start = dash + 1;
  }
  if (parts.empty() || parts.back().empty())
    return fail("invalid keystroke \"" + std::string(text) + "\"");
  Keystroke k;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = parts[i];
    if (m == "ctrl" || m == "control" || m == "cmd" || m == "command")
      k.modifiers.control = true;
    else if (m == "alt" || m == "option")
      k.modifiers.alt = true;
    else if (m == "shift")
      k.modifiers.shift = true;
    else if (m == "super" || m == "win")
      k.modifiers.platform = true;
    else if (m == "fn")
      k.modifiers.function = true;
    else
      return fail("invalid modifier \"" + std::string(m) + "\" in \"" + std::string(text) + "\"");
  }
  std::string key(parts.back());
  // Bytes at or above 0x80 stay as they are, so multibyte UTF-8 keys pass through unchanged.
  for (char& c : key)
    if (static_cast<unsigned char>(c) < 0x80)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (key == "return") key = "enter";
  if (key == "esc") key = "escape";
  if (!valid_key(key)) return fail("invalid key \"" + key + "\" in \"" + std::string(text) + "\"");
  k.key = std::move(key);
  return k;
}

std::string Keystroke::to_string() const {
  std::string s;
  if (modifiers.control) s += "ctrl-";
  if (modifiers.alt) s += "alt-";
  if (modifiers.shift) s += "shift-";
  if (modifiers.platform) s += "super-";
  if (modifiers.function) s += "fn-";
  return s + key;
}

}  // namespace ui
