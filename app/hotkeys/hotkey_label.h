#pragma once

#include <string>
#include <string_view>

namespace tavlin::hotkeys {

// The display form of a hot-key text: "alt+Space" shows as "⌥Space",
// "cmd+shift+KeyK" as "⌘⇧K". Never fails; every text has a label.
std::string hotkey_label(std::string_view hotkey);

// One token's display form: a modifier glyph, or the key name less a
// "Key", "Digit" or "Arrow" prefix.
std::string token_glyph(std::string_view token);

}  // namespace tavlin::hotkeys
