// The panel's window as the X server and the window manager see it, for the tests that run
// the program.
#pragma once

#include <string>

#include "testing/x11_session.h"

namespace tavlin::testing {

// "IsViewable" or "IsUnMapped", as xwininfo reads the window's map state.
inline std::string map_state(const std::string& window) {
  return run("timeout 10 xwininfo -id " + window + " | sed -n 's/^ *Map State: //p'");
}
inline bool viewable(const std::string& window) { return map_state(window) == "IsViewable"; }
inline bool unmapped(const std::string& window) { return map_state(window) == "IsUnMapped"; }
inline bool active(const std::string& window) {
  return run("timeout 10 xdotool getactivewindow") == window;
}

}  // namespace tavlin::testing
