// Window-manager hints of the floating panel: above other windows, on every desktop, out of
// the task bar, the pager and window cycling.
#pragma once

#include <cstdint>

#include "platform/x11/connection.h"

namespace tavlin_platform::x11 {

// Writes _NET_WM_STATE (above unless `above` is false, sticky, skip taskbar, skip pager) and
// _NET_WM_DESKTOP (all desktops) on a window that is not mapped yet, which is when the
// window manager reads them. Does not wait: sent on the connection that then maps the
// window, they reach the server ahead of the map request. The states replace those the
// property held; the window manager deletes it when the window is withdrawn, and Qt adds
// its own to it as it maps the window.
void set_panel_hints(Connection& conn, uint32_t window, bool above = true);

// Asks the window manager to add or remove _NET_WM_STATE_ABOVE on a mapped window.
void set_above(Connection& conn, uint32_t window, bool above);

// A compositing manager runs on this screen, so transparent pixels show what lies behind.
bool compositor_running(Connection& conn);

}  // namespace tavlin_platform::x11
