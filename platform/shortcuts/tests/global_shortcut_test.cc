// Runs under dbus-run-session: the stand-in portal (fake_shortcuts_portal) is started on
// that bus as the desktop's portal would run there, and driven over its control interface.
#include "platform/shortcuts/global_shortcut.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shortcuts/shortcut_list.h"
#include "testing/qt_spin.h"

namespace tavlin_platform::shortcuts {
namespace {

using tavlin_testing::spin_until;

bool portal_on_bus() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(kPortalService).value();
}

// A stand-in program on the session bus, from its start until the end of the scope.
class Portal {
 public:
  explicit Portal(std::vector<std::string> args, const char* program = FAKE_SHORTCUTS_PORTAL) {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> argv{const_cast<char*>(program)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program, argv.data());
      ::_exit(127);
    }
    EXPECT_TRUE(spin_until(portal_on_bus)) << program;
  }
  ~Portal() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    EXPECT_TRUE(spin_until([] { return !portal_on_bus(); }));
  }

  // The test's requests, over the stand-in's control interface.
  void call(const char* method, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                    "org.tavlin.test.FakeShortcuts", method);
    m.setArguments(args);
    QDBusConnection::sessionBus().call(m);
  }
  QStringList log() { return strings("Log"); }
  QStringList session() { return strings("Session"); }

 private:
  QStringList strings(const char* method) {
    QDBusMessage m = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                    "org.tavlin.test.FakeShortcuts", method);
    QDBusReply<QStringList> reply = QDBusConnection::sessionBus().call(m);
    return reply.isValid() ? reply.value() : QStringList{"no answer"};
  }

  pid_t pid_ = -1;
};

// What the shortcut reported, in order.
struct Recorder {
  std::optional<uint32_t> version;
  std::vector<std::string> events;

  ShortcutEvents events_to_record() {
    ShortcutEvents e;
    e.probed = [this](uint32_t v) { version = v; };
    e.returned = [this](uint32_t v) { events.push_back("returned " + std::to_string(v)); };
    e.trigger = [this](std::string t) { events.push_back("trigger " + t); };
    e.activated = [this](std::string token) { events.push_back("press " + token); };
    e.ended = [this](Ended why) {
      const char* names[] = {"refused", "closed", "gone"};
      events.push_back(std::string("ended ") + names[static_cast<int>(why)]);
    };
    e.not_configured = [this](std::string why) { events.push_back("no dialog: " + why); };
    return e;
  }
  bool wait_for(size_t n) {
    return spin_until([&] { return events.size() >= n; });
  }
};

struct Bound {
  explicit Bound(std::chrono::milliseconds answer_wait = kAnswerWait)
      : shortcut("tavlin", "toggle-panel", "Show and hide the Tavlin panel", r.events_to_record(),
                 answer_wait) {}

  Recorder r;
  GlobalShortcut shortcut;

  // Probes and binds; the portal's version.
  uint32_t bind(const std::string& trigger) {
    shortcut.probe();
    EXPECT_TRUE(spin_until([&] { return r.version.has_value(); }));
    if (r.version.value_or(0) == 0) return 0;
    EXPECT_TRUE(shortcut.bind(trigger));
    EXPECT_TRUE(r.wait_for(r.events.size() + 1));
    return *r.version;
  }
};

TEST(GlobalShortcut, RegistersTheAppThenBindsTheSettingsTriggerAndReportsTheDesktops) {
  Portal portal({"--answer", "Ctrl+Alt+J"});
  Bound b;
  EXPECT_EQ(b.bind("CTRL+ALT+j"), 2u);
  EXPECT_EQ(b.r.events, std::vector<std::string>{"trigger Ctrl+Alt+J"});
  EXPECT_EQ(portal.log(), (QStringList{"register tavlin", "create",
                                       "bind toggle-panel CTRL+ALT+j (Show and hide the "
                                       "Tavlin panel)"}));
}

TEST(GlobalShortcut, PressesAndChangesUntilTheDesktopClosesTheSession) {
  Portal portal({});
  Bound b;
  ASSERT_EQ(b.bind("ALT+space"), 2u);
  portal.call("Press", {QString("token-1")});
  portal.call("Press", {QString()});
  portal.call("Change", {QString("Super+K")});
  // A token that could break out of where it goes is not passed on.
  portal.call("Press", {QString("bad token\"")});
  portal.call("EndSession");
  ASSERT_TRUE(b.r.wait_for(6));
  portal.call("Press", {QString("after")});  // no session: nothing
  portal.call("Change", {QString("after")});
  EXPECT_EQ(b.r.events, (std::vector<std::string>{"trigger ALT+space", "press token-1", "press ",
                                                  "trigger Super+K", "press ", "ended closed"}));
}

