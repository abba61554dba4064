// A top-level window of "another program" for tests on an X server: its own connection,
// WM_CLASS and _NET_WM_PID, and key events selected so a test can read what it was typed.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/x11/connection.h"

namespace tavlin_platform::testing_x11 {

// A top-level window on a connection of its own, as another program would make it.
class ForeignWindow {
 public:
  ForeignWindow(const std::string& instance, const std::string& cls, uint32_t pid, bool map = true)
      : conn_(x11::Connection::open()) {
    xcb_connection_t* c = conn_->get();
    window_ = xcb_generate_id(c);
    uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, conn_->root(), 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    std::string wm_class = instance + '\0' + cls + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(wm_class.size()), wm_class.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, conn_->atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (map) xcb_map_window(c, window_);
    conn_->sync();
  }
  // Waits until the window manager has let the window go. The server hands the next
  // connection this one's ids, so the next test's window is likely to get the same id; a
  // window manager still catching up would take that window for this one and unmanage it or
  // erase its hints.
  ~ForeignWindow() {
    xcb_connection_t* c = conn_->get();
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, conn_->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_destroy_window(c, window_);
    conn_->sync();
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(20);
    for (;;) {
      auto managed = conn_->windows(conn_->root(), "_NET_CLIENT_LIST");
      if (std::find(managed.begin(), managed.end(), window_) == managed.end()) break;
      auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
      if (left.count() <= 0) break;
      std::free(conn_->wait_for_event(left));
    }
  }
  uint32_t id() const { return window_; }
  x11::Connection& conn() { return *conn_; }

 private:
  std::unique_ptr<x11::Connection> conn_;
  uint32_t window_ = 0;
};

// True once the window has received Shift+Insert, the paste key (keycode 118 is Insert in
// Xvfb's evdev keymap); reads what has arrived at least once, then waits up to `bound`.
inline bool receives_shift_insert(ForeignWindow& window, std::chrono::milliseconds bound) {
  using namespace std::chrono;
  auto deadline = steady_clock::now() + bound;
  do {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    xcb_generic_event_t* e =
        window.conn().wait_for_event(std::clamp(left, milliseconds(0), milliseconds(100)));
    if (!e) continue;
    bool paste = false;
    if ((e->response_type & 0x7f) == XCB_KEY_PRESS) {
      auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
      paste = k->detail == 118 && (k->state & XCB_MOD_MASK_SHIFT);
    }
    std::free(e);
    if (paste) return true;
  } while (steady_clock::now() < deadline);
  return false;
}

}  // namespace tavlin_platform::testing_x11
