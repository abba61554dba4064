/*
 * Sets the panel's window-manager state through EWMH properties and messages, and checks whether a
 * compositing manager holds the screen. set_panel_hints writes the properties before the window is
 * mapped. set_above sends a client message to the root for a window already mapped, since under
 * EWMH the window manager then owns _NET_WM_STATE.
 */
#include "platform/x11/window_hints.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace tavlin_platform::x11 {

void set_panel_hints(Connection& conn, uint32_t window, bool above) {
  std::vector<xcb_atom_t> states;
  if (above) states.push_back(conn.atom("_NET_WM_STATE_ABOVE"));
  for (const char* name :
       {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
    states.push_back(conn.atom(name));
  xcb_change_property(conn.get(), XCB_PROP_MODE_REPLACE, window, conn.atom("_NET_WM_STATE"),
                      XCB_ATOM_ATOM, 32, static_cast<uint32_t>(states.size()), states.data());
  // EWMH reserves 0xFFFFFFFF in _NET_WM_DESKTOP to mean every desktop.
  uint32_t all_desktops = 0xFFFFFFFF;
  xcb_change_property(conn.get(), XCB_PROP_MODE_REPLACE, window, conn.atom("_NET_WM_DESKTOP"),
                      XCB_ATOM_CARDINAL, 32, 1, &all_desktops);
}

void set_above(Connection& conn, uint32_t window, bool above) {
  // The event is zeroed first, so data32[2], the second property slot, stays 0 and asks for no
  // second state.
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = conn.atom("_NET_WM_STATE");
  ev.data.data32[0] = above ? 1 : 0;  // add : remove
  ev.data.data32[1] = conn.atom("_NET_WM_STATE_ABOVE");
  ev.data.data32[3] = 1;  // source: application
  // Sent to the root with both substructure masks, as EWMH asks, so the window manager's redirect
  // selection receives it; propagate is 0.
  xcb_send_event(conn.get(), 0, conn.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ev));
  // The request would otherwise wait in xcb's output buffer until some later request flushed it.
  xcb_flush(conn.get());
}

bool compositor_running(Connection& conn) {
  // The compositing selection is per screen, so screen 0 asks about _NET_WM_CM_S0.
  std::string name = "_NET_WM_CM_S" + std::to_string(conn.screen_number());
  xcb_connection_t* c = conn.get();
  auto* reply =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, conn.atom(name)), nullptr);
  // A null reply, as on error, counts as no compositor, and std::free accepts null.
  bool owned = reply && reply->owner != XCB_NONE;
  std::free(reply);
  return owned;
}

}  // namespace tavlin_platform::x11
