// The status item's icon: a small bird in profile, our own drawing. Trays on Linux show an
// icon as it is, on panels that may be dark or light, and few say which: the bird has a
// light body inside a dark rim, so that one of the two stands out on any panel.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace tavlin_platform::status_item {

inline const QColor kBirdBody{0xf4, 0xf4, 0xf4};
inline const QColor kBirdRim{0x1c, 0x1c, 0x1c};

// The bird drawn at `size` × `size` pixels on a transparent background.
QImage bird_image(int size);

// The width of the rim at `size` pixels: a pixel and a half up to 21, then growing with the
// bird.
double bird_rim_width(int size);

// The icon, drawn at whatever size a tray asks for when it asks (it lists 16 to 64 pixels).
QIcon bird_icon();

}  // namespace tavlin_platform::status_item
