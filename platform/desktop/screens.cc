/*
 * Reads the pointer position and each screen's full and available rectangles from Qt, turning
 * integer QPoint and QRect values into the float ui types.
 */
#include "platform/desktop/screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tavlin_platform {

namespace {

// Position first, then size, each converted to float.
ui::Bounds bounds_of(const QRect& r) {
  return {{float(r.x()), float(r.y())}, {float(r.width()), float(r.height())}};
}

}  // namespace

ui::Point pointer_position() {
  QPoint p = QCursor::pos();
  return ui::Point{float(p.x()), float(p.y())};
}

std::vector<ScreenArea> screen_areas() {
  std::vector<ScreenArea> areas;
  for (QScreen* screen : QGuiApplication::screens())
    areas.push_back({bounds_of(screen->geometry()), bounds_of(screen->availableGeometry())});
  return areas;
}

}  // namespace tavlin_platform