// Only the portal's own signals, about this session, count: another program on the bus
// cannot press the shortcut by sending the same signal.
TEST(GlobalShortcut, SignalsFromAnotherSenderAreIgnored) {
  Portal portal({});
  Bound b;
  ASSERT_EQ(b.bind("ALT+space"), 2u);
  const QStringList session = portal.session();
  ASSERT_EQ(session.size(), 2);
  // Sent straight to the shortcut's connection, with the right session: only the sender
  // is wrong.
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage pressed =
      QDBusMessage::createTargetedSignal(session[1], kPortalPath, kShortcutsInterface, "Activated");
  pressed << QVariant::fromValue(QDBusObjectPath(session[0])) << QString("toggle-panel")
          << QVariant::fromValue(qulonglong(1)) << QVariantMap();
  bus.send(pressed);
  QDBusMessage closed = QDBusMessage::createTargetedSignal(
      session[1], session[0], "org.freedesktop.portal.Session", "Closed");
  closed << QVariantMap();
  bus.send(closed);
  portal.call("Press", {QString("real")});
  ASSERT_TRUE(b.r.wait_for(2));
  EXPECT_EQ(b.r.events, (std::vector<std::string>{"trigger ALT+space", "press real"}));
}

TEST(GlobalShortcut, ADesktopThatSaysNoEndsIt) {
  Portal portal({"--refuse"});
  Bound b;
  ASSERT_EQ(b.bind("ALT+space"), 2u);
  EXPECT_EQ(b.r.events, std::vector<std::string>{"ended refused"});
}

TEST(GlobalShortcut, ThePortalLeavingEndsIt) {
  Portal portal({});
  Bound b;
  ASSERT_EQ(b.bind("ALT+space"), 2u);
  portal.stop();
  ASSERT_TRUE(b.r.wait_for(2));
  EXPECT_EQ(b.r.events, (std::vector<std::string>{"trigger ALT+space", "ended gone"}));
}

// A portal restarted after a crash or an upgrade knows nothing of the program: it is asked
// as at the probe, the shortcut is bound in a session of its own, and its presses arrive. A
// portal that comes back without global shortcuts says so.
TEST(GlobalShortcut, APortalThatComesBackIsAskedAgainAndBindsAnew) {
  Bound b;
  {
    Portal first({"--answer", "Ctrl+Alt+J"});
    ASSERT_EQ(b.bind("CTRL+ALT+j"), 2u);
    first.stop();
    ASSERT_TRUE(b.r.wait_for(2));
  }
  {
    Portal again({"--answer", "Super+K"});
    ASSERT_TRUE(b.r.wait_for(3));
    ASSERT_TRUE(b.shortcut.bind("CTRL+ALT+j"));
    ASSERT_TRUE(b.r.wait_for(4));
    again.call("Press", {QString("again")});
    ASSERT_TRUE(b.r.wait_for(5));
    EXPECT_EQ(again.log(), (QStringList{"register tavlin", "create",
                                        "bind toggle-panel CTRL+ALT+j (Show and hide the "
                                        "Tavlin panel)"}));
    again.stop();
    ASSERT_TRUE(b.r.wait_for(6));
  }
  Portal settings_only({"1"}, FAKE_SETTINGS_PORTAL);
  ASSERT_TRUE(b.r.wait_for(7));
  EXPECT_EQ(b.r.events, (std::vector<std::string>{"trigger Ctrl+Alt+J", "ended gone", "returned 2",
                                                  "trigger Super+K", "press again", "ended gone",
                                                  "returned 0"}));
}

// The recorder ends the session while it records, then binds the new key in a new one;
// the desktop's own dialog is asked for where the portal has one.
TEST(GlobalShortcut, ClosingAndBindingAgainAndTheDesktopsDialog) {
  Portal portal({});
  Bound b;
  ASSERT_EQ(b.bind("ALT+space"), 2u);
  EXPECT_TRUE(b.shortcut.configure("x11:1a00003"));
  b.shortcut.close();
  EXPECT_FALSE(b.shortcut.configure("x11:1a00003"));  // no session
  portal.call("Press", {QString("closed")});
  ASSERT_TRUE(b.shortcut.bind("CTRL+ALT+k"));
  ASSERT_TRUE(b.r.wait_for(2));
  portal.call("Press", {QString("new")});
  ASSERT_TRUE(b.r.wait_for(3));
  EXPECT_EQ(b.r.events,
            (std::vector<std::string>{"trigger ALT+space", "trigger CTRL+ALT+k", "press new"}));
  EXPECT_EQ(portal.log(),
            (QStringList{"register tavlin", "create",
                         "bind toggle-panel ALT+space (Show and hide the Tavlin panel)",
                         "configure x11:1a00003", "close", "create",
                         "bind toggle-panel CTRL+ALT+k (Show and hide the Tavlin panel)"}));
}

