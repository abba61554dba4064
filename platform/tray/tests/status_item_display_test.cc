// Runs on Xvfb with openbox, which has no tray. Shows the status menu and the icon on
// screen; with TAVLIN_SCREENSHOT set, saves a picture of the screen there.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <cstdlib>

#include "platform/tray/bird_icon.h"
#include "platform/tray/status_item.h"

namespace tavlin_platform::status_item {
namespace {

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(StatusItemOnX11, NoTrayHereAndTheMenuStillOpens) {
  int argc = 1;
  char name[] = "status_item_display_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  auto item = create_status_item(
      "Alt+Space", [](Instant) {}, [] {});
  // openbox shows no tray icons: the app must then rely on the hot key, or show the panel.
  EXPECT_FALSE(item->reaches_a_tray());
  QLabel icons;
  icons.setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
  icons.setStyleSheet("background: #e8e8e8");
  // The birds on a light panel, then on a dark one.
  QImage strip(2 * (64 + 8 + 22 + 8 + 16), 64, QImage::Format_ARGB32_Premultiplied);
  strip.fill(QColor(0xe8, 0xe8, 0xe8));
  {
    QPainter p(&strip);
    p.fillRect(118, 0, 118, 64, QColor(0x22, 0x22, 0x22));
    for (int x : {0, 118}) {
      p.drawImage(x, 0, bird_image(64));
      p.drawImage(x + 72, 42, bird_image(22));
      p.drawImage(x + 102, 48, bird_image(16));
    }
  }
  icons.setPixmap(QPixmap::fromImage(strip));
  icons.move(40, 40);
  icons.show();
  item->menu().popup(QPoint(40, 120));
  QElapsedTimer t;
  t.start();
  while (!item->menu().isVisible() && t.elapsed() < 10000) spin(20);
  ASSERT_TRUE(item->menu().isVisible());

  // The 64-pixel birds' light bodies are on screen where the strip was placed, once it is
  // painted.
  QImage screen;
  const auto bodies_drawn = [&] {
    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (screen.isNull()) return false;
    for (int x : {32, 118 + 32})
      if (qGray(screen.pixel(icons.mapToGlobal(QPoint(x, 40)))) <= 200) return false;
    return true;
  };
  t.restart();
  while (!bodies_drawn() && t.elapsed() < 10000) spin(20);
  EXPECT_TRUE(bodies_drawn());
  if (const char* path = std::getenv("TAVLIN_SCREENSHOT"))
    screen.copy(0, 0, 400, 260).save(QString::fromLocal8Bit(path));
  item->menu().hide();
}

}  // namespace
}  // namespace tavlin_platform::status_item
