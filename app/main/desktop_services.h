// The launch services of the X11 desktop: hot key, tray, native panel and the bridges the
// panel command task uses.
#pragma once

#include <memory>

#include "app/main/launch.h"

namespace tavlin {

// Owns what the services create (the tray item, the panel handle, the X connection) for
// the life of the process.
struct DesktopState;

LaunchServices desktop_services(std::shared_ptr<DesktopState>& state);

}  // namespace tavlin
