// Runs on Xvfb under a session bus of its own, where Qt could show either of its icons: with a
// tray that reads StatusNotifierItems (the watcher stand-in), the tray lists one item of ours
// and no XEmbed icon is shown; when that tray leaves, the XEmbed icon takes over, and a tray
// that comes back gets the one item again. A program of its own: Qt's choice between its
// icons holds for the whole process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSystemTrayIcon>

#include "platform/tray/status_item.h"
#include "platform/tray/status_notifier.h"
#include "platform/tray/tests/bus_helpers.h"

namespace tavlin_platform::status_item {
namespace {

using testing::spin_until;
using testing::Watcher;

bool xembed_shown(StatusItem& item) {
  return item.xembed_icon() && item.xembed_icon()->isVisible();
}

TEST(StatusItemOnX11WithABus, NeverTwoIconsOfOursInOneTray) {
  int argc = 1;
  char name[] = "status_item_sni_display_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";

  auto watcher = std::make_unique<Watcher>();
  ASSERT_TRUE(watcher->ready());
  auto item = create_status_item(
      "Alt+Space", [](Instant) {}, [] {});
  ASSERT_TRUE(item->notifier());
  ASSERT_TRUE(spin_until([&] { return item->notifier()->registered(); }));
  EXPECT_TRUE(item->reaches_a_tray());
  // Qt's own item would have asked before ours did.
  EXPECT_EQ(watcher->items(), QStringList{item->notifier()->service() + "/StatusNotifierItem"});
  EXPECT_FALSE(xembed_shown(*item));

  watcher.reset();
  ASSERT_TRUE(spin_until([&] { return !item->notifier()->registered(); }));
  EXPECT_TRUE(spin_until([&] { return xembed_shown(*item); }));

  Watcher back;
  ASSERT_TRUE(back.ready());
  ASSERT_TRUE(spin_until([&] { return item->notifier()->registered(); }));
  EXPECT_FALSE(xembed_shown(*item));
  EXPECT_EQ(back.items(), QStringList{item->notifier()->service() + "/StatusNotifierItem"});
}

}  // namespace
}  // namespace tavlin_platform::status_item
