// Hot-key key names: the `code` names of the UI Events keyboard standard ("KeyK", "Digit1",
// "Space", "ArrowUp", "F5"), which name physical key positions, as Linux evdev key codes.
// On X servers with the evdev keymap (Xorg, Xwayland, Xvfb) the X keycode is the evdev code
// plus 8.
#pragma once

#include <optional>
#include <string_view>

namespace tavlin_platform::hotkey {

struct KeyName {
  std::string_view name;  // the standard's spelling
  int evdev;              // Linux evdev key code
  // The keysym a US layout gives the key, as the freedesktop shortcuts format names it;
  // empty for the keys without one of their own there (IntlRo, IntlYen).
  std::string_view keysym;
};

// Looks a key name up without regard to letter case.
std::optional<KeyName> key_by_name(std::string_view name);

}  // namespace tavlin_platform::hotkey
