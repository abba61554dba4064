// How Tavlin meets a Wayland desktop, on a real X server with a window manager (run under
// xvfb-run) in a Wayland session's environment: the panel is still an X11 window; the
// desktop's global shortcut comes through its portal (the stand-in fake_shortcuts_portal on
// a session bus of the test's own), also when the portal answers late or its dialog fails;
// and without one, the command to bind in the desktop's keyboard settings reaches this
// instance. The desktop's dark preference, from its portal, darkens the panel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/tests/panel_window.h"
#include "app/shell/tests/program.h"
#include "platform/x11/connection.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"
#include "testing/x11_windows.h"

namespace {

using tavlin::testing::active;
using tavlin::testing::command_to_bind;
using tavlin::testing::eventually;
using tavlin::testing::kHotkeyKeys;
using tavlin::testing::map_state;
using tavlin::testing::Program;
using tavlin::testing::run;
using tavlin::testing::seed;
using tavlin::testing::unmapped;
using tavlin::testing::viewable;
using tavlin::testing::wait_for_window;
using tavlin::testing::WindowManager;
using tavlin_testing::count_of;
namespace x11 = tavlin_platform::x11;

// The environment of a Wayland session, as GNOME and KDE start programs: WAYLAND_DISPLAY
// and DISPLAY both set (no compositor answers this WAYLAND_DISPLAY: had Qt tried its
// Wayland plugin, it would say so), and the program's folder on PATH.
std::vector<Program::EnvChange> wayland_session(const std::filesystem::path& runtime) {
  std::filesystem::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  const char* path = std::getenv("PATH");
  return {{"WAYLAND_DISPLAY", "wayland-tavlin-test"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", "KDE"},
          {"XDG_SESSION_DESKTOP", std::nullopt},
          {"XDG_RUNTIME_DIR", runtime.string()},
          {"PATH", std::filesystem::path(TAVLIN_PROGRAM).parent_path().string() + ":" +
                       (path ? path : "/usr/bin:/bin")}};
}

// No tray host under Xvfb, and no portal on the session bus: the X grab reaches Tavlin only
// over X11 windows, so nothing but the program could bring the panel, and the first start
// shows it, with the focus. The toolkit still runs on X11.
TEST(TavlinOnX11, InAWaylandSessionWithoutTrayOrPortalTheFirstStartShowsThePanel) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir / "data");
  Program tavlin(dir / "data", {}, nullptr, wayland_session(dir / "runtime"));
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  std::string panel = wait_for_window("^Tavlin$");
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;
  EXPECT_TRUE(eventually([&] { return viewable(panel) && active(panel); }));
  ASSERT_TRUE(tavlin.wait_for_err("so the panel is shown now\n")) << tavlin.err_text;
  const std::string note =
      "tavlin: this desktop offers Tavlin no global shortcut, and the hot key reaches Tavlin "
      "only while an X11 window has focus; to open the panel from anywhere, bind \"env "
      "TAVLIN_DATA_DIR=" +
      (dir / "data").string() + " Tavlin --toggle\" to a key in the desktop's keyboard shortcuts\n";
  EXPECT_NE(tavlin.err_text.find(note), std::string::npos) << tavlin.err_text;
  EXPECT_NE(tavlin.err_text.find("tavlin: neither a tray nor a global hot key is available, so "
                                 "the panel is shown now\n"),
            std::string::npos);
  EXPECT_EQ(tavlin.err_text.find("wl_display"), std::string::npos) << tavlin.err_text;
  EXPECT_EQ(tavlin.err_text.find("qt.qpa"), std::string::npos) << tavlin.err_text;

  // Over an X11 window, the panel itself, the grab still hides it.
  run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
  EXPECT_TRUE(eventually([&] { return unmapped(panel); })) << map_state(panel);
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// Runs `command` as the desktop's keyboard settings run it: through `sh -c`, from another
// working folder, with the session's PATH and no TAVLIN_DATA_DIR; its exit status, or -1
// when it has not ended within 30 s.
int run_as_the_desktop(const std::string& command, const std::string& path,
                       const std::filesystem::path& home) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("TAVLIN_DATA_DIR");
    if (::chdir("/") != 0) ::_exit(126);
    ::execlp("timeout", "timeout", "30", "/bin/sh", "-c", command.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) != 124 ? WEXITSTATUS(status) : -1;
}

