// How Tavlin meets a Linux desktop, on a real X server with a window manager (run under
// xvfb-run): the hot key, a second start or "Tavlin --toggle", as the desktop's own shortcut
// settings run it, show and hide the running panel with the keyboard focus; another user's process
// gets nowhere; a Wayland session's environment still gives an X11 panel; the desktop's dark
// preference darkens the panel.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/tests/program.h"
#include "platform/x11/connection.h"
#include "platform/x11/startup.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"
#include "testing/x11_windows.h"

namespace {

using tavlin::testing::eventually;
using tavlin::testing::kHotkeyKeys;
using tavlin::testing::Program;
using tavlin::testing::run;
using tavlin::testing::seed;
using tavlin::testing::wait_for_window;
using tavlin::testing::WindowManager;
namespace x11 = tavlin_platform::x11;

// "IsViewable" or "IsUnMapped", as xwininfo reads the window's map state.
std::string map_state(const std::string& window) {
  return run("timeout 10 xwininfo -id " + window + " | sed -n 's/^ *Map State: //p'");
}
bool viewable(const std::string& window) { return map_state(window) == "IsViewable"; }
bool unmapped(const std::string& window) { return map_state(window) == "IsUnMapped"; }
bool active(const std::string& window) {
  return run("timeout 10 xdotool getactivewindow") == window;
}

// A second start with the same data folder: its exit status, with nothing on standard error.
int second_start(const std::filesystem::path& data, std::vector<std::string> words,
                 const std::vector<Program::EnvChange>& env = {}) {
  Program second(data, std::move(words), "xcb", env);
  int status = second.wait_exit();
  EXPECT_EQ(second.err_text, "");
  return status;
}

// The startup messages broadcast on the root window, as a launcher listens for them.
class StartupWatch {
 public:
  StartupWatch() : conn_(x11::Connection::open()) {
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn_->get(), conn_->root(), XCB_CW_EVENT_MASK, &mask);
    conn_->sync();
  }
  x11::Connection& conn() { return *conn_; }

  // The next whole message within 10 s; empty when none came.
  std::string next_message() {
    const xcb_atom_t begin = conn_->atom("_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = conn_->atom("_NET_STARTUP_INFO");
    std::string message;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      xcb_generic_event_t* e = conn_->wait_for_event(std::chrono::milliseconds(200));
      if (!e) continue;
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type == begin) message.clear();
        if (m->type == begin || m->type == more)
          message.append(reinterpret_cast<const char*>(m->data.data8), 20);
      }
      std::free(e);
      if (size_t end = message.find('\0'); end != std::string::npos) return message.substr(0, end);
    }
    return "";
  }

 private:
  std::unique_ptr<x11::Connection> conn_;
};

// The time of the user's latest action that the panel tells the window manager.
uint32_t user_time(x11::Connection& conn, const std::string& window) {
  uint32_t id = static_cast<uint32_t>(std::stoul(window));
  uint32_t holder = conn.window_property(id, "_NET_WM_USER_TIME_WINDOW").value_or(id);
  return conn.cardinal(holder, "_NET_WM_USER_TIME").value_or(0);
}

TEST(TavlinOnX11, ASecondStartTogglesOrShowsTheRunningPanelWithTheFocus) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir.path());
  // With nothing running yet, "--toggle" starts Tavlin with the panel shown.
  Program tavlin(dir.path(), {"--toggle"}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  std::string panel = wait_for_window("^Tavlin$");
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;
  EXPECT_TRUE(eventually([&] { return active(panel); }));

  EXPECT_EQ(second_start(dir.path(), {"--toggle"}), 0);
  EXPECT_TRUE(eventually([&] { return unmapped(panel); })) << map_state(panel);
  EXPECT_EQ(second_start(dir.path(), {"--toggle"}), 0);
  EXPECT_TRUE(eventually([&] { return viewable(panel) && active(panel); })) << map_state(panel);

  // A plain second start shows a hidden panel, and leaves a shown one shown.
  run("timeout 10 xdotool key Escape");
  EXPECT_TRUE(eventually([&] { return unmapped(panel); }));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(second_start(dir.path(), {}), 0);
    EXPECT_TRUE(eventually([&] { return viewable(panel) && active(panel); })) << round;
  }

  // A launcher's startup id: the panel is shown with the launcher's time, and the
  // launcher's feedback ends. A time ahead of the server's clock is not taken: the server
  // would ignore every copy until its clock got there.
  StartupWatch launcher;
  const uint32_t now = x11::server_time(launcher.conn());
  for (uint32_t launch_time : {now, now + 10u * 24 * 60 * 60 * 1000}) {
    SCOPED_TRACE(launch_time - now);
    EXPECT_EQ(second_start(dir.path(), {"--toggle"}), 0);
    EXPECT_TRUE(eventually([&] { return unmapped(panel); }));
    const std::string id = "launcher/Tavlin/4242-0-xvfb_TIME" + std::to_string(launch_time);
    EXPECT_EQ(second_start(dir.path(), {"--toggle"}, {{"DESKTOP_STARTUP_ID", id}}), 0);
    EXPECT_EQ(launcher.next_message(), "remove: ID=" + id);
    EXPECT_TRUE(eventually([&] { return viewable(panel) && active(panel); })) << map_state(panel);
    EXPECT_TRUE(eventually([&] { return user_time(launcher.conn(), panel) >= now; }))
        << user_time(launcher.conn(), panel) << " < " << now;
    EXPECT_LE(user_time(launcher.conn(), panel), x11::server_time(launcher.conn()));
  }
  if (const char* shot = std::getenv("TAVLIN_SCREENSHOT"))
    run(std::string("import -window root ") + shot);

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "tavlin.socket")));
}

