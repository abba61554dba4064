// The status item's icon: a small bird in profile, our own drawing, one colour so that it
// can follow a light or dark panel.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace tavlin_platform::status_item {

// The bird drawn at `size` × `size` pixels on a transparent background.
QImage bird_image(int size, const QColor& color);

// The icon, drawn at whatever size a tray asks for when it asks (it lists 16 to 64 pixels).
QIcon bird_icon(const QColor& color);

}  // namespace tavlin_platform::status_item
