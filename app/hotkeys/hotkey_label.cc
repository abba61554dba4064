#include "app/hotkeys/hotkey_label.h"

#include <algorithm>
#include <cctype>

namespace tavlin::hotkeys {

namespace {

std::string_view trim(std::string_view s) {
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

}  // namespace

std::string token_glyph(std::string_view token) {
  const std::string_view trimmed = trim(token);
  const std::string lower = ascii_lower(trimmed);
  if (lower == "alt" || lower == "option") return "\u2325";
  if (lower == "cmd" || lower == "command" || lower == "super") return "\u2318";
  if (lower == "ctrl" || lower == "control") return "\u2303";
  if (lower == "shift") return "\u21E7";
  for (std::string_view prefix : {"Key", "Digit", "Arrow"}) {
    if (trimmed.starts_with(prefix)) return std::string(trimmed.substr(prefix.size()));
  }
  return std::string(trimmed);
}

std::string hotkey_label(std::string_view hotkey) {
  std::string label;
  while (true) {
    size_t plus = hotkey.find('+');
    label += token_glyph(hotkey.substr(0, plus));
    if (plus == std::string_view::npos) break;
    hotkey.remove_prefix(plus + 1);
  }
  return label;
}

}  // namespace tavlin::hotkeys
