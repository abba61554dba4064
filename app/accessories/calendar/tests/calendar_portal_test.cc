// The Calendar's folder chooser as the desktop draws it: the real xdg-desktop-portal and its
// GTK chooser, started by a session bus with the standard configuration, in front of the
// real program on an X server with a window manager (run under dbus-run-session and
// xvfb-run). However the chooser ends, the keys come back to the panel and never reach the
// terminal behind it. Skipped, with the reason, where the portal is not installed.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/accessories/calendar/tests/calendar_x11.h"
#include "app/shell/tests/program.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"
#include "testing/x11_windows.h"

// In the namespace of the X tests' helpers, which it uses throughout.
namespace tavlin::testing {
namespace {

namespace fs = std::filesystem;
using tavlin_testing::ScopedEnv;

// The desktop's portal and its GTK chooser as a desktop session starts them: by the session
// bus (this test's has the standard session configuration, whose service folders hold
// them), with the display and the test's folders in the bus's activation environment. They
// are stopped by their process ids when this goes, before the test's folders are removed:
// the document portal mounts one in the runtime folder.
class DesktopPortal {
 public:
  static bool installed() {
    for (const char* service :
         {"org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.gtk"})
      if (!fs::exists(fs::path("/usr/share/dbus-1/services") / (std::string(service) + ".service")))
        return false;
    return true;
  }

  explicit DesktopPortal(const fs::path& runtime) : runtime_(runtime) {
    std::string names =
        "DISPLAY HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR "
        "GSETTINGS_BACKEND NO_AT_BRIDGE GIO_USE_VFS LC_ALL";
    if (std::getenv("XAUTHORITY")) names += " XAUTHORITY";
    updated_ = std::system(("dbus-update-activation-environment " + names).c_str()) == 0;
  }
  ~DesktopPortal() {
    for (const char* service : kServices) {
      const pid_t pid =
          number_in(run("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                        "org.freedesktop.DBus.GetConnectionUnixProcessID string:" +
                        std::string(service) + " 2>/dev/null"));
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      eventually([&] { return kill(pid, 0) != 0; });
    }
    eventually([&] {
      return tavlin_testing::read_file("/proc/self/mounts").find(runtime_.string()) ==
             std::string::npos;
    });
  }
  DesktopPortal(const DesktopPortal&) = delete;
  DesktopPortal& operator=(const DesktopPortal&) = delete;

  bool updated() const { return updated_; }
  // The version of its FileChooser, asked with time for the portal to start; 0 without one.
  unsigned version() {
    return number_in(
        run("dbus-send --session --print-reply --reply-timeout=60000 "
            "--dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop "
            "org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.FileChooser "
            "string:version 2>/dev/null"));
  }

 private:
  static constexpr const char* kServices[] = {
      "org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.gtk",
      "org.freedesktop.portal.Documents", "org.freedesktop.impl.portal.PermissionStore"};
  // The number after "uint32 " in dbus-send's answer; 0 without one.
  static unsigned number_in(const std::string& answer) {
    const auto at = answer.find("uint32 ");
    return at == std::string::npos ? 0
                                   : unsigned(std::strtoul(answer.c_str() + at + 7, nullptr, 10));
  }

  fs::path runtime_;
  bool updated_ = false;
};

// The GTK chooser through the real portal, in front of an xterm whose shell is behind the
// panel: however the chooser ends (Escape, a click on Cancel, or Home, the calendars folder
// and a click on Select), the panel has the keyboard again and the terminal gets none of
// it; after Select, a phrase typed lands in the chosen folder's calendar.
TEST(CalendarWithTheDesktopsChooser, HoweverTheChooserEndsTheKeysGoToThePanel) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  if (!DesktopPortal::installed())
    GTEST_SKIP() << "xdg-desktop-portal and xdg-desktop-portal-gtk are not installed "
                    "(scripts/install-deps installs them)";
  ASSERT_FALSE(run("command -v xterm").empty()) << "xterm is not installed";
  WindowManager wm;
  XWindows x;
  ASSERT_TRUE(x.ok());
  tavlin_testing::TempDir dir;
  const fs::path home = dir.path() / "home", runtime = dir.path() / "run",
                 data = dir.path() / "data";
  const fs::path calendar = home / "calendars" / "personal";
  fs::create_directories(calendar);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(seed(data, "INSERT INTO settings VALUES ('accessory', 'calendar');"));
  ScopedEnv env[] = {{"HOME", home.c_str()},
                     {"XDG_CONFIG_HOME", (home / ".config").c_str()},
                     {"XDG_DATA_HOME", (home / ".local/share").c_str()},
                     {"XDG_CACHE_HOME", (home / ".cache").c_str()},
                     {"XDG_RUNTIME_DIR", runtime.c_str()},
                     // The chooser keeps no size or place of its own between tests, and
                     // starts no accessibility bus nor file system daemons.
                     {"GSETTINGS_BACKEND", "memory"},
                     {"NO_AT_BRIDGE", "1"},
                     {"GIO_USE_VFS", "local"},
                     {"LC_ALL", "C.UTF-8"},
                     {"TAVLIN_CALENDARS_DIR", ""},
                     {"TZ", "Europe/Oslo"}};
  tzset();
  DesktopPortal portal(runtime);
  ASSERT_TRUE(portal.updated());
  ASSERT_GE(portal.version(), 3u) << "the session bus started no portal with a folder chooser";

