#include "platform/tray/status_item.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <optional>

#include "platform/tray/bird_icon.h"
#include "testing/mac_texts.h"

namespace tavlin_platform::status_item {
namespace {

QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "status_item_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

TEST(ShowTitle, NamesTheHotKeyAfterATab) {
  EXPECT_EQ(show_title("Alt+Space"), "Show Tavlin\tAlt+Space");
  EXPECT_EQ(show_title("Shift+Super+K"), "Show Tavlin\tShift+Super+K");
  EXPECT_EQ(show_title(""), "Show Tavlin");  // no hot key registered: no shortcut column
}

class StatusItemTest : public ::testing::Test {
 protected:
  StatusItemTest() {
    qt_app();
    item = create_status_item(
        "Alt+Space", [this](Instant at) { shown = at; }, [this] { ++quits; });
  }
  std::optional<Instant> shown;
  int quits = 0;
  std::unique_ptr<StatusItem> item;
};

TEST_F(StatusItemTest, MenuIsShowSeparatorQuitWithoutKeyEquivalents) {
  const auto actions = item->menu().actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text().toStdString(), "Show Tavlin\tAlt+Space");
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text().toStdString(), "Quit Tavlin");
  for (QAction* a : actions) EXPECT_TRUE(a->shortcut().isEmpty());
  EXPECT_EQ(item->tray_icon().contextMenu(), &item->menu());
  EXPECT_FALSE(item->tray_icon().icon().isNull());
}

TEST_F(StatusItemTest, ShowCarriesTheClickInstantAndQuitQuits) {
  const Instant before = std::chrono::steady_clock::now();
  item->show_item().trigger();
  ASSERT_TRUE(shown);
  EXPECT_GE(*shown, before);
  EXPECT_LE(*shown, std::chrono::steady_clock::now());
  EXPECT_EQ(quits, 0);
  item->quit_item().trigger();
  EXPECT_EQ(quits, 1);
}

TEST_F(StatusItemTest, TheShowItemFollowsTheHotKey) {
  item->set_title("Shift+Super+K");
  EXPECT_EQ(item->show_item().text().toStdString(), "Show Tavlin\tShift+Super+K");
  item->set_title("Shift+Super+K");  // any settings change sets the same title again
  EXPECT_EQ(item->show_item().text().toStdString(), "Show Tavlin\tShift+Super+K");
  item->set_title("a&b");  // shown as typed, not as a mnemonic
  EXPECT_EQ(item->show_item().text().toStdString(), "Show Tavlin\ta&&b");
  item->set_title("");  // the key was refused, and comes back
  EXPECT_EQ(item->show_item().text().toStdString(), "Show Tavlin");
  item->set_title("Alt+Space");
  EXPECT_EQ(item->show_item().text().toStdString(), "Show Tavlin\tAlt+Space");
  EXPECT_EQ(item->menu().actions().size(), 3);
}

TEST_F(StatusItemTest, NoItemSpeaksToAMacUser) {
  // A registered key's label, then none: the labels the app hands the item.
  for (const char* label : {"Alt+Space", "Ctrl+Alt+J", ""}) {
    item->set_title(label);
    std::vector<std::string> texts;
    for (QAction* a : item->menu().actions()) texts.push_back(a->text().toStdString());
    texts.push_back(item->tray_icon().toolTip().toStdString());
    EXPECT_EQ(tavlin_testing::mac_texts(texts), std::vector<std::string>{}) << label;
  }
}

TEST(BirdIcon, OpaqueBirdOnTransparentCorners) {
  qt_app();
  for (int size : {16, 22, 64}) {
    QImage image = bird_image(size, QColor(0x20, 0x20, 0x20));
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    EXPECT_EQ(qAlpha(image.pixel(size - 1, 0)), 0) << size;
    // The body's middle is solid and in the colour asked for.
    QRgb body = image.pixel(size / 2, size * 5 / 8);
    EXPECT_EQ(qAlpha(body), 255) << size;
    EXPECT_EQ(qRed(body), 0x20) << size;
  }
}

TEST(BirdIcon, TheIconDrawsTheBirdAtTheSizeAsked) {
  qt_app();
  const QColor color(0xf2, 0xf2, 0xf2);
  const QIcon icon = bird_icon(color);
  EXPECT_FALSE(icon.isNull());
  EXPECT_EQ(icon.availableSizes().size(), 6);
  for (int size : {16, 22, 30}) {
    const QImage drawn = icon.pixmap(QSize(size, size)).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(drawn, bird_image(size, color)) << size;
  }
  // A wide rectangle gets the bird centred at its height.
  QImage wide(40, 20, QImage::Format_ARGB32_Premultiplied);
  wide.fill(Qt::transparent);
  {
    QPainter painter(&wide);
    icon.paint(&painter, wide.rect());
  }
  EXPECT_EQ(wide.copy(10, 0, 20, 20), bird_image(20, color));
  EXPECT_EQ(qAlpha(wide.pixel(5, 10)), 0);
}

// The bird as it was designed, in SVG. The program draws the same outline as a path.
QImage designed_bird(int size, const QColor& color) {
  const QByteArray svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">)"
      R"(<path fill-rule="evenodd" fill=")" +
      color.name().toLatin1() +
      R"(" d="M41 12c-6.1 0-11 4.6-11.8 10.5L24.6 27C19 22.8 11.8 20.6 4 21.2)"
      R"(c4.3 3.6 7.3 8.3 8.6 13.6C14.9 45 23.9 52 34.5 52H38l-3.6 6h4.2l3.7-6.4)"
      R"(C51.4 49.8 57 42 57 33v-7.2l6-4.3-6.6-1.6C54.3 15.3 48.2 12 41 12z)"
      R"(M45.5 19.5a2.6 2.6 0 1 0 0 5.2 2.6 2.6 0 1 0 0-5.2z"/></svg>)";
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSvgRenderer renderer(svg);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, size, size));
  return image;
}

TEST(BirdIcon, IsTheDesignedBirdAtEverySize) {
  qt_app();
  const QColor color(0x20, 0x20, 0x20);
  for (int size : {16, 22, 24, 32, 48, 64}) {
    const QImage drawn = bird_image(size, color);
    const QImage designed = designed_bird(size, color);
    int worst = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        worst = std::max(worst, std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(designed.pixel(x, y))));
    // Edges may be shaded a little differently; a wrong curve is off by far more.
    EXPECT_LE(worst, 8) << size;
  }
}

}  // namespace
}  // namespace tavlin_platform::status_item
