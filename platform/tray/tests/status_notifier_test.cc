// Runs under dbus-run-session: the item and its menu against the watcher stand-in, read and
// clicked from a second connection as a tray host does.
#include "platform/tray/status_notifier.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QMenu>
#include <optional>
#include <vector>

#include "platform/tray/bird_icon.h"
#include "platform/tray/status_item.h"
#include "platform/tray/status_notifier_types.h"
#include "platform/tray/tests/bus_helpers.h"

namespace tavlin_platform::status_item {

// Hears the menu's ItemsPropertiesUpdated as a host does, and keeps the Show item's labels.
class LabelListener : public QObject {
  Q_OBJECT
 public:
  std::vector<QString>* told = nullptr;
 public Q_SLOTS:
  void updated(const QDBusMessage& message) {
    MenuItemList items;
    qvariant_cast<QDBusArgument>(message.arguments().first()) >> items;
    for (const MenuItem& i : items)
      if (i.id == kShowId) told->push_back(i.properties.value("label").toString());
  }
};

namespace {

using testing::ask;
using testing::spin_until;
using testing::Watcher;

QDBusMessage call_item(const QString& service, const char* method, QVariantList args) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, kItemPath, kItemInterface, method);
  call.setArguments(args);
  return ask(call);
}

QDBusMessage call_menu(const QString& service, const char* method, QVariantList args) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, kMenuPath, kMenuInterface, method);
  call.setArguments(args);
  return ask(call);
}

QVariantMap all_properties(const QString& service) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, kItemPath,
                                                     "org.freedesktop.DBus.Properties", "GetAll");
  call << QString(kItemInterface);
  const QDBusMessage answer = ask(call);
  if (answer.type() != QDBusMessage::ReplyMessage) return {};
  QVariantMap map;
  qvariant_cast<QDBusArgument>(answer.arguments().first()) >> map;
  return map;
}

MenuLayout layout_of(const QDBusMessage& answer) {
  MenuLayout layout;
  if (answer.arguments().size() == 2) qvariant_cast<QDBusArgument>(answer.arguments()[1]) >> layout;
  return layout;
}

using Host = StatusNotifier::Host;

struct Recorded {
  int shows = 0;
  int quits = 0;
  std::vector<QPoint> menus;
  std::vector<bool> shown;  // each change of whether a host shows the item
};

class StatusNotifierTest : public ::testing::Test {
 protected:
  StatusNotifierTest() { register_types(); }
  std::unique_ptr<StatusNotifier> make(std::string_view title = "Show Tavlin\tAlt+Space") {
    StatusNotifier::Events events;
    events.show = [this] { ++seen.shows; };
    events.quit = [this] { ++seen.quits; };
    events.context_menu = [this](QPoint at) { seen.menus.push_back(at); };
    events.tray_changed = [this] {
      const bool was = !seen.shown.empty() && seen.shown.back();
      if (made && made->shown() != was) seen.shown.push_back(made->shown());
    };
    auto item = StatusNotifier::create(QDBusConnection::sessionBus(), title, std::move(events));
    made = item.get();
    return item;
  }
  Recorded seen;
  StatusNotifier* made = nullptr;
};

// A tray that starts after the program, one that takes its place after it quit, and one that
// takes the name over while the first still runs: each lists the item.
TEST_F(StatusNotifierTest, RegistersWithEveryWatcherThatComes) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
  ASSERT_TRUE(testing::no_watcher());
  auto item = make();
  ASSERT_TRUE(item);
  const QString listed = item->service() + "/StatusNotifierItem";
  EXPECT_FALSE(item->registered());
  EXPECT_EQ(item->host(), Host::Absent);
  EXPECT_EQ(item->ask_host_now(), Host::Absent);

  {
    Watcher late;
    ASSERT_TRUE(late.ready());
    ASSERT_TRUE(spin_until([&] { return item->shown(); }));
    EXPECT_EQ(late.items(), QStringList{listed});
    late.stop();
    ASSERT_TRUE(spin_until([&] { return !item->registered(); }));
    EXPECT_EQ(item->host(), Host::Absent);
  }
  Watcher next;
  ASSERT_TRUE(next.ready());
  ASSERT_TRUE(spin_until([&] { return item->shown(); }));
  EXPECT_EQ(next.items(), QStringList{listed});

  Watcher replacing({"--replace"});
  ASSERT_TRUE(replacing.ready());
  ASSERT_TRUE(spin_until([&] { return replacing.items() == QStringList{listed}; }));
  EXPECT_TRUE(item->shown());
  EXPECT_EQ(seen.shown, (std::vector<bool>{true, false, true}));
}

