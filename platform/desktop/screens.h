// The mouse pointer and the screens as the running Qt application sees them, in desktop
// pixels with a top-left origin. Call on the main thread while the QGuiApplication lives.
#pragma once

#include <vector>

#include "ui/geometry.h"

namespace tavlin_platform {

struct ScreenArea {
  ui::Bounds geometry;   // the whole screen
  ui::Bounds available;  // without panels and docks
};

// Where the mouse pointer is now.
ui::Point pointer_position();

// Every screen, in the order Qt lists them.
std::vector<ScreenArea> screen_areas();

}  // namespace tavlin_platform
