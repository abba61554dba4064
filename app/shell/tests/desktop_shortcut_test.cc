// The shell in a Wayland-looking session, in process, on Xvfb with openbox and a session bus
// of its own: the desktop services ask a stand-in portal (fake_shortcuts_portal) for the
// global shortcut, and the status menu, the hint line and the Hotkey row follow what it
// says: its key, its change of key, the end of the session, or no portal at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QMenu>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/accessories/accessories.h"
#include "app/hotkeys/hotkey_state.h"
#include "app/hotkeys/hotkeys.h"
#include "app/settings_view/settings_view.h"
#include "app/shell/desktop_services.h"
#include "app/shell/launch.h"
#include "app/workbench/workbench.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"
#include "ui/qt/qt_platform.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using hotkeys::HotkeyReach;
using tavlin_testing::count_of;

const char* const kPortal = "org.freedesktop.portal.Desktop";

// Whether a portal owns its name on the session bus.
bool portal_on_bus() {
  return tavlin::testing::run(
             "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
             "org.freedesktop.DBus.NameHasOwner string:" +
             std::string(kPortal) + " 2>/dev/null")
             .find("boolean true") != std::string::npos;
}

// The stand-in portal with the key it answers and its other options
// (fake_shortcuts_portal_main.cc), from when it owns the portal's name until the end of the
// scope, when the name is free again. Started before the test's Qt application, or while it
// runs: the child only calls exec.
class Portal {
 public:
  explicit Portal(const char* answer, std::vector<std::string> options = {}) {
    std::vector<char*> argv{const_cast<char*>(FAKE_SHORTCUTS_PORTAL), const_cast<char*>("--answer"),
                            const_cast<char*>(answer)};
    for (auto& o : options) argv.push_back(o.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execv(FAKE_SHORTCUTS_PORTAL, argv.data());
      ::_exit(127);
    }
    // Asked before, the shell would find no portal.
    EXPECT_TRUE(tavlin::testing::eventually(portal_on_bus)) << "the stand-in did not start";
  }
  ~Portal() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // The next stand-in could not take the name before.
    EXPECT_TRUE(tavlin::testing::eventually([] { return !portal_on_bus(); }));
  }
  Portal(const Portal&) = delete;
  Portal& operator=(const Portal&) = delete;

 private:
  pid_t pid_ = -1;
};

// Asks the stand-in, over its control interface, to act as the desktop would.
void desktop_does(const char* method, const QVariantList& args = {}) {
  QDBusMessage m = QDBusMessage::createMethodCall(kPortal, "/org/freedesktop/portal/desktop",
                                                  "org.tavlin.test.FakeShortcuts", method);
  m.setArguments(args);
  QDBusConnection::sessionBus().call(m);
}

// What the stand-in was asked, in order.
QStringList portal_log() {
  QDBusMessage m = QDBusMessage::createMethodCall(kPortal, "/org/freedesktop/portal/desktop",
                                                  "org.tavlin.test.FakeShortcuts", "Log");
  QDBusReply<QStringList> reply = QDBusConnection::sessionBus().call(m);
  return reply.isValid() ? reply.value() : QStringList{"no answer"};
}

// The bound is past the wait for a portal that does not answer.
template <class F>
ui::Task<bool> eventually(ui::App& app, F done, ui::Duration bound = 30s) {
  for (ui::Duration waited{}; waited < bound; waited += 20ms) {
    if (done()) co_return true;
    co_await app.timer(20ms);
  }
  co_return done();
}

// The tray menu's first item, as Qt holds it (there is a menu also without a tray host).
std::string menu_text() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(w); menu && !menu->actions().isEmpty())
      return menu->actions().front()->text().toStdString();
  return "no menu";
}

struct Seen {
  std::string menu;
  bool hint = false;  // the hint line reads as expected
  bool row = false;   // the Hotkey row holds the expected text
  bool settled = false;
  bool shown = false;  // the panel shown by the start
};