// A watcher with no tray host behind it shows nothing: the item counts as shown only while a
// host is registered with it, from the host's word on, and no longer once that host leaves.
TEST_F(StatusNotifierTest, OnlyAWatcherWithAHostShowsTheItem) {
  ASSERT_TRUE(testing::no_watcher());
  Watcher watcher({"--no-host"});
  ASSERT_TRUE(watcher.ready());
  auto item = make();
  ASSERT_TRUE(spin_until([&] { return item->registered() && item->host() == Host::Absent; }));
  EXPECT_FALSE(item->shown());
  EXPECT_FALSE(item->reaches_a_host());
  EXPECT_EQ(item->ask_host_now(), Host::Absent);

  {
    testing::TrayHost host;
    ASSERT_TRUE(host.register_with_watcher());
    ASSERT_TRUE(spin_until([&] { return item->shown(); }));
    EXPECT_TRUE(item->reaches_a_host());
    EXPECT_EQ(item->ask_host_now(), Host::Present);
  }
  EXPECT_TRUE(spin_until([&] { return !item->shown(); }));
  EXPECT_TRUE(item->registered());
  EXPECT_EQ(item->host(), Host::Absent);
  EXPECT_EQ(seen.shown, (std::vector<bool>{true, false}));
}

// A watcher that does not answer holds nothing up for longer than the one question that waits,
// and its answer counts once it comes.
TEST_F(StatusNotifierTest, AWatcherThatDoesNotAnswerIsHeardWhenItDoes) {
  ASSERT_TRUE(testing::no_watcher());
  Watcher watcher({"--no-host"});
  ASSERT_TRUE(watcher.ready());
  watcher.pause();
  auto item = make();
  EXPECT_EQ(item->host(), Host::Unknown);
  EXPECT_EQ(item->ask_host_now(), Host::Unknown);
  EXPECT_FALSE(item->reaches_a_host());
  watcher.resume();
  EXPECT_TRUE(spin_until([&] { return item->host() == Host::Absent && item->registered(); }));
}

// What swaybar, waybar and Plasma read: the bird in several sizes, each pixel ARGB in network
// byte order, and the texts.
TEST_F(StatusNotifierTest, HostsReadTheBirdAndTheTexts) {
  auto item = make();
  ASSERT_TRUE(item);
  const QVariantMap props = all_properties(item->service());
  ASSERT_FALSE(props.isEmpty());
  EXPECT_EQ(props.value("Title").toString(), "Tavlin");
  EXPECT_EQ(props.value("Category").toString(), "ApplicationStatus");
  EXPECT_EQ(props.value("Status").toString(), "Active");
  EXPECT_EQ(props.value("ItemIsMenu").toBool(), false);
  EXPECT_EQ(qvariant_cast<QDBusObjectPath>(props.value("Menu")).path(), kMenuPath);

  const auto tip_arg = qvariant_cast<QDBusArgument>(props.value("ToolTip"));
  EXPECT_EQ(tip_arg.currentSignature(), "(sa(iiay)ss)");
  ToolTip tip;
  tip_arg >> tip;
  EXPECT_EQ(tip.title, "Tavlin");

  const auto icon_arg = qvariant_cast<QDBusArgument>(props.value("IconPixmap"));
  EXPECT_EQ(icon_arg.currentSignature(), "a(iiay)");
  IconPixmaps icon;
  icon_arg >> icon;
  std::vector<int> sizes;
  for (const IconPixmap& p : icon) {
    sizes.push_back(p.width);
    ASSERT_EQ(p.height, p.width);
    ASSERT_EQ(p.argb.size(), p.width * p.height * 4);
    // The body's middle is solid and light; a corner is clear.
    const int x = p.width / 2, y = p.width * 9 / 16;
    const auto byte = [&](int at) { return static_cast<uint8_t>(p.argb[at]); };
    const int at = 4 * (y * p.width + x);
    EXPECT_EQ(byte(at), 0xff) << p.width;
    EXPECT_EQ(byte(at + 1), kBirdBody.red()) << p.width;
    EXPECT_EQ(byte(at + 2), kBirdBody.green()) << p.width;
    EXPECT_EQ(byte(at + 3), kBirdBody.blue()) << p.width;
    EXPECT_EQ(byte(0), 0) << p.width;
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64}));
}

