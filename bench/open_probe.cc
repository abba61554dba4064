// Hot key to pixels, seen from outside: presses ctrl+alt+J through XTEST, as a user would,
// and watches the screen's drawing through DAMAGE on the root window, which a server
// without compositing reports for every window drawn on it.
//
//   open_probe N [NAME] [-- PROGRAM [ARGS...]]
//
// Each of N runs presses the hot key, waits until nothing has been drawn for kQuiet, then
// presses it again to hide the window and lets the screen settle. Prints one line:
//   NAME: key to first pixels p50 … p95 … · key to settled pixels p50 … p95 … max … ·
//   draws per show …
// "Settled" is the last drawing before the quiet spell, so a window that paints again after
// it is first seen (on a focus change, say) is charged for it.
//
// With a PROGRAM (a desktop shortcut's command, such as "Tavlin --toggle"), each run then
// shows and hides the window once more by starting it, in place of the key, and a second
// line gives the same figures from its start, the time from its start to its exit, and its
// settled median over the key's: both ways measured in turn, on one server, in one run.
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/panel_open_support.h"

namespace {

using tavlin_bench::keycode_of;
using tavlin_bench::percentile;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kQuiet = 250ms;  // no drawing for this long: the pixels have settled
constexpr auto kNoWindow = 3s;  // a run that draws nothing within this counts as lost
constexpr auto kBetweenRuns = 300ms;

struct Probe {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  uint8_t damage_event = 0;
  xcb_damage_damage_t damage = 0;
  xcb_keycode_t control = 0, alt = 0, j = 0;
};

void fake(Probe& p, uint8_t type, xcb_keycode_t key) {
  xcb_test_fake_input(p.c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void press_hotkey(Probe& p) {
  fake(p, XCB_KEY_PRESS, p.control);
  fake(p, XCB_KEY_PRESS, p.alt);
  fake(p, XCB_KEY_PRESS, p.j);
  fake(p, XCB_KEY_RELEASE, p.j);
  fake(p, XCB_KEY_RELEASE, p.alt);
  fake(p, XCB_KEY_RELEASE, p.control);
  xcb_flush(p.c);
}

// A program started in place of the key, and when it ended.
struct Child {
  int pidfd = -1;
  pid_t pid = -1;
  std::optional<Clock::time_point> exited;
  int status = -1;
};

// Reads events until `until`; the arrival time of each drawing report. With a `child`, also
// notes when that process ends, and waits for its end before the quiet spell counts.
std::vector<Clock::time_point> damage_until(Probe& p, Clock::time_point until,
                                            std::optional<Clock::duration> quiet = {},
                                            Child* child = nullptr) {
  std::vector<Clock::time_point> draws;
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(p.c)) {
      if ((e->response_type & 0x7f) == p.damage_event + XCB_DAMAGE_NOTIFY) {
        draws.push_back(Clock::now());
        // Clears the damage, so that the next drawing is reported again.
        xcb_damage_subtract(p.c, p.damage, XCB_NONE, XCB_NONE);
        xcb_flush(p.c);
      }
      std::free(e);
    }
    if (xcb_connection_has_error(p.c)) return draws;
    const bool waiting_for_child = child && !child->exited;
    Clock::time_point deadline = until;
    if (quiet && !draws.empty() && !waiting_for_child)
      deadline = std::min(deadline, draws.back() + *quiet);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return draws;
    pollfd fds[] = {{xcb_get_file_descriptor(p.c), POLLIN, 0},
                    {waiting_for_child ? child->pidfd : -1, POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(left.count()) + 1);
    if (waiting_for_child && fds[1].revents != 0) {
      child->exited = Clock::now();
      int status = 0;
      ::waitpid(child->pid, &status, 0);
      child->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      ::close(child->pidfd);
    }
  }
}

// Waits for a child that outlasted its run.
void finish(Child& child) {
  if (child.pidfd < 0 || child.exited) return;
  ::waitpid(child.pid, nullptr, 0);
  ::close(child.pidfd);
  child.exited = Clock::now();
}

// Starts `argv` with this process's environment; a child without a pidfd when it can't.
Child start(char** argv) {
  Child child;
  if (::posix_spawn(&child.pid, argv[0], nullptr, nullptr, argv, environ) != 0) return child;
  child.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  return child;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The runs of one way to show the window.
struct Figures {
  std::vector<double> first, settled, exits;
  size_t draws = 0;
  int lost = 0;

  void add(const std::vector<Clock::time_point>& shown, Clock::time_point asked) {
    if (shown.empty()) {
      ++lost;
      return;
    }
    first.push_back(ms(shown.front() - asked));
    settled.push_back(ms(shown.back() - asked));
    draws += shown.size();
  }
  // "WHAT to first pixels … · WHAT to settled pixels … · draws per show …"
  void print(const std::string& what, const std::string& more) const {
    std::printf(
        "%s to first pixels p50 %.1f ms p95 %.1f ms · %s to settled pixels p50 %.1f ms "
        "p95 %.1f ms max %.1f ms · draws per show %.1f%s · %zu runs%s\n",
        what.c_str(), percentile(first, 50), percentile(first, 95),
        what.substr(what.rfind(' ') + 1).c_str(), percentile(settled, 50), percentile(settled, 95),
        percentile(settled, 100), static_cast<double>(draws) / static_cast<double>(first.size()),
        more.c_str(), first.size(), lost ? (", " + std::to_string(lost) + " lost").c_str() : "");
  }
};

}  // namespace

int main(int argc, char** argv) {
  int separator = argc;
  for (int i = 1; i < argc && separator == argc; ++i)
    if (std::string_view(argv[i]) == "--") separator = i;
  const int runs = separator >= 2 ? std::atoi(argv[1]) : 0;
  const std::string name = separator >= 3 ? argv[2] : "window";
  char** command = separator + 1 < argc ? argv + separator + 1 : nullptr;
  if (runs <= 0) {
    std::fputs("usage: open_probe N [NAME] [-- PROGRAM [ARGS...]]\n", stderr);
    return 2;
  }
  std::string command_text;
  for (char** word = command; word && *word; ++word) {
    if (!command_text.empty()) command_text += ' ';
    command_text += *word;
  }
  Probe p;
  int screen = 0;
  p.c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(p.c)) {
    std::fputs("open_probe: no X server\n", stderr);
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(p.c));
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
  p.root = it.data->root;
  const xcb_query_extension_reply_t* damage_ext = xcb_get_extension_data(p.c, &xcb_damage_id);
  if (!damage_ext || !damage_ext->present) {
    std::fputs("open_probe: the server has no DAMAGE extension\n", stderr);
    return 1;
  }
  p.damage_event = damage_ext->first_event;
  std::free(xcb_damage_query_version_reply(
      p.c, xcb_damage_query_version(p.c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
      nullptr));
  p.damage = xcb_generate_id(p.c);
  xcb_damage_create(p.c, p.damage, p.root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  p.control = keycode_of(p.c, 0xffe3);  // Control_L
  p.alt = keycode_of(p.c, 0xffe9);      // Alt_L
  p.j = keycode_of(p.c, 'j');
  if (!p.control || !p.alt || !p.j) {
    std::fputs("open_probe: the keyboard map lacks Control_L, Alt_L or j\n", stderr);
    return 1;
  }
  // The first key from the XTEST device makes every client reload its keyboard map: a
  // Shift press takes that out of the first run.
  const xcb_keycode_t shift = keycode_of(p.c, 0xffe1);  // Shift_L
  fake(p, XCB_KEY_PRESS, shift);
  fake(p, XCB_KEY_RELEASE, shift);
  xcb_flush(p.c);
  damage_until(p, Clock::now() + kBetweenRuns);

  Figures key, program;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point pressed = Clock::now();
    press_hotkey(p);
    auto shown = damage_until(p, pressed + kNoWindow, kQuiet);
    key.add(shown, pressed);
    if (!shown.empty()) {
      press_hotkey(p);
      damage_until(p, Clock::now() + kBetweenRuns);
    }
    if (!command) continue;

    const Clock::time_point started = Clock::now();
    Child child = start(command);
    if (child.pidfd < 0) {
      std::fprintf(stderr, "open_probe: can't start %s\n", command_text.c_str());
      return 1;
    }
    shown = damage_until(p, started + kNoWindow, kQuiet, &child);
    program.add(shown, started);
    if (child.exited && child.status == 0) program.exits.push_back(ms(*child.exited - started));
    finish(child);
    Child hide = start(command);
    if (hide.pidfd >= 0) damage_until(p, Clock::now() + kBetweenRuns, std::nullopt, &hide);
    finish(hide);
  }
  if (key.first.empty() || (command && program.first.empty())) {
    std::fprintf(stderr, "open_probe: %s never drew\n", name.c_str());
    return 1;
  }
  key.print(name + ": key", "");
  if (command) {
    char exits[96] = "";
    if (!program.exits.empty())
      std::snprintf(exits, sizeof exits, " · start to exit p50 %.1f ms p95 %.1f ms",
                    percentile(program.exits, 50), percentile(program.exits, 95));
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, " · settled p50 %.2f× the key's",
                  percentile(program.settled, 50) / percentile(key.settled, 50));
    program.print(name + ", " + command_text + ": start", std::string(exits) + ratio);
  }
  xcb_disconnect(p.c);
  return key.lost || program.lost ? 1 : 0;
}
