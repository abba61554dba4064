// The display forms of keys, in the names a Linux keyboard carries: the global hot key's
// ("alt+Space" shows as "Alt+Space") and the panel's own keys as the key tables write them
// ("cmd-enter" shows as "Ctrl+Enter"). Every text that shows a key gets it from here.
#pragma once

#include <string>
#include <string_view>

namespace tavlin::hotkeys {

// The display form of a hot-key text: its "+"-separated tokens through `token_glyph`,
// empty results dropped, joined with "+". "alt+Space" shows as "Alt+Space",
// "shift+cmd+KeyK" as "Shift+Super+K" (the hot key's cmd is the Super key). Never fails;
// every text has a label.
std::string hotkey_label(std::string_view hotkey);

// One token's display form: a modifier's name, or the key name less a "Key", "Digit" or
// "Arrow" prefix. Trimmed; empty for a blank token.
std::string token_glyph(std::string_view token);

// The display form of a panel keystroke as the key tables write it ("cmd-shift-backspace",
// "cmd-,", "up"): modifiers then the key, joined with "+" ("Ctrl+Shift+Backspace",
// "Ctrl+,", "↑"). In the panel cmd is the Ctrl key. A text that is not a keystroke is
// returned as it is.
std::string keystroke_label(std::string_view keystroke);

}  // namespace tavlin::hotkeys
