#include "platform/tray/status_item.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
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

}  // namespace
}  // namespace tavlin_platform::status_item
