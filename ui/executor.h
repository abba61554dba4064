// The foreground executor (main thread), its timers, and the background thread pool.
//
// Work posted to the foreground executor runs on the main thread, in order, never inside
// another piece of foreground work. Timers fire on the main thread once the backend's
// clock (the real monotonic clock, or the test backend's virtual clock) reaches them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ui {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = Clock::duration;

// What a backend provides to drive the foreground executor.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual Instant now() const = 0;
  // Thread-safe: asks the main loop to call ForegroundExecutor::run_ready soon.
  virtual void wake() = 0;
  // Main thread: asks for a run_ready call at `at` (replaces an earlier request).
  virtual void wake_at(Instant at) = 0;
  virtual bool is_main_thread() const = 0;
  // The App hands over how to run ready work (inside its update, so effects flush).
  virtual void set_runner(std::function<void()> runner) { (void)runner; }
};

class ForegroundExecutor {
 public:
  explicit ForegroundExecutor(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
  ForegroundExecutor(const ForegroundExecutor&) = delete;
  ForegroundExecutor& operator=(const ForegroundExecutor&) = delete;

  // Thread-safe.
  void post(std::function<void()> work);
  // Main thread. Returns an id for cancel_timer.
  uint64_t post_at(Instant at, std::function<void()> work);
  void cancel_timer(uint64_t id);

  Instant now() const { return dispatcher_.now(); }
  bool is_main_thread() const { return dispatcher_.is_main_thread(); }

  // Runs everything posted so far and every timer that is due; returns whether anything ran.
  bool run_ready();
  // Next timer deadline, if any.
  bool next_deadline(Instant& at) const;
  bool has_ready_work() const;
  // Drops all queued work and timers without running them, and destroys the detached
  // tasks that never finished (shutdown).
  void clear();

  // Detached tasks register how to destroy them at shutdown.
  void adopt(const void* key, std::function<void()> destroy);
  void forget(const void* key);

 private:
  void request_timer_wakeup();

  Dispatcher& dispatcher_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> ready_;
  struct TimerKey {
    Instant at;
    uint64_t id;
    bool operator<(const TimerKey& o) const { return at != o.at ? at < o.at : id < o.id; }
  };
  std::map<TimerKey, std::function<void()>> timers_;
  std::map<uint64_t, Instant> timer_index_;
  uint64_t next_timer_id_ = 1;
  std::map<const void*, std::function<void()>> adopted_;
};

// A pool of worker threads, started as jobs need them: one more whenever a job is posted
// while no worker waits, up to `threads` (0: one per core, 2 to 8). Jobs run in any order,
// on any worker.
class BackgroundExecutor {
 public:
  explicit BackgroundExecutor(unsigned threads = 0);
  ~BackgroundExecutor();
  BackgroundExecutor(const BackgroundExecutor&) = delete;
  BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

  void post(std::function<void()> job);
  // Blocks until no job is queued or running (tests use this to settle).
  void wait_idle();

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> jobs_;
  unsigned busy_ = 0;
  size_t idle_ = 0;  // workers waiting for a job
  bool stopping_ = false;
  const unsigned max_threads_;
  std::vector<std::thread> threads_;
};

}  // namespace ui