// The dialog's failure, or its portal's silence, is reported, so that the user is not left
// without the panel it was hidden for. A dialog that opens is not reported.
TEST(GlobalShortcut, ADialogThatDoesNotOpenIsReported) {
  const struct Case {
    const char* configure;
    std::chrono::milliseconds wait;  // short where nothing answers at all
    const char* reported;
  } cases[] = {
      {"open", kAnswerWait, nullptr},
      {"error", kAnswerWait, "no dialog: No such method 'ConfigureShortcuts'"},
      {"silent", std::chrono::milliseconds(300), "no dialog: the portal did not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configure);
    Portal portal(std::string(c.configure) == "open"
                      ? std::vector<std::string>{}
                      : std::vector<std::string>{"--configure", c.configure});
    Bound b(c.wait);
    ASSERT_EQ(b.bind("ALT+space"), 2u);
    ASSERT_TRUE(b.shortcut.configure("x11:1a00003"));
    // Where the dialog opens, a press after it shows that its answer brought no report.
    if (!c.reported) portal.call("Press", {QString("after")});
    ASSERT_TRUE(b.r.wait_for(2));
    EXPECT_EQ(b.r.events, (std::vector<std::string>{"trigger ALT+space",
                                                    c.reported ? c.reported : "press after"}));
    EXPECT_EQ(portal.log().filter("configure"), QStringList{"configure x11:1a00003"});
  }
}

// A portal may take its time over CreateSession or BindShortcuts (it hangs, or its dialog
// waits for the user): the request stays open, and its answer is taken whenever it comes.
TEST(GlobalShortcut, AnAnswerHeldBackIsTakenWhenItComes) {
  for (const char* held : {"create", "bind"}) {
    SCOPED_TRACE(held);
    Portal portal({"--hold", held, "--answer", "Ctrl+Alt+J"});
    Bound b;
    b.shortcut.probe();
    ASSERT_TRUE(spin_until([&] { return b.r.version.has_value(); }));
    ASSERT_TRUE(b.shortcut.bind("CTRL+ALT+j"));
    const QString asked = std::string(held) == "create" ? "create" : "bind toggle-panel";
    ASSERT_TRUE(spin_until([&] { return portal.log().last().startsWith(asked); }))
        << portal.log().join(", ").toStdString();
    EXPECT_TRUE(b.r.events.empty());
    portal.call("Release");
    ASSERT_TRUE(b.r.wait_for(1));
    EXPECT_EQ(b.r.events, std::vector<std::string>{"trigger Ctrl+Alt+J"});
    portal.call("Press", {QString("late")});
    ASSERT_TRUE(b.r.wait_for(2));
    EXPECT_EQ(b.r.events.back(), "press late");
  }
}

TEST(GlobalShortcut, VersionOneHasNoDialog) {
  Portal portal({"--version", "1"});
  Bound b;
  ASSERT_EQ(b.bind("ALT+space"), 1u);
  EXPECT_FALSE(b.shortcut.configure("x11:1a00003"));
}

TEST(GlobalShortcut, NoPortalOrOneWithoutShortcutsIsVersionZero) {
  {
    Bound b;
    EXPECT_EQ(b.bind("ALT+space"), 0u);
    EXPECT_FALSE(b.shortcut.bind("ALT+space"));
  }
  // The portal's settings alone, as older desktops offer.
  Portal settings_only({"1"}, FAKE_SETTINGS_PORTAL);
  Bound b;
  EXPECT_EQ(b.bind("ALT+space"), 0u);
}

// The tests' bus starts no service installed on the machine: a call to the portal's name
// would start the desktop's own portal there, and it would answer in the stand-in's place.
TEST(TestsBus, StartsNoServiceInstalledOnTheMachine) {
  QDBusReply<QStringList> names =
      QDBusConnection::sessionBus().interface()->activatableServiceNames();
  ASSERT_TRUE(names.isValid()) << names.error().message().toStdString();
  EXPECT_FALSE(names.value().contains(kPortalService)) << names.value().join(' ').toStdString();
}

TEST(TriggerOf, TheDesktopsWordsInOneShortLine) {
  auto list = [](QVariant trigger) {
    return PortalShortcutList{{"other", {{"trigger_description", "Ctrl+O"}}},
                              {"toggle-panel", {{"trigger_description", trigger}}}};
  };
  const std::pair<QVariant, std::string> cases[] = {
      {QString("Ctrl+Alt+J"), "Ctrl+Alt+J"},
      {QString("  Meta +\tK\n"), "Meta + K"},
      {QString("Ctrl\u202e+J\x1b[2J"), "Ctrl+J[2J"},  // bidi override and ESC dropped
      {QString("\U0001F426+B"), "\U0001F426+B"},      // a whole character beyond the BMP
      {QString(60, QChar('x')), std::string(47, 'x') + "\u2026"},
      {QString(), ""},
      {QVariant(7u), ""},  // not text: no key named
  };
  for (const auto& [trigger, shown] : cases)
    EXPECT_EQ(trigger_of(list(trigger), "toggle-panel"), shown) << trigger.toString().toStdString();
  EXPECT_EQ(trigger_of(list(QString("x")), "missing"), std::nullopt);
}

}  // namespace
}  // namespace tavlin_platform::shortcuts

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
