// The launch services of the X11 desktop: hot key, tray, native panel and the bridges the
// panel command task uses.
#pragma once

#include <functional>
#include <memory>

#include "app/launch/panel_requests.h"
#include "app/shell/launch.h"
#include "platform/x11/connection.h"

namespace tavlin {

// Owns what the services create (the tray item, the panel handle, the X connection) for
// the life of the process.
struct DesktopState;

// `conn`, when given, is the services' X connection (the one that found the display at
// start); else they open one. In a Wayland session the hot key is the desktop's global
// shortcut where its portal offers one (desktop_hotkey.h).
LaunchServices desktop_services(std::shared_ptr<DesktopState>& state,
                                std::unique_ptr<tavlin_platform::x11::Connection> conn = nullptr,
                                bool wayland_session = false);

// Carries out a change that second starts asked for, on the request listener's thread:
// hands the panel's toolkit the time of the user's request (the latest launcher's, else the
// X server's now), so that the window manager's focus-stealing prevention lets the shown
// panel take the keyboard; sends Toggle, Show and Refocus, or Hide; and ends each
// launcher's feedback. Call after launch, when the panel exists; the handler keeps an X
// connection of its own.
std::function<void(const PanelChange&)> panel_request_handler(const DesktopState& state,
                                                              ui::Sender<PanelCommand> commands);

// Drops what the services made: the tray item and its menu, the panel's native side, the
// desktop's shortcut, the X connection. Call once, on the main thread, after the event loop has
// returned and while the toolkit's windows and the QApplication still exist; the services'
// functions must not run afterwards. Copies of the state held elsewhere (the toolkit's observers)
// then keep nothing that would outlive the windows.
void close_desktop(DesktopState& state);

}  // namespace tavlin
