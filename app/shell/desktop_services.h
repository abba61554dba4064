// The launch services of the X11 desktop: hot key, tray, native panel and the bridges the
// panel command task uses.
#pragma once

#include <memory>

#include "app/shell/launch.h"

namespace tavlin {

// Owns what the services create (the tray item, the panel handle, the X connection) for
// the life of the process.
struct DesktopState;

LaunchServices desktop_services(std::shared_ptr<DesktopState>& state);

// Drops what the services made: the tray item and its menu, the panel's native side, the X
// connection. Call once, on the main thread, after the event loop has returned and while
// the toolkit's windows and the QApplication still exist; the services' functions must not
// run afterwards. Copies of the state held elsewhere (the toolkit's observers) then keep
// nothing that would outlive the windows.
void close_desktop(DesktopState& state);

}  // namespace tavlin
