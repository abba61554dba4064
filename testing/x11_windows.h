// What the tests of the program on an X server read about its windows, as a client of its
// own: the window manager's stacking order and active window, the keyboard focus, a
// window's owner (WM_TRANSIENT_FOR) and map state, and the pixels a window shows.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tavlin::testing {

class XWindows {
 public:
  XWindows() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~XWindows() { xcb_disconnect(c_); }
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;
  bool ok() const { return !xcb_connection_has_error(c_); }

  // The managed windows from the bottom of the stack to its top (_NET_CLIENT_LIST_STACKING).
  std::vector<uint32_t> stacking() { return windows(root_, atom("_NET_CLIENT_LIST_STACKING")); }
  // Whether `upper` lies above `lower` in the stacking order; false when either is missing.
  bool above(uint32_t upper, uint32_t lower) {
    const std::vector<uint32_t> stack = stacking();
    size_t up = stack.size(), low = stack.size();
    for (size_t i = 0; i < stack.size(); ++i) {
      if (stack[i] == upper) up = i;
      if (stack[i] == lower) low = i;
    }
    return up < stack.size() && low < stack.size() && up > low;
  }
  // The window manager's active window (_NET_ACTIVE_WINDOW); 0 for none.
  uint32_t active_window() { return first(windows(root_, atom("_NET_ACTIVE_WINDOW"))); }
  // The window that has the keyboard focus.
  uint32_t input_focus() {
    auto* reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    uint32_t focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
  }
  // The window `window` is a dialog of (WM_TRANSIENT_FOR); 0 for none.
  uint32_t transient_for(uint32_t window) {
    return first(windows(window, XCB_ATOM_WM_TRANSIENT_FOR));
  }
  bool viewable(uint32_t window) {
    auto* reply =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
    bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
  }
  // How many pixels of `window` have the colour 0xRRGGBB, give or take `tolerance` in
  // each channel.
  int pixels_of(uint32_t window, uint32_t rgb, int tolerance = 24) {
    auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    if (!geometry) return 0;
    const uint16_t width = geometry->width, height = geometry->height;
    std::free(geometry);
    auto* image = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u),
        nullptr);
    if (!image) return 0;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
    const size_t count = size_t(xcb_get_image_data_length(image)) / 4;
    int matching = 0;
    for (size_t i = 0; i < count; ++i) {
      bool near = true;
      for (int shift : {0, 8, 16})
        near = near && std::abs(int((pixels[i] >> shift) & 0xff) - int((rgb >> shift) & 0xff)) <=
                           tolerance;
      matching += near;
    }
    std::free(image);
    return matching;
  }

 private:
  static uint32_t first(const std::vector<uint32_t>& list) { return list.empty() ? 0 : list[0]; }
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
  }
  std::vector<uint32_t> windows(uint32_t window, xcb_atom_t property) {
    auto* reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, property, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    std::vector<uint32_t> out;
    if (reply && reply->format == 32) {
      const auto* ids = static_cast<const uint32_t*>(xcb_get_property_value(reply));
      out.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

}  // namespace tavlin::testing
