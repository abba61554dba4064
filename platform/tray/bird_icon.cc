#include "platform/tray/bird_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace tavlin_platform::status_item {

std::string bird_svg(const std::string& color) {
  // Body, raised tail and open beak as one outline; the eye is a hole (even-odd fill).
  return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">)"
         R"(<path fill-rule="evenodd" fill=")" +
         color +
         R"(" d="M41 12c-6.1 0-11 4.6-11.8 10.5L24.6 27C19 22.8 11.8 20.6 4 21.2)"
         R"(c4.3 3.6 7.3 8.3 8.6 13.6C14.9 45 23.9 52 34.5 52H38l-3.6 6h4.2l3.7-6.4)"
         R"(C51.4 49.8 57 42 57 33v-7.2l6-4.3-6.6-1.6C54.3 15.3 48.2 12 41 12z)"
         R"(M45.5 19.5a2.6 2.6 0 1 0 0 5.2 2.6 2.6 0 1 0 0-5.2z"/></svg>)";
}

QImage bird_image(int size, const QColor& color) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSvgRenderer renderer(QByteArray::fromStdString(bird_svg(color.name().toStdString())));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, size, size));
  return image;
}

QIcon bird_icon(const QColor& color) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64})
    icon.addPixmap(QPixmap::fromImage(bird_image(size, color)));
  return icon;
}

}  // namespace tavlin_platform::status_item