// The shell with the desktop services of a Wayland session, the panel shown on the
// Settings page; `script` runs on the event loop and quits it.
struct Shell {
  int argc = 1;
  char name[7] = "Tavlin";
  char* argv[2] = {name, nullptr};
  QApplication qt_app{argc, argv};
  tavlin_testing::TempDir dir;
  ui::App app{ui::qt::make_qt_platform()};
  std::shared_ptr<DesktopState> desktop;
  LaunchedApp launched;

  template <class Script>
  void run(Script script) {
    LaunchServices services = desktop_services(desktop, nullptr, /*wayland_session=*/true);
    services.data_folder = dir.path();
    services.build_accessories = build_accessories;
    ui::Task<void> task;
    app.run([&](ui::App& a) {
      launched = launch_app(LaunchArgs{}, a, std::move(services));
      task = a.spawn(script(a));
    });
    launched = {};
    close_desktop(*desktop);
  }

  // Enter on the Hotkey row.
  void activate_hotkey_row(ui::App& a) {
    launched.workbench.read(a).settings_view.update(
        a, [&](settings_view::SettingsView& p, settings_view::Cx& cx) {
          settings_view::toggle_hotkey_recording(p, *launched.panel, cx);
        });
  }
  void open_settings(ui::App& a) {
    launched.workbench.update(a, [&](workbench::Workbench& wb, auto& cx) {
      wb.settings_open = true;
      workbench::focus_current(wb, *launched.panel, cx);
    });
  }
  bool drawn(std::string_view text) {
    return !launched.panel->display_list().runs_containing(text).empty();
  }
  // A run of exactly `text`: a value pill, not a part of a longer line.
  bool drawn_alone(std::string_view text) {
    for (const auto* run : launched.panel->display_list().runs_containing(text))
      if (run->text == text) return true;
    return false;
  }
};

TEST(ShellInAWaylandSession, TheTextsFollowTheDesktopsShortcut) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  Portal portal("Ctrl+Alt+J");
  Shell shell;
  std::vector<Seen> seen;
  shell.run([&](ui::App& a) -> ui::Task<void> {
    // The hint line, and a run of the Hotkey row: its value alone, or a word of its words.
    auto look = [&](const char* hint, const char* row, bool alone) -> ui::Task<Seen> {
      Seen s;
      s.hint = co_await eventually(a, [&] { return shell.drawn(hint); });
      s.row =
          co_await eventually(a, [&] { return alone ? shell.drawn_alone(row) : shell.drawn(row); });
      s.menu = menu_text();
      co_return s;
    };
    bool bound = co_await eventually(
        a, [&] { return hotkeys::hotkey_state(a).reach == HotkeyReach::Portal; });
    EXPECT_TRUE(bound);
    // A key from anywhere: the first start shows nothing without a tray.
    EXPECT_FALSE(shell.launched.panel->is_visible());
    shell.launched.commands->send(PanelCommand::show(a.now()));
    co_await eventually(a, [&] { return shell.launched.panel->is_visible(); });
    shell.open_settings(a);
    seen.push_back(co_await look("Esc or Ctrl+Alt+J to go back", "Ctrl+Alt+J", true));

    desktop_does("Change", {QString("Super+K")});
    seen.push_back(co_await look("Esc or Super+K to go back", "Super+K", true));

    desktop_does("EndSession");
    seen.push_back(co_await look("Esc to go back", "ended", false));
    EXPECT_TRUE(shell.drawn_alone("Copy"));
    a.quit();
  });
  ASSERT_EQ(seen.size(), 3u);
  const char* menus[] = {"Show Tavlin\tCtrl+Alt+J", "Show Tavlin\tSuper+K", "Show Tavlin"};
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(seen[i].hint);
    EXPECT_TRUE(seen[i].row);
    EXPECT_EQ(seen[i].menu, menus[i]);
  }
}

// What a start sees where the desktop gives no shortcut: no tray under Xvfb, and no key
// from anywhere, so the panel is shown; the texts name the command to bind.
ui::Task<Seen> without_a_shortcut(ui::App& a, Shell& shell) {
  Seen seen;
  seen.settled = co_await eventually(
      a, [&] { return hotkeys::hotkey_state(a).reach == HotkeyReach::Command; });
  seen.shown = co_await eventually(a, [&] { return shell.launched.panel->is_visible(); });
  shell.open_settings(a);
  seen.hint = co_await eventually(a, [&] { return shell.drawn("Esc to go back"); });
  seen.row = co_await eventually(a, [&] { return shell.drawn("--toggle"); });
  seen.menu = menu_text();
  co_return seen;
}

