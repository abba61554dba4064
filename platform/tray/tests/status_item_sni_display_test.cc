// Runs on Xvfb under a session bus of its own, where Qt could show either of its icons. Each
// test runs in a program of its own (a filter names it): Qt's choice between its icons holds
// for the whole process.
//
// - With a tray that reads StatusNotifierItems (the watcher stand-in), the tray lists one item
//   of ours and no XEmbed icon is shown; when that tray leaves, the XEmbed icon takes over, and
//   a tray that comes back gets the one item again.
// - Beside an XEmbed tray (trayer), a watcher with no host behind it shows nothing: the XEmbed
//   icon stays in the tray until a host comes, and comes back when the host goes.
// - A watcher that does not answer holds the start up for no more than our one question: the
//   XEmbed icon waits for its answer, as Qt's own question would.
//
// With TAVLIN_SCREENSHOT set, the XEmbed tests save a picture of the tray there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <sstream>

#include "platform/tray/status_item.h"
#include "platform/tray/status_notifier.h"
#include "platform/tray/tests/bus_helpers.h"
#include "testing/x11_session.h"

namespace tavlin_platform::status_item {
namespace {

using testing::spin_until;
using testing::TrayHost;
using testing::Watcher;
using Host = StatusNotifier::Host;

bool xembed_shown(StatusItem& item) {
  return item.xembed_icon() && item.xembed_icon()->isVisible();
}

// Whether a window of this process of an icon's size is mapped: the XEmbed icon docked in the
// tray.
bool icon_in_the_tray() {
  std::istringstream ids(tavlin::testing::run("timeout 10 xdotool search --onlyvisible --pid " +
                                              std::to_string(::getpid())));
  for (std::string id; std::getline(ids, id);) {
    const auto geometry = tavlin::testing::window_geometry(id);
    if (geometry.width > 0 && geometry.width <= 64 && geometry.height <= 64) return true;
  }
  return false;
}

void keep_screenshot(const char* suffix) {
  const char* path = std::getenv("TAVLIN_SCREENSHOT");
  if (!path) return;
  QString to = QString::fromLocal8Bit(path);
  to.insert(to.lastIndexOf('.') < 0 ? to.size() : to.lastIndexOf('.'), suffix);
  QGuiApplication::primaryScreen()->grabWindow(0).copy(1280 - 200, 0, 200, 40).save(to);
}

class StatusItemOnX11WithABus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ASSERT_TRUE(testing::no_watcher());
  }
  static std::unique_ptr<StatusItem> make() {
    return create_status_item(
        "Alt+Space", [](Instant) {}, [] {});
  }
};

TEST_F(StatusItemOnX11WithABus, NeverTwoIconsOfOursInOneTray) {
  auto watcher = std::make_unique<Watcher>();
  ASSERT_TRUE(watcher->ready());
  auto item = make();
  ASSERT_TRUE(item->notifier());
  EXPECT_TRUE(item->reaches_a_tray());  // about to: the watcher has a host
  ASSERT_TRUE(spin_until([&] { return item->notifier()->shown(); }));
  EXPECT_TRUE(item->reaches_a_tray());
  // Qt's own item would have asked before ours did.
  EXPECT_EQ(watcher->items(), QStringList{item->notifier()->service() + "/StatusNotifierItem"});
  EXPECT_FALSE(xembed_shown(*item));

  watcher.reset();
  ASSERT_TRUE(spin_until([&] { return !item->notifier()->registered(); }));
  EXPECT_TRUE(spin_until([&] { return xembed_shown(*item); }));

  Watcher back;
  ASSERT_TRUE(back.ready());
  ASSERT_TRUE(spin_until([&] { return item->notifier()->shown(); }));
  EXPECT_FALSE(xembed_shown(*item));
  EXPECT_EQ(back.items(), QStringList{item->notifier()->service() + "/StatusNotifierItem"});
}

// kded, or any program that owns the watcher's name without a tray behind it, beside trayer.
TEST_F(StatusItemOnX11WithABus, AWatcherWithoutAHostLeavesTheXEmbedIconInTheTray) {
  tavlin::testing::Tray trayer;
  Watcher watcher({"--no-host"});
  ASSERT_TRUE(watcher.ready());
  auto item = make();
  ASSERT_TRUE(spin_until([&] { return item->notifier()->registered() && xembed_shown(*item); }));
  EXPECT_TRUE(spin_until(icon_in_the_tray));
  EXPECT_EQ(item->notifier()->host(), Host::Absent);
  EXPECT_FALSE(item->notifier()->shown());
  EXPECT_TRUE(item->reaches_a_tray());  // by XEmbed
  keep_screenshot("-xembed");

  {
    TrayHost host;
    ASSERT_TRUE(host.register_with_watcher());
    ASSERT_TRUE(spin_until([&] { return item->notifier()->shown(); }));
    EXPECT_FALSE(xembed_shown(*item));
    EXPECT_TRUE(spin_until([] { return !icon_in_the_tray(); }));
    EXPECT_TRUE(item->reaches_a_tray());
  }
  // The host leaves; the watcher stays.
  ASSERT_TRUE(spin_until([&] { return !item->notifier()->shown(); }));
  EXPECT_TRUE(spin_until([&] { return xembed_shown(*item); }));
  EXPECT_TRUE(spin_until(icon_in_the_tray));
}

TEST_F(StatusItemOnX11WithABus, AWatcherThatDoesNotAnswerHoldsTheXEmbedIconBack) {
  tavlin::testing::Tray trayer;
  Watcher watcher({"--no-host"});
  ASSERT_TRUE(watcher.ready());
  watcher.pause();
  auto item = make();
  // Qt's own question would have waited for the watcher, 25 s.
  EXPECT_EQ(item->xembed_icon(), nullptr);
  watcher.resume();
  EXPECT_TRUE(spin_until([&] { return xembed_shown(*item); }));
  EXPECT_TRUE(spin_until(icon_in_the_tray));
  EXPECT_TRUE(item->reaches_a_tray());
}

}  // namespace
}  // namespace tavlin_platform::status_item

// The application lives through the test and goes before the program's exit.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
