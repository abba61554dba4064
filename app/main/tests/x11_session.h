// What the tests of the program on an X server share: shell commands, polling, a window
// manager (openbox) and a tray host (trayer), each for the life of one object.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace tavlin::testing {

// The command's standard output, trimmed.
inline std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Polls `done` until it holds or 20 s have passed; a wait, not a speed check.
template <class F>
bool eventually(F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A child process started with `argv`, ended with SIGTERM.
struct Child {
  pid_t pid = -1;
  template <class... Args>
  explicit Child(const char* file, Args... args) {
    pid = fork();
    if (pid == 0) {
      execlp(file, file, args..., static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Child() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
};

struct WindowManager {
  Child openbox{"openbox", "--sm-disable"};
  WindowManager() {
    eventually([] {
      return !run("timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK | grep -v 'not found'").empty();
    });
  }
};

// trayer, the XEmbed tray of lightweight desktops, along the top right of the screen.
struct Tray {
  Child trayer{"trayer",  "--edge", "top",      "--align", "right",         "--widthtype", "pixel",
               "--width", "120",    "--height", "24",      "--SetDockType", "true"};
  Tray() {
    eventually(
        [] { return !run("timeout 5 xdotool search --onlyvisible --class trayer").empty(); });
  }
};

}  // namespace tavlin::testing