// "--help" and "--version" print and end: the running panel is not asked for, so the next
// "--toggle" is what shows it.
TEST(TavlinOnX11, HelpAndVersionLeaveTheRunningPanelHidden) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir.path());
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  for (const char* word : {"--version", "--help"}) {
    SCOPED_TRACE(word);
    Program printing(dir.path(), {word}, "xcb");
    EXPECT_EQ(printing.wait_exit(), 0);
    EXPECT_EQ(printing.err_text, "");
    if (std::string_view(word) == "--version") {
      EXPECT_EQ(printing.out_text, "Tavlin " TAVLIN_VERSION "\n");
    }
    EXPECT_EQ(second_start(dir.path(), {"--toggle"}), 0);
    std::string panel = wait_for_window("^Tavlin$");
    ASSERT_FALSE(panel.empty()) << "a toggle after " << word << " hid the panel";
    EXPECT_TRUE(eventually([&] { return viewable(panel); }));
    EXPECT_EQ(second_start(dir.path(), {"--toggle"}), 0);
    EXPECT_TRUE(eventually([&] { return unmapped(panel); }));
  }
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// One request on a connection of its own, as a second start makes it; true once answered.
bool toggle_request(const std::filesystem::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, "toggle\n", 7, MSG_NOSIGNAL) == 7) {
    char buffer[8];
    pollfd p{fd, POLLIN, 0};
    while (answer.size() < 3 && ::poll(&p, 1, 20000) == 1) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, size_t(n));
    }
  }
  ::close(fd);
  return answer == "ok\n";
}

// A thousand toggles at once, as a shortcut held down or a script run amok sends them: every
// one is answered, and once the last is, the panel is where an even number of toggles
// leaves it and stays there; nothing is left queued to flip it on, nor to hold up the quit.
TEST(TavlinOnX11, ABurstOfToggleRequestsLeavesThePanelSettledWhenAnswered) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir.path());
  Program tavlin(dir.path(), {"--toggle"}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  std::string panel = wait_for_window("^Tavlin$");
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;
  EXPECT_EQ(second_start(dir.path(), {"--toggle"}), 0);
  ASSERT_TRUE(eventually([&] { return unmapped(panel); }));

  // The panel's own map changes, in the order the server makes them.
  auto watch = x11::Connection::open();
  ASSERT_TRUE(watch);
  const auto panel_id = static_cast<xcb_window_t>(std::stoul(panel));
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(watch->get(), panel_id, XCB_CW_EVENT_MASK, &mask);
  watch->sync();

  constexpr int kSenders = 50, kEach = 20;
  std::atomic<int> answered = 0;
  std::vector<std::thread> senders;
  for (int i = 0; i < kSenders; ++i)
    senders.emplace_back([&] {
      for (int j = 0; j < kEach; ++j) answered += toggle_request(dir / "tavlin.socket") ? 1 : 0;
    });
  for (auto& t : senders) t.join();
  EXPECT_EQ(answered, kSenders * kEach);

  // Every change the server makes after this request is one the panel made after the last
  // answer. Only the last change's own can still be on its way.
  const uint16_t answered_at = xcb_get_input_focus(watch->get()).sequence;
  watch->sync();
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit_within(std::chrono::seconds(60)), 0) << tavlin.err_text;
  int later = 0;
  bool destroyed = false;
  while (!destroyed) {
    xcb_generic_event_t* e = watch->wait_for_event(std::chrono::seconds(20));
    if (!e) break;
    const uint8_t type = e->response_type & 0x7f;
    const bool after = uint16_t(e->sequence - answered_at) < 0x8000;
    if (after && (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY)) ++later;
    destroyed = type == XCB_DESTROY_NOTIFY;
    std::free(e);
  }
  EXPECT_TRUE(destroyed);
  EXPECT_LE(later, 1) << "the panel still changed " << later << " times after every request was "
                      << "answered";
}