// With TAVLIN_DATA_DIR set, the command the desktop's keyboard settings are to run names
// that folder, quoted for the shell whatever its name holds, and so toggles this instance
// rather than starting another on the default folder. Standard error and the Hotkey row's
// copy give the same command.
TEST(TavlinOnX11, TheCommandToBindTogglesTheInstanceOfThisDataFolder) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  const std::filesystem::path data = dir / "Ada's $HOME \\ \"d\xc3\xa5ta\"";
  seed(data);
  const auto env = wayland_session(dir / "runtime");
  Program tavlin(data, {}, nullptr, env);
  ASSERT_TRUE(tavlin.wait_for_err("so the panel is shown now\n")) << tavlin.err_text;
  const std::string panel = wait_for_window("^Tavlin$");
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;
  ASSERT_TRUE(eventually([&] { return viewable(panel); })) << map_state(panel);

  const std::string command = command_to_bind(tavlin.err_text);
  EXPECT_TRUE(command.starts_with("env TAVLIN_DATA_DIR='")) << command;
  EXPECT_TRUE(command.ends_with("' Tavlin --toggle")) << command;
  // Enter on the Settings page's Hotkey row copies the same command.
  ASSERT_TRUE(eventually([&] { return active(panel); }));
  run("timeout 10 xdotool key ctrl+comma");
  run("timeout 10 xdotool key Return");
  EXPECT_TRUE(eventually([&] {
    return run("timeout 10 xclip -o -selection clipboard 2>/dev/null") == command;
  })) << run("timeout 10 xclip -o -selection clipboard");
  std::string path;
  for (const auto& [name, value] : env)
    if (name == "PATH") path = *value;
  // A home of its own: a start on the default data folder would make its database there.
  const auto home = dir / "home";
  std::filesystem::create_directory(home);
  EXPECT_EQ(run_as_the_desktop(command, path, home), 0);
  EXPECT_TRUE(eventually([&] { return unmapped(panel); })) << map_state(panel);
  EXPECT_EQ(run_as_the_desktop(command, path, home), 0);
  EXPECT_TRUE(eventually([&] { return viewable(panel); })) << map_state(panel);
  EXPECT_FALSE(std::filesystem::exists(home / ".local/share/tavlin"));

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// A session bus of the test's own (xvfb-run gives none), ended with the test.
class SessionBus {
 public:
  SessionBus() {
    std::string out = run("dbus-daemon --config-file=" TAVLIN_TEST_BUS_CONFIG
                          " --fork --print-address=1 --print-pid=1");
    const size_t line = out.find('\n');
    if (line == std::string::npos) return;
    address_ = out.substr(0, line);
    pid_ = std::atoi(out.c_str() + line + 1);
  }
  ~SessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = 0;
};

// The stand-in portal (fake_shortcuts_portal) on `bus`, until the end of the scope.
class ShortcutsPortal {
 public:
  ShortcutsPortal(const std::string& bus, const std::string& args) : bus_(bus) {
    pid_ = run("DBUS_SESSION_BUS_ADDRESS='" + bus + "' " FAKE_SHORTCUTS_PORTAL " " + args +
               " >/dev/null 2>&1 & echo $!");
  }
  ~ShortcutsPortal() { run("kill " + pid_); }
  bool on_bus() {
    return eventually([&] {
      return call("org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.portal.Desktop", "/",
                  "org.freedesktop.DBus")
                 .find("boolean true") != std::string::npos;
    });
  }
  // The desktop's side, over the stand-in's control interface.
  std::string control(const std::string& method, const std::string& arg = "") {
    return call("org.tavlin.test.FakeShortcuts." + method, arg);
  }

 private:
  std::string call(const std::string& method, const std::string& arg,
                   const std::string& path = "/org/freedesktop/portal/desktop",
                   const std::string& dest = "org.freedesktop.portal.Desktop") {
    return run("dbus-send --bus='" + bus_ + "' --print-reply --dest=" + dest + " " + path + " " +
               method + " " + arg + " 2>/dev/null");
  }
  std::string bus_;
  std::string pid_;
};