TEST_F(StatusNotifierTest, TheMenuAsHostsDrawIt) {
  auto item = make();
  ASSERT_TRUE(item);
  const QDBusMessage answer = call_menu(item->service(), "GetLayout", {0, -1, QStringList()});
  ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
  EXPECT_EQ(answer.signature(), "u(ia{sv}av)");
  const MenuLayout root = layout_of(answer);
  EXPECT_EQ(root.id, 0);
  EXPECT_EQ(root.properties.value("children-display").toString(), "submenu");
  ASSERT_EQ(root.children.size(), 3);
  EXPECT_EQ(root.children[0].id, kShowId);
  EXPECT_EQ(root.children[0].properties.value("label").toString(), "Show Tavlin\tAlt+Space");
  EXPECT_TRUE(root.children[0].properties.value("enabled").toBool());
  EXPECT_EQ(root.children[1].properties.value("type").toString(), "separator");
  EXPECT_EQ(root.children[2].id, kQuitId);
  EXPECT_EQ(root.children[2].properties.value("label").toString(), "Quit Tavlin");
  for (const MenuLayout& child : root.children) {
    EXPECT_TRUE(child.children.isEmpty());
    EXPECT_FALSE(child.properties.contains("shortcut"));  // no key equivalents
  }

  // One item, only the properties asked for; an item that is not there is an error.
  const MenuLayout show =
      layout_of(call_menu(item->service(), "GetLayout", {kShowId, 0, QStringList{"label"}}));
  EXPECT_EQ(show.id, kShowId);
  EXPECT_EQ(show.properties.keys(), QStringList{"label"});
  EXPECT_EQ(call_menu(item->service(), "GetLayout", {42, -1, QStringList()}).type(),
            QDBusMessage::ErrorMessage);
}

TEST_F(StatusNotifierTest, TheShowItemFollowsTheHotKeyAndHostsAreTold) {
  auto item = make();
  ASSERT_TRUE(item);
  std::vector<QString> told;
  QDBusConnection host = testing::host_bus();
  LabelListener listener;
  listener.told = &told;
  ASSERT_TRUE(host.connect(item->service(), kMenuPath, kMenuInterface, "ItemsPropertiesUpdated",
                           &listener, SLOT(updated(QDBusMessage))));

  item->set_show_title("Show Tavlin\tShift+Super+K");
  ASSERT_TRUE(spin_until([&] { return !told.empty(); }));
  EXPECT_EQ(told.back(), "Show Tavlin\tShift+Super+K");
  // "_" marks a mnemonic in these menus: a label's own is doubled.
  item->set_show_title("Show Tavlin\tCtrl+_");
  ASSERT_TRUE(spin_until([&] { return told.size() == 2; }));
  EXPECT_EQ(told.back(), "Show Tavlin\tCtrl+__");
  const MenuLayout root =
      layout_of(call_menu(item->service(), "GetLayout", {0, -1, QStringList()}));
  ASSERT_EQ(root.children.size(), 3);
  EXPECT_EQ(root.children[0].properties.value("label").toString(), "Show Tavlin\tCtrl+__");
}