// The hot key's press reaches only Tavlin's grab, not the toolkit; the panel must still be
// shown with a time no older than the press, or a window manager that prevents focus
// stealing keeps the keyboard elsewhere.
TEST(TavlinOnX11, TheHotKeyShowsThePanelWithThePressTime) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir.path());
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  auto conn = x11::Connection::open();
  ASSERT_TRUE(conn);
  for (int round = 0; round < 2; ++round) {
    // Later than every event the toolkit has seen, so only the press can bring it this far.
    const uint32_t before = x11::server_time(*conn);
    run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
    std::string panel = wait_for_window("^Tavlin$");
    ASSERT_FALSE(panel.empty()) << tavlin.err_text;
    EXPECT_TRUE(eventually([&] { return viewable(panel) && active(panel); })) << round;
    EXPECT_GE(user_time(*conn, panel), before) << round;
    run("timeout 10 xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return unmapped(panel); })) << round;
  }
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

TEST(TavlinOnX11, AnotherUsersProcessCannotReachThePanel) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  if (::geteuid() != 0 || !::getpwnam("nobody") || !::getgrnam("nogroup") ||
      !tavlin_testing::find_program("setpriv"))
    GTEST_SKIP() << "needs root, the user nobody and setpriv to start a process of another user";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  auto data = dir / "data";
  seed(data);
  Program tavlin(data, {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
  std::string panel = wait_for_window("^Tavlin$");
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;
  // Mapped is not yet focused: Escape goes to the window that has the keyboard.
  ASSERT_TRUE(eventually([&] { return active(panel); }));
  run("timeout 10 xdotool key Escape");
  ASSERT_TRUE(eventually([&] { return unmapped(panel); }));

  // "Tavlin --toggle" of another user, with the same data folder.
  ::chmod(dir.path().c_str(), 0755);
  std::string status = run(
      "setpriv --reuid=nobody --regid=nogroup --clear-groups env TAVLIN_DATA_DIR=" + data.string() +
      " QT_QPA_PLATFORM=xcb " + TAVLIN_PROGRAM + " --toggle >/dev/null 2>&1; echo $?");
  EXPECT_EQ(status, "1");

  // Even through a link that lets everyone reach the socket, the instance reads nothing
  // from another user.
  auto open_dir = std::filesystem::path(dir / "open");
  std::filesystem::create_directory(open_dir);
  ::chmod(open_dir.c_str(), 0755);
  auto link = open_dir / "tavlin.socket";
  ASSERT_EQ(::link((data / "tavlin.socket").c_str(), link.c_str()), 0);
  ASSERT_EQ(::chmod(link.c_str(), 0666), 0);
  pid_t child = fork();
  if (child == 0) {
    if (!tavlin_testing::become_nobody()) _exit(100);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, link.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(101);
    // The instance may close before the request is written: a refusal as well.
    ssize_t sent = ::send(fd, "toggle\n", 7, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) _exit(0);
    if (sent != 7) _exit(102);
    char answer[8];
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) _exit(103);
    // Closed without an answer (and unread, so perhaps reset): 0.
    ssize_t n = ::recv(fd, answer, sizeof answer, 0);
    _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);
  }
  int child_status = 0;
  waitpid(child, &child_status, 0);
  EXPECT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0) << child_status;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(unmapped(panel)) << map_state(panel);

  // The owner still gets through.
  ::chmod(link.c_str(), 0600);
  EXPECT_EQ(second_start(data, {"--toggle"}), 0);
  EXPECT_TRUE(eventually([&] { return viewable(panel); }));
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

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

// The command the note on standard error gives for the desktop's keyboard settings.
std::string command_to_bind(const std::string& err) {
  const std::string before = "bind \"", after = "\" to a key in the desktop's keyboard shortcuts";
  const size_t start = err.find(before);
  const size_t end = err.find(after);
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  return err.substr(start + before.size(), end - start - before.size());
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
    std::string out = run("dbus-daemon --session --fork --print-address=1 --print-pid=1");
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

// Where the session bus offers the portal's global shortcuts, the desktop owns the key: the
// bind carries the setting as the preferred trigger, the X grab is let go (one press never
// toggles twice), and each press the desktop reports shows the panel with the focus, and
// hides it again. Without a tray the first start shows nothing: the key opens the panel.
TEST(TavlinOnX11, TheDesktopsGlobalShortcutTogglesThePanelWithTheFocus) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  SessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  ShortcutsPortal portal(bus.address(), "--answer Ctrl+Alt+J");
  ASSERT_TRUE(portal.on_bus());
  tavlin_testing::TempDir dir;
  seed(dir / "data");
  auto env = wayland_session(dir / "runtime");
  env.push_back({"DBUS_SESSION_BUS_ADDRESS", bus.address()});
  Program tavlin(dir / "data", {}, nullptr, env);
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
