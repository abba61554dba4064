// A pointer of the compositor's in a headless sway session, which has no input devices: the
// wayland_pointer helper, driven through a FIFO. Its clicks land on the bar, on Wayland and
// X11 windows and on the empty desktop as a user's do, and sway's mouse bindings take its
// buttons.
//
//   SwayPointer pointer(sway);
//   ASSERT_TRUE(pointer.start()) << pointer.log();
//   ASSERT_TRUE(pointer.click(640, 400));
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/sway_session.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace tavlin::testing {

class SwayPointer {
 public:
  explicit SwayPointer(SwaySession& sway) : sway_(sway) {}
  ~SwayPointer() {
    if (commands_ >= 0) ::close(commands_);
  }
  SwayPointer(const SwayPointer&) = delete;
  SwayPointer& operator=(const SwayPointer&) = delete;

  // False, with its reason in log(), when the helper ends before it takes commands.
  bool start() {
    fifo_ = sway_.dir() / "pointer";
    if (::mkfifo(fifo_.c_str(), 0600) != 0) return false;
    sway_.give(fifo_);
    log_ = sway_.dir() / "pointer.log";
    const pid_t helper =
        sway_.start({sway_.reachable(WAYLAND_POINTER), "1280", "720", fifo_.string()}, {}, log_);
    auto ready = [&] { return log().find("ready") != std::string::npos; };
    if (!eventually([&] { return ready() || ended(helper); }) || !ready()) return false;
    // Its end of the FIFO is opened after "ready": an open that does not wait for it, until it
    // takes, or the helper has ended.
    eventually([&] {
      commands_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return commands_ >= 0 || errno != ENXIO || ended(helper);
    });
    if (commands_ < 0) return false;
    ::fcntl(commands_, F_SETFL, ::fcntl(commands_, F_GETFL) & ~O_NONBLOCK);
    // A helper that ends later makes a write fail, not the test.
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }

  // Each waits until the compositor has it.
  // Moves there and clicks ("click" or "rightclick").
  bool click(int x, int y, const char* how = "click") {
    return send("move " + std::to_string(x) + " " + std::to_string(y) + "\n" + how + "\n", 2);
  }
  // Moves there.
  bool move(int x, int y) {
    return send("move " + std::to_string(x) + " " + std::to_string(y) + "\n", 1);
  }
  // Moves by (dx, dy) in small steps, as a mouse moves. (After a jump, sway 1.7 was seen to
  // pass the next click to an X11 menu that grabbed the pointer, where the pointer had been.)
  bool move_by(int dx, int dy) {
    return send("by " + std::to_string(dx) + " " + std::to_string(dy) + "\n", 1);
  }
  // Clicks where the pointer is.
  bool click_here(const char* how = "click") { return send(std::string(how) + "\n", 1); }
  // Presses and releases the button of that evdev code (BTN_EXTRA, say) where the pointer is.
  bool button(unsigned code) { return send("button " + std::to_string(code) + "\n", 1); }

  std::string log() const { return tavlin_testing::read_file(log_); }

 private:
  bool send(const std::string& lines, size_t count) {
    if (::write(commands_, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
      return false;
    done_ += count;
    return eventually([&] { return tavlin_testing::count_of(log(), "done") >= done_; });
  }
  // Whether the program has ended; it is left for the session to collect.
  static bool ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  }

  SwaySession& sway_;
  std::filesystem::path fifo_, log_;
  int commands_ = -1;  // the FIFO's writing end
  size_t done_ = 0;    // the commands the helper has answered
};

}  // namespace tavlin::testing
