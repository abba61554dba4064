#include "platform/tray/status_item.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <cmath>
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
    EXPECT_EQ(tavlin_testing::mac_texts(texts), std::vector<std::string>{}) << label;
  }
}

TEST(BirdIcon, LightBodyInADarkRimOnTransparentCorners) {
  qt_app();
  for (int size : {16, 22, 64}) {
    QImage image = bird_image(size);
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    EXPECT_EQ(qAlpha(image.pixel(size - 1, 0)), 0) << size;
    // The body's middle is solid and light; the rim under the belly solid and dark.
    EXPECT_EQ(image.pixel(size / 2, size * 9 / 16), kBirdBody.rgba()) << size;
    int y = size * 9 / 16;
    while (y < size - 1 && qAlpha(image.pixel(size / 2, y + 1)) > 0) ++y;
    QRgb rim = image.pixel(size / 2, y - static_cast<int>(bird_rim_width(size) / 2));
    EXPECT_LT(qGray(rim), 0x50) << size;
  }
}

TEST(BirdIcon, TheIconDrawsTheBirdAtTheSizeAsked) {
  qt_app();
  const QIcon icon = bird_icon();
  EXPECT_FALSE(icon.isNull());
  EXPECT_EQ(icon.availableSizes().size(), 6);
  for (int size : {16, 22, 30}) {
    const QImage drawn = icon.pixmap(QSize(size, size)).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(drawn, bird_image(size)) << size;
  }
  // A wide rectangle gets the bird centred at its height.
  QImage wide(40, 20, QImage::Format_ARGB32_Premultiplied);
  wide.fill(Qt::transparent);
  {
    QPainter painter(&wide);
    icon.paint(&painter, wide.rect());
  }
  EXPECT_EQ(wide.copy(10, 0, 20, 20), bird_image(20));
  EXPECT_EQ(qAlpha(wide.pixel(5, 10)), 0);
}

// The bird as it was designed, in SVG, with the rim as a stroke around the body. The
// program draws the same outline as a path.
QImage designed_bird(int size) {
  const double rim = bird_rim_width(size);
  const double scale = (size - 2 * rim) / 64.0;
  const QByteArray svg =
      QString(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%1" viewBox="0 0 %1 %1">)svg"
              R"svg(<g transform="translate(%2 %2) scale(%3)">)svg"
              R"svg(<path fill="#f4f4f4" stroke="#1c1c1c" stroke-width="%4" )svg"
              R"svg(stroke-linejoin="round" )svg"
              R"svg(d="M41 12c-6.1 0-11 4.6-11.8 10.5L24.6 27C19 22.8 11.8 20.6 4 21.2)svg"
              R"svg(c4.3 3.6 7.3 8.3 8.6 13.6C14.9 45 23.9 52 34.5 52H38l-3.6 6h4.2l3.7-6.4)svg"
              R"svg(C51.4 49.8 57 42 57 33v-7.2l6-4.3-6.6-1.6C54.3 15.3 48.2 12 41 12z"/>)svg"
              R"svg(<circle cx="45.5" cy="22.1" r="%5" fill="#1c1c1c"/></g></svg>)svg")
          .arg(size)
          .arg(rim)
          .arg(scale)
          .arg(2 * rim / scale)
          .arg(std::max(2.6, 0.5 / scale))
          .toUtf8();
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
  for (int size : {16, 22, 24, 32, 48, 64}) {
    const QImage drawn = bird_image(size);
    const QImage designed = designed_bird(size);
    int worst = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        worst = std::max(worst, std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(designed.pixel(x, y))));
    // Edges may be shaded a little differently; a wrong curve is off by far more.
    EXPECT_LE(worst, 8) << size;
  }
}

// WCAG's relative luminance of an sRGB colour, and the contrast ratio of two.
double luminance(QRgb c) {
  auto channel = [](int v) {
    double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double contrast(QRgb a, QRgb b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The bird shown on `panel`, and how it reads there: the share of its pixels that stand out
// from the panel by 3:1 (the usual bar for icons and other non-text parts of a screen), and
// the share of its outline's pixels that have such a pixel within the rim's width, so that
// its shape shows.
struct Reading {
  double ink = 0;
  double outline = 0;
};
Reading reading(const QImage& bird, QColor panel, double rim) {
  QImage shown(bird.size(), QImage::Format_ARGB32_Premultiplied);
  shown.fill(panel);
  {
    QPainter painter(&shown);
    painter.drawImage(0, 0, bird);
  }
  const int w = bird.width(), h = bird.height();
  auto covered = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && qAlpha(bird.pixel(x, y)) >= 128;
  };
  auto stands_out = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && contrast(shown.pixel(x, y), panel.rgb()) >= 3.0;
  };
  const int reach = static_cast<int>(std::ceil(rim)) + 1;
  int pixels = 0, inked = 0, edge = 0, outlined = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!covered(x, y)) continue;
      ++pixels;
      if (stands_out(x, y)) ++inked;
      if (covered(x - 1, y) && covered(x + 1, y) && covered(x, y - 1) && covered(x, y + 1))
        continue;
      ++edge;
      bool near = false;
      for (int dy = -reach; dy <= reach && !near; ++dy)
        for (int dx = -reach; dx <= reach && !near; ++dx) near = stands_out(x + dx, y + dy);
      if (near) ++outlined;
    }
  return {pixels ? double(inked) / pixels : 0, edge ? double(outlined) / edge : 0};
}

// On a dark panel the body stands out, on a light one the rim draws the bird's outline;
// a mid-grey panel sees both. (A bird in one dark colour, as before, showed nothing on
// trayer's #222.)
TEST(BirdIcon, StandsOutOnDarkAndLightPanels) {
  qt_app();
  const QColor panels[] = {
      QColor(0x00, 0x00, 0x00), QColor(0x22, 0x22, 0x22), QColor(0x30, 0x30, 0x30),
      QColor(0x3c, 0x3f, 0x41), QColor(0x80, 0x80, 0x80), QColor(0xd6, 0xd6, 0xd6),
      QColor(0xef, 0xf0, 0xf1), QColor(0xff, 0xff, 0xff)};
  for (int size : {16, 22, 24, 32, 48}) {
    const QImage bird = bird_image(size);
    for (const QColor& panel : panels) {
      const Reading r = reading(bird, panel, bird_rim_width(size));
      const std::string where = std::to_string(size) + " on " + panel.name().toStdString();
      EXPECT_GE(r.ink, 0.25) << where;
      EXPECT_GE(r.outline, 0.95) << where;
    }
  }
  // The measure itself: a bird in about the panel's own colour shows nothing.
  QImage dark(22, 22, QImage::Format_ARGB32_Premultiplied);
  dark.fill(Qt::transparent);
  {
    QPainter painter(&dark);
    painter.fillRect(4, 4, 14, 14, QColor(0x20, 0x20, 0x20));
  }
  const Reading none = reading(dark, QColor(0x22, 0x22, 0x22), 1.5);
  EXPECT_EQ(none.ink, 0);
  EXPECT_EQ(none.outline, 0);
}

}  // namespace
}  // namespace tavlin_platform::status_item