// Whether another client could grab the key, that is, Tavlin does not hold it.
bool key_free(uint16_t modifiers, uint8_t keycode) {
  auto other = x11::Connection::open();
  auto cookie = xcb_grab_key_checked(other->get(), 0, other->root(), modifiers, keycode,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  xcb_generic_error_t* e = xcb_request_check(other->get(), cookie);
  std::free(e);
  return e == nullptr;
}

// Tavlin started in a Wayland session's environment whose session bus has the stand-in
// portal, until the end of the scope.
struct WithPortal {
  SessionBus bus;
  std::optional<ShortcutsPortal> portal;
  tavlin_testing::TempDir dir;
  std::optional<Program> tavlin;

  // Starts the stand-in with `portal_args`, then Tavlin on a data folder of its own; false
  // when the stand-in did not come up.
  bool start(const std::string& portal_args) {
    if (bus.address().empty()) return false;
    portal.emplace(bus.address(), portal_args);
    if (!portal->on_bus()) return false;
    seed(dir / "data");
    auto env = wayland_session(dir / "runtime");
    env.push_back({"DBUS_SESSION_BUS_ADDRESS", bus.address()});
    tavlin.emplace(dir / "data", std::vector<std::string>{}, nullptr, env);
    return true;
  }
};

// Where the session bus offers the portal's global shortcuts, the desktop owns the key: the
// bind carries the setting as the preferred trigger, the X grab is let go (one press never
// toggles twice), and each press the desktop reports shows the panel with the focus, and
// hides it again. Without a tray the first start shows nothing: the key opens the panel.
TEST(TavlinOnX11, TheDesktopsGlobalShortcutTogglesThePanelWithTheFocus) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  WithPortal with;
  ASSERT_TRUE(with.start("--answer Ctrl+Alt+J"));
  ShortcutsPortal& portal = *with.portal;
  Program& tavlin = *with.tavlin;
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  EXPECT_TRUE(eventually([&] {
    return portal.control("Log").find(
               "bind toggle-panel CTRL+ALT+j (Show and hide the Tavlin "
               "panel)") != std::string::npos;
  })) << portal.control("Log");
  EXPECT_NE(portal.control("Log").find("register tavlin"), std::string::npos);
  // ctrl+alt+j: Control, Mod1 (Alt) and the J key (evdev 36).
  EXPECT_TRUE(eventually([] { return key_free(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, 36 + 8); }));

  portal.control("Press", "string:desktop-token-1");
  std::string panel = wait_for_window("^Tavlin$");
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;
  EXPECT_TRUE(eventually([&] { return viewable(panel) && active(panel); })) << map_state(panel);
  // The desktop's activation token is the panel's startup id.
  auto conn = x11::Connection::open();
  EXPECT_EQ(conn->text(static_cast<uint32_t>(std::stoul(panel)), "_NET_STARTUP_ID"),
            "desktop-token-1");
  portal.control("Press", "string:");
  EXPECT_TRUE(eventually([&] { return unmapped(panel); })) << map_state(panel);
  portal.control("Press", "string:");
  EXPECT_TRUE(eventually([&] { return viewable(panel) && active(panel); })) << map_state(panel);
  EXPECT_EQ(tavlin.err_text.find("neither a tray"), std::string::npos) << tavlin.err_text;

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// A portal that does not answer the session or the bind leaves a start without a tray as
// one without a portal, after a short wait: the panel is shown, the grab serves X11 windows,
// and standard error says so once. The desktop's answer, when it comes at last, takes over:
// the grab is let go, the panel is not shown again, and each press toggles it once.
TEST(TavlinOnX11, APortalThatDoesNotAnswerCountsAsNoneUntilItDoes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  for (const char* held : {"create", "bind"}) {
    SCOPED_TRACE(held);
    WithPortal with;
    ASSERT_TRUE(with.start(std::string("--answer Ctrl+Alt+J --hold ") + held));
    ShortcutsPortal& portal = *with.portal;
    Program& tavlin = *with.tavlin;
    ASSERT_TRUE(tavlin.wait_for_err("so the panel is shown now\n")) << tavlin.err_text;
    const std::string panel = wait_for_window("^Tavlin$");
    ASSERT_FALSE(panel.empty()) << tavlin.err_text;
    EXPECT_TRUE(eventually([&] { return viewable(panel) && active(panel); })) << map_state(panel);
    EXPECT_EQ(count_of(tavlin.err_text,
                       "tavlin: the desktop's portal has not answered Tavlin's "
                       "request for a global shortcut"),
              1u)
        << tavlin.err_text;
    // Over an X11 window, the panel itself, the grab hides it.
    run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
    EXPECT_TRUE(eventually([&] { return unmapped(panel); })) << map_state(panel);

    portal.control("Release");
    ASSERT_TRUE(
        tavlin.wait_for_err("answered after all: its global shortcut Ctrl+Alt+J now "
                            "shows and hides the panel\n"))
        << tavlin.err_text;
    EXPECT_TRUE(eventually([] { return key_free(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, 36 + 8); }));
    portal.control("Press", "string:");
    EXPECT_TRUE(eventually([&] { return viewable(panel); })) << map_state(panel);
    portal.control("Press", "string:");
    EXPECT_TRUE(eventually([&] { return unmapped(panel); })) << map_state(panel);
    kill(tavlin.pid, SIGTERM);
    EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
    // Said once each, and the panel shown by the start alone.
    EXPECT_EQ(count_of(tavlin.err_text, "has not answered"), 1u) << tavlin.err_text;
    EXPECT_EQ(count_of(tavlin.err_text, "neither a tray nor a global hot key"), 1u);
  }
}

// A portal that leaves the session (a crash, an upgrade) and comes back: meanwhile the grab
// serves X11 windows again; the new portal is asked to bind the shortcut, the grab is let go
// once it has, and its presses toggle the panel. Standard error says each change; neither
// shows the panel.
TEST(TavlinOnX11, APortalThatComesBackBindsTheShortcutAgain) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  WithPortal with;
  ASSERT_TRUE(with.start("--answer Ctrl+Alt+J"));
  Program& tavlin = *with.tavlin;
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  auto bound = [&] {
    return eventually([&] {
      return with.portal->control("Log").find("bind toggle-panel CTRL+ALT+j") != std::string::npos;
    });
  };
  ASSERT_TRUE(bound()) << with.portal->control("Log");
  // ctrl+alt+j: Control, Mod1 (Alt) and the J key (evdev 36).
  auto grabbed = [] { return !key_free(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, 36 + 8); };
  EXPECT_TRUE(eventually([&] { return !grabbed(); }));
  with.portal->control("Press", "string:");
  const std::string panel = wait_for_window("^Tavlin$");
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;
  EXPECT_TRUE(eventually([&] { return viewable(panel); })) << map_state(panel);
  with.portal->control("Press", "string:");
  EXPECT_TRUE(eventually([&] { return unmapped(panel); })) << map_state(panel);

  with.portal.reset();
  ASSERT_TRUE(tavlin.wait_for_err(
      "tavlin: the desktop's portal left the session, and Tavlin's global shortcut with it"))
      << tavlin.err_text;
  // The grab serves X11 windows again: shown by the command for the desktop's keyboard
  // settings (answered once the panel is shown, so after the grab), the panel hides on the
  // hot key. (A test client's grab could take the key from Tavlin's.)
  auto env = wayland_session(with.dir / "runtime");
  env.push_back({"DBUS_SESSION_BUS_ADDRESS", with.bus.address()});
  Program second(with.dir / "data", {"--toggle"}, "xcb", env);
  EXPECT_EQ(second.wait_exit_within(std::chrono::seconds(30)), 0) << second.err_text;
  EXPECT_TRUE(eventually([&] { return viewable(panel) && active(panel); })) << map_state(panel);
  run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
  EXPECT_TRUE(eventually([&] { return unmapped(panel); })) << map_state(panel);

  with.portal.emplace(with.bus.address(), "--answer Ctrl+Alt+J");
  ASSERT_TRUE(with.portal->on_bus());
  EXPECT_TRUE(bound()) << with.portal->control("Log");
  ASSERT_TRUE(
      tavlin.wait_for_err("tavlin: the desktop's portal is back: its global shortcut "
                          "Ctrl+Alt+J now shows and hides the panel\n"))
      << tavlin.err_text;
  EXPECT_TRUE(eventually([&] { return !grabbed(); }));
  EXPECT_TRUE(unmapped(panel)) << map_state(panel);
  with.portal->control("Press", "string:desktop-token-2");
  EXPECT_TRUE(eventually([&] { return viewable(panel) && active(panel); })) << map_state(panel);
  with.portal->control("Press", "string:");
  EXPECT_TRUE(eventually([&] { return unmapped(panel); })) << map_state(panel);
  EXPECT_EQ(tavlin.err_text.find("neither a tray"), std::string::npos) << tavlin.err_text;
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// A window's maps and unmaps, as the X server reports them.
class MapWatch {
 public:
  explicit MapWatch(const std::string& window)
      : conn_(x11::Connection::open()), window_(static_cast<uint32_t>(std::stoul(window))) {
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_->get(), window_, XCB_CW_EVENT_MASK, &mask);
    conn_->sync();
  }
  // The window's next map (or unmap) within 20 s.
  bool next(uint8_t type) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      xcb_generic_event_t* e = conn_->wait_for_event(std::chrono::milliseconds(200));
      if (!e) continue;
      const uint8_t kind = e->response_type & 0x7f;
      const uint32_t window =
          kind == XCB_MAP_NOTIFY     ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window
          : kind == XCB_UNMAP_NOTIFY ? reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window
                                     : 0;
      std::free(e);
      if (kind == type && window == window_) return true;
    }
    return false;
  }

 private:
  std::unique_ptr<x11::Connection> conn_;
  uint32_t window_;
};