// Clicks as hosts report them: the menu's items, a click on the icon (Activate), and a host
// that draws no menu asking for ours at the point it names.
TEST_F(StatusNotifierTest, ClicksReachTheirActions) {
  auto item = make();
  ASSERT_TRUE(item);
  struct Case {
    const char* method;
    QVariantList args;
    int shows, quits;
  };
  const Case cases[] = {
      {"Event", {kShowId, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u}, 1, 0},
      {"Event", {kQuitId, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u}, 0, 1},
      {"Event", {kShowId, QString("hovered"), QVariant::fromValue(QDBusVariant(0)), 0u}, 0, 0},
      {"Event", {kSeparatorId, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u}, 0, 0},
      {"Event", {77, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u}, 0, 0},
  };
  for (const Case& c : cases) {
    seen = {};
    const QDBusMessage answer = call_menu(item->service(), c.method, c.args);
    EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(seen.shows, c.shows) << c.args[0].toInt() << c.args[1].toString().toStdString();
    EXPECT_EQ(seen.quits, c.quits) << c.args[0].toInt() << c.args[1].toString().toStdString();
  }

  seen = {};
  MenuEventList group{{kQuitId, "clicked", QDBusVariant(0), 0}, {9, "clicked", QDBusVariant(0), 0}};
  const QDBusMessage answer =
      call_menu(item->service(), "EventGroup", {QVariant::fromValue(group)});
  ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(seen.quits, 1);
  EXPECT_EQ(qdbus_cast<QList<int>>(answer.arguments().first()), QList<int>{9});

  seen = {};
  EXPECT_EQ(call_item(item->service(), "Activate", {5, 6}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(seen.shows, 1);
  EXPECT_TRUE(seen.menus.empty());
  call_item(item->service(), "ContextMenu", {640, 12});
  EXPECT_EQ(seen.menus, std::vector<QPoint>{QPoint(640, 12)});
  call_item(item->service(), "SecondaryActivate", {640, 12});
  EXPECT_EQ(seen.shows, 1);
}

// The whole item: ContextMenu draws our menu where the host says, whatever the pointer's
// last known place, and a second one closes it; the Show and Quit items and Activate reach
// the app.
TEST(StatusItemOnTheBus, TheMenuOpensWhereTheHostSays) {
  std::optional<Instant> shown;
  int quits = 0;
  auto item = create_status_item(
      "Alt+Space", [&](Instant at) { shown = at; }, [&] { ++quits; });
  ASSERT_TRUE(item->notifier());
  const QString service = item->notifier()->service();
  QCursor::setPos(300, 200);

  call_item(service, "ContextMenu", {40, 50});
  ASSERT_TRUE(spin_until([&] { return item->menu().isVisible(); }));
  EXPECT_EQ(item->menu().pos(), QPoint(40, 50));
  call_item(service, "ContextMenu", {40, 50});
  EXPECT_TRUE(spin_until([&] { return !item->menu().isVisible(); }));

  call_item(service, "Activate", {40, 50});
  EXPECT_TRUE(shown.has_value());
  EXPECT_FALSE(item->menu().isVisible());
  call_menu(service, "Event",
            {kQuitId, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
  EXPECT_EQ(quits, 1);

  item->set_title("Shift+Super+K");
  const MenuLayout root = layout_of(call_menu(service, "GetLayout", {0, -1, QStringList()}));
  ASSERT_EQ(root.children.size(), 3);
  EXPECT_EQ(root.children[0].properties.value("label").toString(), "Show Tavlin\tShift+Super+K");
}

// A watcher reaches the user only with a host behind it.
TEST(StatusItemOnTheBus, ATrayIsReachedWhenAHostIsOnTheBus) {
  ASSERT_TRUE(testing::no_watcher());
  auto item = create_status_item(
      "Alt+Space", [](Instant) {}, [] {});
  EXPECT_FALSE(item->reaches_a_tray());  // offscreen: no XEmbed tray either
  Watcher watcher({"--no-host"});
  ASSERT_TRUE(watcher.ready());
  ASSERT_TRUE(spin_until(
      [&] { return item->notifier()->registered() && item->notifier()->host() == Host::Absent; }));
  EXPECT_FALSE(item->reaches_a_tray());
  testing::TrayHost host;
  ASSERT_TRUE(host.register_with_watcher());
  ASSERT_TRUE(spin_until([&] { return item->notifier()->shown(); }));
  EXPECT_TRUE(item->reaches_a_tray());
}

}  // namespace
}  // namespace tavlin_platform::status_item

// The application lives through every test and goes before the program's exit.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

#include "status_notifier_test.moc"
