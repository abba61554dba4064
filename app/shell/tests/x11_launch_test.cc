// How Tavlin meets a Linux desktop, on a real X server with a window manager (run under
// xvfb-run): the hot key, a second start or "Tavlin --toggle", as the desktop's own shortcut
// settings run it, show and hide the running panel with the keyboard focus; another user's process
// gets nowhere. A Wayland session's environment, and the desktop's services through its
// portal, are x11_wayland_session_test.cc's.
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

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/launch/process_identity.h"
#include "app/shell/tests/panel_window.h"
#include "app/shell/tests/program.h"
#include "base/descriptor.h"
#include "base/files.h"
#include "platform/x11/connection.h"
#include "platform/x11/startup.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

using tavlin::testing::active;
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
namespace x11 = tavlin_platform::x11;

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

// A process of this user listens at the socket's path, takes every connection and never
// answers; no Tavlin runs. Starts at once: one becomes the instance, and every other one
// reaches it, also while the instance is held up (stopped by its process id) before it
// listens; none blames it for the stand-in's silence. Each launcher's request is carried
// out once: its feedback ends once.
TEST(TavlinOnX11, StartsBesideASilentListenerReachTheNewInstanceOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir.path());
  const auto socket = dir / "tavlin.socket";
  tavlin_base::Descriptor stand_in(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  ASSERT_EQ(::bind(stand_in.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(stand_in.get(), 64), 0);
  std::atomic<int> connections = 0;
  std::thread silent([fd = stand_in.get(), &connections] {
    // Holds every connection open, unanswered, until the socket is shut down.
    std::vector<std::unique_ptr<tavlin_base::Descriptor>> held;
    for (int accepted; (accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      held.push_back(std::make_unique<tavlin_base::Descriptor>(accepted));
      ++connections;
    }
  });

  StartupWatch launcher;
  const std::string time = "_TIME" + std::to_string(x11::server_time(launcher.conn()));
  std::vector<std::unique_ptr<Program>> starts;
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) {
    ids.push_back("silent-listener-" + std::to_string(i) + time);
    starts.push_back(std::make_unique<Program>(
        dir.path(), std::vector<std::string>{"--toggle"}, "xcb",
        std::vector<Program::EnvChange>{{"DESKTOP_STARTUP_ID", ids.back()}}));
  }
  // The one that takes the lock names itself there: held up before it listens, while the
  // others keep finding the stand-in at the socket's path.
  std::optional<tavlin::ProcessId> holder;
  ASSERT_TRUE(eventually([&] {
    auto record = tavlin_base::read_file(dir / "tavlin.lock", 64);
    if (record && record->ends_with('\n')) record->pop_back();
    holder = record ? tavlin::parse_process_id(*record) : std::nullopt;
    return holder.has_value();
  }));
  auto instance = std::find_if(starts.begin(), starts.end(),
                               [&](const auto& start) { return start->pid == holder->pid; });
  ASSERT_NE(instance, starts.end());
  ASSERT_EQ(::kill(holder->pid, SIGSTOP), 0);
  const int before = connections;
  EXPECT_TRUE(eventually([&] { return connections >= before + 5; }));
  ASSERT_EQ(::kill(holder->pid, SIGCONT), 0);

  ASSERT_TRUE((*instance)->wait_for_err("tavlin: ready in ")) << (*instance)->err_text;
  for (size_t i = 0; i < starts.size(); ++i) {
    if (starts[i] == *instance) continue;
    EXPECT_EQ(starts[i]->wait_exit(), 0) << i << ": " << starts[i]->err_text;
    EXPECT_EQ(starts[i]->err_text, "") << i;
  }
  // Every request has come in by now: a last one, which ends after them.
  const std::string last = "silent-listener-last" + time;
  EXPECT_EQ(second_start(dir.path(), {}, {{"DESKTOP_STARTUP_ID", last}}), 0);
  std::vector<std::string> removed;
  for (std::string message; (message = launcher.next_message()) != "remove: ID=" + last;) {
    ASSERT_FALSE(message.empty()) << testing::PrintToString(removed);
    removed.push_back(message);
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    if (starts[i] == *instance) continue;
    EXPECT_EQ(std::count(removed.begin(), removed.end(), "remove: ID=" + ids[i]), 1)
        << i << ": " << testing::PrintToString(removed);
  }

  ::shutdown(stand_in.get(), SHUT_RDWR);
  silent.join();
  ::kill((*instance)->pid, SIGTERM);
  EXPECT_EQ((*instance)->wait_exit(), 0) << (*instance)->err_text;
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

}  // namespace