  // In raw mode, without echo: cat writes each byte the terminal is sent.
  const std::string typed = (dir.path() / "terminal.typed").string();
  Child terminal("xterm", "-geometry", "80x16+24+24", "-T", "terminal behind the panel", "-e", "sh",
                 "-c", ("stty raw -echo && exec cat > '" + typed + "'").c_str());
  const std::string terminal_id = wait_for_window("^terminal behind the panel$");
  ASSERT_FALSE(terminal_id.empty());
  ASSERT_TRUE(eventually([&] { return fs::exists(typed); }));
  run("timeout 10 xdotool windowactivate --sync " + terminal_id);

  Program tavlin(data, {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  const std::string panel_id = show_panel();
  ASSERT_FALSE(panel_id.empty()) << tavlin.err_text;
  const auto panel = static_cast<uint32_t>(std::stoul(panel_id));
  auto panel_has_the_keys = [&] {
    return eventually([&] { return x.input_focus() == panel && x.active_window() == panel; });
  };
  ASSERT_TRUE(panel_has_the_keys());

  // Enter on the access screen's button: the chooser, the GTK one, with the keyboard.
  auto open_chooser = [&]() -> uint32_t {
    key("Return");
    std::string id;
    if (!eventually([&] {
          id =
              run("xdotool search --onlyvisible --name '^Choose the calendars folder$' 2>/dev/null "
                  "| head -1");
          return !id.empty();
        }))
      return 0;
    EXPECT_NE(run("xprop -id " + id + " WM_CLASS").find("\"xdg-desktop-portal-gtk\""),
              std::string::npos);
    const auto chooser = static_cast<uint32_t>(std::stoul(id));
    // GTK focuses a window of its own inside the dialog: the window manager names the dialog.
    return eventually([&] { return x.active_window() == chooser; }) ? chooser : 0;
  };
  // The chooser's buttons lie at its bottom right: Select at the corner, Cancel beside it.
  auto click_button = [&](uint32_t chooser, int from_right) {
    const auto g = window_geometry(std::to_string(chooser));
    run("timeout 10 xdotool mousemove " + std::to_string(g.x + g.width - from_right) + " " +
        std::to_string(g.y + g.height - 45) + " click 1");
  };
  constexpr int kCancel = 141, kSelect = 51;

  for (const std::string ending : {"escape", "cancel"}) {
    SCOPED_TRACE(ending);
    const uint32_t chooser = open_chooser();
    ASSERT_NE(chooser, 0u) << tavlin.err_text;
    EXPECT_EQ(x.transient_for(chooser), panel);
    if (ending == "escape") {
      screenshot("opened");
      key("Escape");
    } else {
      click_button(chooser, kCancel);
    }
    ASSERT_TRUE(eventually([&] { return !x.viewable(chooser); }));
    EXPECT_TRUE(panel_has_the_keys()) << "focus on " << x.input_focus();
    EXPECT_TRUE(x.viewable(panel));
    screenshot("after-" + ending);
  }

  // Home (Alt+Home), the calendars folder (Down, once the list shows it: the row takes the
  // selection's colour), and Select.
  const uint32_t chooser = open_chooser();
  ASSERT_NE(chooser, 0u) << tavlin.err_text;
  constexpr uint32_t kSelected = 0x3584e4;  // Adwaita's selected row
  const int before = x.pixels_of(chooser, kSelected, 8);
  key("alt+Home");
  ASSERT_TRUE(eventually([&] {
    key("Down");
    return x.pixels_of(chooser, kSelected, 8) > before + 5000;
  }));
  click_button(chooser, kSelect);
  ASSERT_TRUE(eventually([&] { return !x.viewable(chooser); }));
  EXPECT_TRUE(eventually([&] {
    return stored_state(data, "calendar_folder") == (home / "calendars").string();
  })) << stored_state(data, "calendar_folder").value_or("(none)");
  EXPECT_TRUE(panel_has_the_keys()) << "focus on " << x.input_focus();
  type("lunsj i morgen 12");
  key("Return");
  EXPECT_TRUE(eventually([&] { return event_files(calendar).size() == 1; })) << tavlin.err_text;
  screenshot("after-select");

  EXPECT_EQ(tavlin_testing::read_file(typed), "");
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

}  // namespace
}  // namespace tavlin::testing
