#include "platform/tray/bird_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tavlin_platform::status_item {

namespace {

// Body, raised tail and open beak as one outline on a 64 × 64 grid; the eye is a hole
// (odd-even fill). Drawn as a path rather than read from SVG, so that no SVG library is
// loaded for one icon.
QPainterPath bird_path() {
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  path.moveTo(41, 12);
  path.cubicTo(34.9, 12, 30, 16.6, 29.2, 22.5);
  path.lineTo(24.6, 27);
  path.cubicTo(19, 22.8, 11.8, 20.6, 4, 21.2);
  path.cubicTo(8.3, 24.8, 11.3, 29.5, 12.6, 34.8);
  path.cubicTo(14.9, 45, 23.9, 52, 34.5, 52);
  path.lineTo(38, 52);
  path.lineTo(34.4, 58);
  path.lineTo(38.6, 58);
  path.lineTo(42.3, 51.6);
  path.cubicTo(51.4, 49.8, 57, 42, 57, 33);
  path.lineTo(57, 25.8);
  path.lineTo(63, 21.5);
  path.lineTo(56.4, 19.9);
  path.cubicTo(54.3, 15.3, 48.2, 12, 41, 12);
  path.closeSubpath();
  path.addEllipse(QPointF(45.5, 22.1), 2.6, 2.6);
  return path;
}

}  // namespace

QImage bird_image(int size, const QColor& color) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);
  painter.fillPath(bird_path(), color);
  return image;
}

QIcon bird_icon(const QColor& color) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64})
    icon.addPixmap(QPixmap::fromImage(bird_image(size, color)));
  return icon;
}

}  // namespace tavlin_platform::status_item
