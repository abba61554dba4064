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
#include <QMenu>
#include <chrono>
#include <string>
#include <vector>

#include "app/accessories/accessories.h"
#include "app/hotkeys/hotkey_state.h"
#include "app/shell/desktop_services.h"
#include "app/shell/launch.h"
#include "app/workbench/workbench.h"
#include "testing/temp_dir.h"
#include "ui/qt/qt_platform.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using hotkeys::HotkeyReach;

const char* const kPortal = "org.freedesktop.portal.Desktop";

// The stand-in portal, started before the test's Qt application.
class Portal {
 public:
  explicit Portal(const char* answer) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(FAKE_SHORTCUTS_PORTAL, FAKE_SHORTCUTS_PORTAL, "--answer", answer,
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Portal() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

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

template <class F>
ui::Task<bool> eventually(ui::App& app, F done, ui::Duration bound = 10s) {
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

TEST(ShellInAWaylandSession, WithoutAPortalTheTextsNameTheCommandAndThePanelShows) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  Shell shell;
  Seen seen;
  bool shown = false;
  ::testing::internal::CaptureStderr();
  shell.run([&](ui::App& a) -> ui::Task<void> {
    seen.settled = co_await eventually(
        a, [&] { return hotkeys::hotkey_state(a).reach == HotkeyReach::Command; });
    // No tray under Xvfb, and no key from anywhere: the first start shows the panel.
    shown = co_await eventually(a, [&] { return shell.launched.panel->is_visible(); });
    shell.open_settings(a);
    seen.hint = co_await eventually(a, [&] { return shell.drawn("Esc to go back"); });
    seen.row = co_await eventually(a, [&] { return shell.drawn("--toggle"); });
    seen.menu = menu_text();
    a.quit();
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(seen.settled);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(seen.hint);
  EXPECT_TRUE(seen.row);
  EXPECT_EQ(seen.menu, "Show Tavlin");
  EXPECT_NE(err.find("this desktop offers Tavlin no global shortcut"), std::string::npos) << err;
  EXPECT_NE(err.find("neither a tray nor a global hot key"), std::string::npos) << err;
}

}  // namespace
}  // namespace tavlin