void expect_without_a_shortcut(const Seen& seen) {
  EXPECT_TRUE(seen.settled);
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.hint);
  EXPECT_TRUE(seen.row);
  EXPECT_EQ(seen.menu, "Show Tavlin");
}

TEST(ShellInAWaylandSession, WithoutAPortalTheTextsNameTheCommandAndThePanelShows) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  Shell shell;
  Seen seen;
  ::testing::internal::CaptureStderr();
  shell.run([&](ui::App& a) -> ui::Task<void> {
    seen = co_await without_a_shortcut(a, shell);
    a.quit();
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  expect_without_a_shortcut(seen);
  EXPECT_NE(err.find("this desktop offers Tavlin no global shortcut"), std::string::npos) << err;
  EXPECT_NE(err.find("neither a tray nor a global hot key"), std::string::npos) << err;
}

// A portal that keeps its answer about the session or the bind back: after the wait the
// shell goes on as without one (the panel shown, the command to bind named, once on
// standard error too), and when the answer comes at last it takes the desktop's key, lets
// the grab go, and shows nothing more.
TEST(ShellInAWaylandSession, AnUnansweredPortalCountsAsNoneUntilItAnswers) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  for (const char* held : {"create", "bind"}) {
    SCOPED_TRACE(held);
    Portal portal("Ctrl+Alt+J", {"--hold", held});
    Shell shell;
    Seen before, after;
    bool hidden_after = false, grabbed_before = false, grabbed_after = true;
    ::testing::internal::CaptureStderr();
    shell.run([&](ui::App& a) -> ui::Task<void> {
      auto grabbed = [&] { return a.global<hotkeys::Hotkeys>().current.has_value(); };
      before = co_await without_a_shortcut(a, shell);
      grabbed_before = grabbed();

      shell.launched.commands->send(PanelCommand::hide());
      co_await eventually(a, [&] { return !shell.launched.panel->is_visible(); });
      desktop_does("Release");
      after.settled = co_await eventually(
          a, [&] { return hotkeys::hotkey_state(a).reach == HotkeyReach::Portal; });
      co_await eventually(a, [&] { return menu_text() == "Show Tavlin\tCtrl+Alt+J"; });
      after.menu = menu_text();
      hidden_after = !shell.launched.panel->is_visible();
      grabbed_after = grabbed();
      // Shown again, the texts name the desktop's key.
      shell.launched.commands->send(PanelCommand::show(a.now()));
      after.hint =
          co_await eventually(a, [&] { return shell.drawn("Esc or Ctrl+Alt+J to go back"); });
      after.row = co_await eventually(a, [&] { return shell.drawn_alone("Ctrl+Alt+J"); });
      a.quit();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    expect_without_a_shortcut(before);
    EXPECT_TRUE(grabbed_before);  // for X11 windows, as without a portal
    EXPECT_TRUE(after.settled);
    EXPECT_EQ(after.menu, "Show Tavlin\tCtrl+Alt+J");
    EXPECT_TRUE(hidden_after);
    EXPECT_FALSE(grabbed_after);
    EXPECT_TRUE(after.hint);
    EXPECT_TRUE(after.row);
    EXPECT_EQ(count_of(err, "the desktop's portal has not answered"), 1u) << err;
    EXPECT_EQ(count_of(err, "neither a tray nor a global hot key"), 1u) << err;
    EXPECT_EQ(count_of(err, "answered after all: its global shortcut Ctrl+Alt+J now shows"), 1u)
        << err;
  }
}

// A portal that answers no at last, after the wait: it offers no shortcut, or the user
// refused the bind. The texts become those of that answer, the panel shown by the start is
// not shown again, and standard error says more only where the texts now read otherwise.
TEST(ShellInAWaylandSession, APortalsLateNoIsTakenWithoutASecondShow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  struct Case {
    std::vector<std::string> options;
    hotkeys::NoShortcut why;
    const char* row;         // the Hotkey row's words then
    const char* said_again;  // on standard error, for the answer
    size_t times;
  };
  const Case cases[] = {
      {{"--version", "0", "--hold", "register"},
       hotkeys::NoShortcut::Offered,
       "To open the panel from anywhere, add a shortcut",
       "offers Tavlin no global shortcut",
       0},
      {{"--refuse", "--hold", "bind"},
       hotkeys::NoShortcut::Refused,
       "The desktop did not set up a global shortcut",
       "the desktop did not set up Tavlin's global shortcut",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said_again);
    Portal portal("Ctrl+Alt+J", c.options);
    Shell shell;
    Seen before;
    bool taken = false, hidden_after = false, row = false;
    ::testing::internal::CaptureStderr();
    shell.run([&](ui::App& a) -> ui::Task<void> {
      before = co_await without_a_shortcut(a, shell);
      shell.launched.commands->send(PanelCommand::hide());
      co_await eventually(a, [&] { return !shell.launched.panel->is_visible(); });
      desktop_does("Release");
      taken = co_await eventually(a, [&] {
        const hotkeys::HotkeyState state = hotkeys::hotkey_state(a);
        return state.reach == HotkeyReach::Command && state.why == c.why;
      });
      hidden_after = !shell.launched.panel->is_visible();
      shell.launched.commands->send(PanelCommand::show(a.now()));
      row = co_await eventually(a, [&] { return shell.drawn(c.row); });
      a.quit();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    expect_without_a_shortcut(before);
    EXPECT_TRUE(taken);
    EXPECT_TRUE(hidden_after);
    EXPECT_TRUE(row);
    EXPECT_EQ(count_of(err, "the desktop's portal has not answered"), 1u) << err;
    EXPECT_EQ(count_of(err, "neither a tray nor a global hot key"), 1u) << err;
    EXPECT_EQ(count_of(err, c.said_again), c.times) << err;
  }
}

// A portal that leaves the session (a crash, an upgrade) and comes back: the texts say the
// desktop's shortcut service stopped and name the command, while the grab serves X11
// windows; once the new portal has bound the shortcut they name its key again, the grab is
// let go, and its presses toggle the panel. Neither change shows the panel, and standard
// error says each once.
TEST(ShellInAWaylandSession, APortalThatComesBackBindsTheShortcutAgain) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  std::optional<Portal> portal(std::in_place, "Ctrl+Alt+J");
  Shell shell;
  bool gone = false, stopped = false, grabbed_between = false, back = false, hidden_after = false,
       grabbed_after = true, hint = false, row = false, toggled = false;
  std::string menu_between, menu_after;
  ::testing::internal::CaptureStderr();
  shell.run([&](ui::App& a) -> ui::Task<void> {
    auto reach = [&] { return hotkeys::hotkey_state(a).reach; };
    auto grabbed = [&] { return a.global<hotkeys::Hotkeys>().current.has_value(); };
    co_await eventually(a, [&] { return reach() == HotkeyReach::Portal; });
    shell.launched.commands->send(PanelCommand::show(a.now()));
    co_await eventually(a, [&] { return shell.launched.panel->is_visible(); });
    shell.open_settings(a);

    portal.reset();
    gone = co_await eventually(a, [&] {
      const hotkeys::HotkeyState state = hotkeys::hotkey_state(a);
      return state.reach == HotkeyReach::Command && state.why == hotkeys::NoShortcut::Gone;
    });
    stopped = co_await eventually(
        a, [&] { return shell.drawn("The desktop's shortcut service stopped"); });
    grabbed_between = grabbed();
    menu_between = menu_text();
    shell.launched.commands->send(PanelCommand::hide());
    co_await eventually(a, [&] { return !shell.launched.panel->is_visible(); });

    portal.emplace("Ctrl+Alt+J");
    back = co_await eventually(a, [&] { return reach() == HotkeyReach::Portal; });
    co_await eventually(a, [&] { return menu_text() == "Show Tavlin\tCtrl+Alt+J"; });
    menu_after = menu_text();
    hidden_after = !shell.launched.panel->is_visible();
    grabbed_after = grabbed();
    desktop_does("Press", {QString()});
    co_await eventually(a, [&] { return shell.launched.panel->is_visible(); });
    hint = co_await eventually(a, [&] { return shell.drawn("Esc or Ctrl+Alt+J to go back"); });
    row = co_await eventually(a, [&] { return shell.drawn_alone("Ctrl+Alt+J"); });
    desktop_does("Press", {QString()});
    toggled = co_await eventually(a, [&] { return !shell.launched.panel->is_visible(); });
    a.quit();
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(gone);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(grabbed_between);  // for X11 windows, as without a portal
  EXPECT_EQ(menu_between, "Show Tavlin");
  EXPECT_TRUE(back);
  EXPECT_EQ(menu_after, "Show Tavlin\tCtrl+Alt+J");
  EXPECT_TRUE(hidden_after);
  EXPECT_FALSE(grabbed_after);
  EXPECT_TRUE(hint);
  EXPECT_TRUE(row);
  EXPECT_TRUE(toggled);
  EXPECT_EQ(count_of(err, "the desktop's portal left the session"), 1u) << err;
  EXPECT_EQ(count_of(err,
                     "the desktop's portal is back: its global shortcut Ctrl+Alt+J now "
                     "shows and hides the panel\n"),
            1u)
      << err;
  EXPECT_EQ(count_of(err, "neither a tray nor a global hot key"), 0u) << err;
}

// Enter on the Hotkey row hides the panel for the desktop's dialog. When the dialog does not
// open (an error, or no answer), the panel comes back with a word on the row, which stays
// when the desktop changes the key later, and the next Enter records a key for the desktop
// instead.
TEST(ShellInAWaylandSession, WhenTheDesktopsDialogDoesNotOpenThePanelComesBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  for (const char* failure : {"error", "silent"}) {
    SCOPED_TRACE(failure);
    Portal portal("Ctrl+Alt+J", {"--configure", failure});
    Shell shell;
    bool hidden = false, back = false, said = false, changed = false, still_said = false,
         recording = false;
    QStringList log;
    ::testing::internal::CaptureStderr();
    shell.run([&](ui::App& a) -> ui::Task<void> {
      co_await eventually(a, [&] { return hotkeys::hotkey_state(a).reach == HotkeyReach::Portal; });
      shell.launched.commands->send(PanelCommand::show(a.now()));
      co_await eventually(a, [&] { return shell.launched.panel->is_visible(); });
      shell.open_settings(a);
      co_await eventually(a, [&] { return shell.drawn_alone("Ctrl+Alt+J"); });
      shell.activate_hotkey_row(a);
      // Without an answer it stays hidden for the wait; an error brings it back at once.
      if (std::string(failure) == "silent")
        hidden = co_await eventually(a, [&] { return !shell.launched.panel->is_visible(); });
      else
        hidden = true;
      back = co_await eventually(a, [&] { return shell.launched.panel->is_visible(); });
      said = co_await eventually(
          a, [&] { return shell.drawn("The desktop's shortcut settings did not open"); });
      desktop_does("Change", {QString("Super+K")});
      changed = co_await eventually(a, [&] { return shell.drawn_alone("Super+K"); });
      still_said = shell.drawn("The desktop's shortcut settings did not open");
      shell.activate_hotkey_row(a);
      recording = shell.launched.workbench.read(a).settings_view.read(a).recording.has_value();
      log = portal_log();
      a.quit();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(back);
    EXPECT_TRUE(said);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(still_said);
    EXPECT_TRUE(recording);
    EXPECT_EQ(log.filter("configure").size(), 1) << log.join(", ").toStdString();
    EXPECT_NE(err.find(std::string("tavlin: the desktop's shortcut settings did not open: ") +
                       (std::string(failure) == "error" ? "No such method"
                                                        : "the portal did not answer")),
              std::string::npos)
        << err;
  }
}

}  // namespace
}  // namespace tavlin