// Enter on the Hotkey row hides the panel for the desktop's own dialog; when that does not
// open (the portal's error, or no answer), the panel comes back on the Settings page, and
// Enter there records a key, which the desktop is asked to bind.
TEST(TavlinOnX11, WhenTheDesktopsDialogDoesNotOpenThePanelComesBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  for (const char* failure : {"error", "silent"}) {
    SCOPED_TRACE(failure);
    WithPortal with;
    ASSERT_TRUE(with.start(std::string("--answer Ctrl+Alt+J --configure ") + failure));
    ShortcutsPortal& portal = *with.portal;
    Program& tavlin = *with.tavlin;
    ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
    ASSERT_TRUE(eventually(
        [&] { return portal.control("Log").find("bind toggle-panel") != std::string::npos; }));
    portal.control("Press", "string:");
    const std::string panel = wait_for_window("^Tavlin$");
    ASSERT_FALSE(panel.empty()) << tavlin.err_text;
    ASSERT_TRUE(eventually([&] { return viewable(panel) && active(panel); })) << map_state(panel);
    run("timeout 10 xdotool key ctrl+comma");
    MapWatch maps(panel);
    run("timeout 10 xdotool key Return");
    ASSERT_TRUE(tavlin.wait_for_err("tavlin: the desktop's shortcut settings did not open: "))
        << tavlin.err_text;
    EXPECT_NE(portal.control("Log").find("configure x11:"), std::string::npos);
    // Hidden for the dialog, then back with the focus.
    EXPECT_TRUE(maps.next(XCB_UNMAP_NOTIFY));
    EXPECT_TRUE(maps.next(XCB_MAP_NOTIFY));
    EXPECT_TRUE(eventually([&] { return viewable(panel) && active(panel); })) << map_state(panel);
    if (const char* shot = std::getenv("TAVLIN_SCREENSHOT"))
      run(std::string("import -window root '") + shot + "-" + failure + ".png'");
    run("timeout 10 xdotool windowactivate --sync " + panel);
    run("timeout 10 xdotool key Return");
    // Recording: the desktop's session is closed meanwhile.
    EXPECT_TRUE(eventually([&] { return count_of(portal.control("Log"), "\"close\"") == 1; }))
        << portal.control("Log");
    run("timeout 10 xdotool key ctrl+alt+k");
    EXPECT_TRUE(eventually([&] {
      return portal.control("Log").find("bind toggle-panel CTRL+ALT+k") != std::string::npos;
    })) << portal.control("Log")
        << tavlin.err_text;
    EXPECT_EQ(count_of(portal.control("Log"), "configure x11:"), 1u);
    kill(tavlin.pid, SIGTERM);
    EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
  }
}

