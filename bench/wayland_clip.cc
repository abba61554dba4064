// From wl-copy to the clip stored: how long a copy made in a native Wayland program takes
// to become a row of the clip history, in a headless sway session of its own (see
// testing/sway_session.h; as the user nobody when run as root).
//
//   wayland_clip_bench [--behind=slow|silent] [RUNS] [TAVLIN]
//
// Each run starts `wl-copy "clip N"` and waits, on inotify events of the data folder, until
// the row is there. Prints p50, p95 and the largest time; the same from the moment the
// compositor announced the selection (seen by a data-control watch of the bench's own) to
// the row, which is Tavlin's part; and wl-copy's own run (until it has set the selection and
// returned). With --behind, each copy follows one still being read: from a source that
// writes 200 KB over 4 s (slow), or from one that never writes (silent); the copy is made
// 0.3 s after that source was asked for its text. A program, not Google Benchmark: it needs
// a compositor.
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wayland_clipboard/wayland_clipboard.h"
#include "testing/sway_session.h"

namespace {

using Clock = std::chrono::steady_clock;

bool stored(const std::filesystem::path& folder, const std::string& text) {
  sqlite3* db = nullptr;
  bool found = false;
  if (sqlite3_open_v2((folder / "tavlin.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM clips WHERE text = ?1", -1, &statement, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_TRANSIENT);
      found = sqlite3_step(statement) == SQLITE_ROW;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return found;
}

template <class D>
double millis(D d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string behind;  // the older copy's kind: "slow", "silent" or none
  if (argc > 1 && std::strncmp(argv[1], "--behind=", 9) == 0) {
    behind = argv[1] + 9;
    if (behind != "slow" && behind != "silent") {
      std::fprintf(stderr, "usage: wayland_clip_bench [--behind=slow|silent] [RUNS] [TAVLIN]\n");
      return 2;
    }
    --argc;
    ++argv;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const std::string program = argc > 2 ? argv[2] : TAVLIN_PROGRAM;
  tavlin::testing::SwaySession sway;
  if (!sway.running()) {
    std::fprintf(stderr, "wayland_clip_bench: %s\n", sway.failure().c_str());
    return 1;
  }
  auto data = sway.dir() / "data";
  std::filesystem::create_directories(data);
  sway.give(data);
  auto log = sway.dir() / "tavlin.log";
  sway.start(sway.on_private_bus({sway.reachable(program)}),
             {"TAVLIN_DATA_DIR=" + data.string(), "QT_QPA_PLATFORM=xcb"}, log);
  if (!tavlin::testing::SwaySession::wait_for_text(log, "tavlin: ready in")) {
    std::fprintf(stderr, "wayland_clip_bench: Tavlin did not start\n");
    return 1;
  }

  // When the compositor announced each copy, by its text.
  std::mutex mutex;
  std::condition_variable reported;
  std::map<std::string, std::chrono::system_clock::time_point> announced;
  namespace wl = tavlin_platform::wayland_clipboard;
  std::string display = sway.wayland_socket().string();
  auto board = wl::WaylandClipboard::open(
      {},
      [&](wl::WaylandCopy copy) {
        std::lock_guard lock(mutex);
        announced[copy.text] = copy.copied;
        reported.notify_all();
      },
      display.c_str());
  if (!board) {
    std::fprintf(stderr, "wayland_clip_bench: the compositor offers no data control\n");
    return 1;
  }

  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  inotify_add_watch(watch, data.c_str(), IN_MODIFY | IN_CREATE);
  std::vector<double> times, tavlin_times, copy_times;
  for (int i = 0; i < runs; ++i) {
    const std::string text = "clip " + std::to_string(i);
    char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
    pid_t older = -1;
    if (!behind.empty()) {
      auto older_log = sway.dir() / ("older-" + std::to_string(i) + ".log");
      older = sway.start({sway.reachable(WL_OFFER), behind == "slow" ? "--slow" : "--never-write",
                          "older " + std::to_string(i), "text/plain;charset=utf-8"},
                         {}, older_log);
      if (!tavlin::testing::SwaySession::wait_for_text(older_log,
                                                       behind == "slow" ? "writing" : "sent")) {
        std::fprintf(stderr, "wayland_clip_bench: the older copy was never asked for\n");
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const auto start = Clock::now();
    pid_t copy = sway.start({"wl-copy", text});
    Clock::time_point copied;
    std::thread waiter([&] {
      waitpid(copy, nullptr, 0);
      copied = Clock::now();
    });
    const auto deadline = start + std::chrono::seconds(10);
    bool found = false;
    while (!(found = stored(data, text)) && Clock::now() < deadline) {
      pollfd p{watch, POLLIN, 0};
      poll(&p, 1, 100);
      while (read(watch, events, sizeof events) > 0) {
      }
    }
    const auto end = Clock::now();
    const auto end_wall = std::chrono::system_clock::now();
    waiter.join();
    // Its processes end now; the session reaps them.
    if (older > 0) kill(-older, SIGTERM);
    if (!found) {
      std::fprintf(stderr, "wayland_clip_bench: \"%s\" was not stored within 10 s\n", text.c_str());
      return 1;
    }
    times.push_back(millis(end - start));
    copy_times.push_back(millis(copied - start));
    // The bench's own watch may report after the row is stored.
    std::unique_lock lock(mutex);
    if (reported.wait_for(lock, std::chrono::seconds(10), [&] { return announced.count(text); }))
      tavlin_times.push_back(millis(end_wall - announced[text]));
  }
  auto report = [&](const char* what, std::vector<double>& t) {
    if (t.empty()) return (void)std::printf("%s: no runs measured\n", what);
    std::sort(t.begin(), t.end());
    auto at = [&](double q) { return t[std::min(t.size() - 1, size_t(q * t.size()))]; };
    std::printf("%s, %zu runs: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n", what, t.size(), at(0.50),
                at(0.95), t.back());
  };
  report("wl-copy to clip stored", times);
  report("the compositor's announcement to clip stored (Tavlin's part)", tavlin_times);
  report("wl-copy itself", copy_times);
  return 0;
}
