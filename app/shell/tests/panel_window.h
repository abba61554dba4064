// The panel's window as the X server and the window manager see it, for the tests that run
// the program.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The 24-bit colours of a rectangle of a window, row by row, as the X server has them; empty
// when they cannot be read.
inline std::vector<uint32_t> pixels(uint32_t window, int16_t x, int16_t y, uint16_t width,
                                    uint16_t height) {
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> conn(xcb_connect(nullptr, nullptr),
                                                                      xcb_disconnect);
  if (xcb_connection_has_error(conn.get())) return {};
  auto cookie =
      xcb_get_image(conn.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, width, height, ~0u);
  std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> reply(
      xcb_get_image_reply(conn.get(), cookie, nullptr), std::free);
  // Four bytes a pixel, as a 24-bit screen keeps them.
  const size_t count = size_t(width) * height;
  if (!reply || size_t(xcb_get_image_data_length(reply.get())) != count * 4) return {};
  const uint8_t* p = xcb_get_image_data(reply.get());
  std::vector<uint32_t> out(count);
  for (size_t i = 0; i < count; ++i, p += 4)
    out[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  return out;
}

inline std::optional<uint32_t> pixel(uint32_t window, int16_t x, int16_t y) {
  auto one = pixels(window, x, y, 1, 1);
  if (one.empty()) return std::nullopt;
  return one[0];
}

}  // namespace tavlin::testing