TEST(TavlinOnX11, TheDesktopsColourSchemeIsThePanels) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  // The panel's background in the dark and in the light theme.
  struct Case {
    const char* portal_scheme;  // 1 prefers dark, 2 prefers light
    uint32_t background;
  } cases[] = {{"1", 0x212121}, {"2", 0xf5f5f5}};
  for (const auto& c : cases) {
    SessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    const std::string pid =
        run("DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "' " FAKE_PORTAL " " + c.portal_scheme +
            " >/dev/null 2>&1 & echo $!");
    ASSERT_TRUE(eventually([&] {
      return run("dbus-send --bus='" + bus.address() +
                 "' --print-reply --dest=org.freedesktop.DBus / "
                 "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop "
                 "2>/dev/null")
                 .find("boolean true") != std::string::npos;
    })) << c.portal_scheme;

    tavlin_testing::TempDir dir;
    seed(dir / "data");
    Program tavlin(dir / "data", {"--toggle"}, "xcb",
                   {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
    // The bus is connected beside the start, never by a thread Qt would take for its main one.
    EXPECT_EQ(tavlin.err_text.find("not created in the main() thread"), std::string::npos)
        << tavlin.err_text;
    const std::string panel = wait_for_window("^Tavlin$");
    ASSERT_FALSE(panel.empty()) << tavlin.err_text;
    tavlin::testing::XWindows x;
    const uint32_t id = static_cast<uint32_t>(std::stoul(panel));
    // Most of the 720 × 480 panel is background.
    EXPECT_TRUE(eventually([&] { return x.pixels_of(id, c.background, 4) > 720 * 480 / 2; }))
        << c.portal_scheme << " " << x.pixels_of(id, c.background, 4);
    kill(tavlin.pid, SIGTERM);
    EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
    run("kill " + pid);
  }
}

}  // namespace
