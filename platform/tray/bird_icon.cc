#include "platform/tray/bird_icon.h"

#include <QIconEngine>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace tavlin_platform::status_item {

namespace {

// Body, raised tail and open beak as one outline on a 64 × 64 grid. Drawn as a path rather
// than read from SVG, so that no SVG library is loaded for one icon.
QPainterPath body_path() {
  QPainterPath path;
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
  return path;
}

constexpr QPointF kEye{45.5, 22.1};
constexpr double kEyeRadius = 2.6;

}  // namespace

double bird_rim_width(int size) { return std::max(1.5, size / 14.0); }

QImage bird_image(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The rim lies outside the body's outline: the body shrinks by the rim's width on each
  // side so that the whole bird keeps to the square.
  const double rim = bird_rim_width(size);
  const double scale = (size - 2 * rim) / 64.0;
  painter.translate(rim, rim);
  painter.scale(scale, scale);
  const QPainterPath body = body_path();
  // Stroked first and twice as wide, so that the body's fill covers the inner half.
  painter.strokePath(body, QPen(kBirdRim, 2 * rim / scale, Qt::SolidLine, Qt::RoundCap,
                                Qt::RoundJoin));
  painter.fillPath(body, kBirdBody);
  // The eye in the rim's colour, never smaller than a pixel across.
  const double eye = std::max(kEyeRadius, 0.5 / scale);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kBirdRim);
  painter.drawEllipse(kEye, eye, eye);
  return image;
}

namespace {

// Draws the bird when a tray asks, at the size it asks for: a tray wants one size or two,
// and drawing every size at start delayed the ready line.
class BirdIconEngine : public QIconEngine {
 public:

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const int side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int pixels = std::max(1, static_cast<int>(std::lround(side * ratio)));
    if (drawn_.width() != pixels) drawn_ = bird_image(pixels);
    painter->drawImage(QRect(rect.x() + (rect.width() - side) / 2,
                             rect.y() + (rect.height() - side) / 2, side, side),
                       drawn_);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return out;
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (int side : {16, 22, 24, 32, 48, 64}) sizes.append(QSize(side, side));
    return sizes;
  }

  QIconEngine* clone() const override { return new BirdIconEngine; }
  QString key() const override { return QStringLiteral("tavlin-bird"); }

 private:
  QImage drawn_;  // the last size drawn, which a tray asks for again on every paint
};

}  // namespace

QIcon bird_icon() { return QIcon(new BirdIconEngine); }

}  // namespace tavlin_platform::status_item
