// What a start costs, seen from outside: the time from starting a program to its ready line
// on standard error, its memory two seconds after that line, and its memory once its
// window has been shown by the hot key (ctrl+alt+J, pressed through XTEST).
//
//   start_probe RUNS NAME READY PROGRAM [ARGS...] [-- NAME READY PROGRAM [ARGS...]]...
//
// READY is a text that the program's ready line contains. The programs start in turn, one
// round after the other, so that a machine whose speed drifts charges them alike; each is
// ended with SIGTERM after its figures. Prints one line per program: the median and the
// spread over the runs of
//   - start to the ready line;
//   - the resident set and its anonymous part (heap and stacks; the rest is mapped files,
//     which other processes may share) from /proc/PID/smaps_rollup, 2 s after the line;
//   - the same 1 s after the hot key showed the window;
// then, for each program but the last, its start to the ready line over the last one's,
// run by run. Memory is in MiB (2^20 bytes).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/panel_open_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tavlin_bench::keycode_of;
using tavlin_bench::percentile;

constexpr auto kSettle = 2s;       // after the ready line, before the first reading
constexpr auto kAfterShow = 1s;    // after the hot key, before the second reading
constexpr auto kReadyBound = 20s;  // a program that says nothing for this long is lost

struct Program {
  std::string name, ready;
  std::vector<char*> argv;  // null-terminated
  std::vector<double> ready_ms, rss, anon, shown_rss, shown_anon;
  std::vector<double> ready_runs;  // one per run, 0 for a lost one
};

struct Memory {
  double rss = 0, anon = 0;  // MiB
};

std::optional<Memory> memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  if (!in) return std::nullopt;
  Memory m;
  bool any = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    double kib = 0;
    if (!(fields >> key >> kib)) continue;
    if (key == "Rss:") m.rss = kib / 1024, any = true;
    if (key == "Anonymous:") m.anon = kib / 1024;
  }
  if (!any) return std::nullopt;
  return m;
}

// Keeps reading the child's standard error so that it never blocks on a full pipe.
struct ErrorPipe {
  int fd = -1;
  std::string seen;
  // Reads what has come, waiting at most `wait`; false once the pipe has closed.
  bool drain(std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<size_t>(n));
    return true;
  }
  void drain_for(Clock::duration d) {
    auto until = Clock::now() + d;
    while (Clock::now() < until)
      if (!drain(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()) + 1ms))
        std::this_thread::sleep_until(until);
  }
};

struct Keyboard {
  xcb_connection_t* c = nullptr;
  xcb_keycode_t control = 0, alt = 0, j = 0, shift = 0;
  void fake(uint8_t type, xcb_keycode_t key) {
    xcb_test_fake_input(c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  void tap(std::initializer_list<xcb_keycode_t> keys) {
    for (xcb_keycode_t k : keys) fake(XCB_KEY_PRESS, k);
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) fake(XCB_KEY_RELEASE, *k);
    xcb_flush(c);
  }
};

void run_once(Program& program, Keyboard& keys) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return;
  const Clock::time_point started = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execvp(program.argv[0], program.argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  ErrorPipe err{pipe_fds[0], {}};
  bool ready = false;
  while (!ready && Clock::now() - started < kReadyBound) {
    if (!err.drain(100ms)) break;
    ready = err.seen.find(program.ready) != std::string::npos;
  }
  const Clock::time_point ready_at = Clock::now();
  program.ready_runs.push_back(0);
  if (ready) {
    program.ready_ms.push_back(
        std::chrono::duration<double, std::milli>(ready_at - started).count());
    program.ready_runs.back() = program.ready_ms.back();
    err.drain_for(kSettle);
    if (auto m = memory_of(pid)) {
      program.rss.push_back(m->rss);
      program.anon.push_back(m->anon);
    }
    keys.tap({keys.control, keys.alt, keys.j});
    err.drain_for(kAfterShow);
    if (auto m = memory_of(pid)) {
      program.shown_rss.push_back(m->rss);
      program.shown_anon.push_back(m->anon);
    }
  } else {
    std::fprintf(stderr, "start_probe: %s never printed \"%s\"; it said:\n%s\n",
                 program.name.c_str(), program.ready.c_str(), err.seen.c_str());
  }
  ::kill(pid, SIGTERM);
  while (err.drain(100ms)) {
  }
  ::close(err.fd);
  ::waitpid(pid, nullptr, 0);
}

std::string spread(const std::vector<double>& v, const char* unit) {
  if (v.empty()) return "none";
  char buffer[96];
  const bool ratio = std::strcmp(unit, "×") == 0;
  std::snprintf(buffer, sizeof buffer, ratio ? "%.2f%s (%.2f–%.2f)" : "%.1f %s (%.1f–%.1f)",
                percentile(v, 50), unit, percentile(v, 0.001), percentile(v, 100));
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc >= 2 ? std::atoi(argv[1]) : 0;
  std::vector<Program> programs;
  for (int i = 2; i < argc;) {
    if (argc - i < 3) break;
    Program p{argv[i], argv[i + 1], {}, {}, {}, {}, {}, {}, {}};
    for (i += 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i) p.argv.push_back(argv[i]);
    if (i < argc) ++i;
    p.argv.push_back(nullptr);
    programs.push_back(std::move(p));
  }
  if (runs <= 0 || programs.empty() || programs.back().argv.size() < 2) {
    std::fputs("usage: start_probe RUNS NAME READY PROGRAM [ARGS...] [-- NAME READY ...]\n",
               stderr);
    return 2;
  }
  Keyboard keys;
  keys.c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(keys.c)) {
    std::fputs("start_probe: no X server\n", stderr);
    return 1;
  }
  keys.control = keycode_of(keys.c, 0xffe3);  // Control_L
  keys.alt = keycode_of(keys.c, 0xffe9);      // Alt_L
  keys.shift = keycode_of(keys.c, 0xffe1);    // Shift_L
  keys.j = keycode_of(keys.c, 'j');
  // The first key from the XTEST device makes every client reload its keyboard map.
  keys.tap({keys.shift});

  for (int run = 0; run < runs; ++run)
    for (Program& p : programs) run_once(p, keys);

  for (const Program& p : programs)
    std::printf(
        "%s: start to ready line %s · 2 s after it: resident %s, anonymous %s · after the "
        "first show: resident %s, anonymous %s · %zu runs\n",
        p.name.c_str(), spread(p.ready_ms, "ms").c_str(), spread(p.rss, "MiB").c_str(),
        spread(p.anon, "MiB").c_str(), spread(p.shown_rss, "MiB").c_str(),
        spread(p.shown_anon, "MiB").c_str(), p.ready_ms.size());
  // Each program against the last, run by run: the two started one after the other, so
  // the ratio holds where the machine's speed drifts between runs.
  const Program& last = programs.back();
  for (size_t i = 0; i + 1 < programs.size(); ++i) {
    std::vector<double> ratios;
    for (size_t run = 0; run < programs[i].ready_runs.size(); ++run)
      if (programs[i].ready_runs[run] > 0 && last.ready_runs[run] > 0)
        ratios.push_back(programs[i].ready_runs[run] / last.ready_runs[run]);
    if (ratios.empty()) continue;
    std::printf("%s / %s, start to ready line, run by run: %s\n", programs[i].name.c_str(),
                last.name.c_str(), spread(ratios, "×").c_str());
  }
  xcb_disconnect(keys.c);
  return 0;
}
