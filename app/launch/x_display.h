// Tavlin's desktop code (the hot key, the window in front, the synthetic paste, the
// clipboard watch, the panel's window-manager hints) speaks X11, so the toolkit must draw on
// X11 too: in a Wayland session that is XWayland. Left to itself, Qt picks its Wayland
// plugin there, and the panel becomes a window the desktop code cannot see. Without any X
// display Qt stops the program with an abort; Tavlin says why in one line instead.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavlin {

// What decides the choice, as read from the environment.
struct DisplayEnvironment {
  const char* qt_platform = nullptr;      // QT_QPA_PLATFORM
  const char* display = nullptr;          // DISPLAY
  const char* wayland_display = nullptr;  // WAYLAND_DISPLAY
  const char* session_type = nullptr;     // XDG_SESSION_TYPE

  static DisplayEnvironment current();
};

struct DisplayPlan {
  // Ask Qt for xcb ("-platform xcb" on its command line, which child processes do not
  // inherit): the user chose no platform, with QT_QPA_PLATFORM or "-platform".
  bool ask_for_xcb = false;
  // The platform that will be used is xcb, so an X display must be reachable first.
  bool needs_x_display = false;
  // WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is "wayland".
  bool wayland_session = false;
};

// `args` are the words after the program's name.
DisplayPlan plan_display(const DisplayEnvironment& env, std::span<const std::string_view> args);

// The line to print when no X display can be opened; `display` is DISPLAY's value.
std::string no_x_display_message(const char* display);

}  // namespace tavlin
