/*
 * Runs closures on the main thread in posting order, plus timed closures once the dispatcher's
 * clock reaches their deadline, and spreads other jobs over worker threads. Each side guards its
 * queues with one mutex but runs closures with it released, so work may post or cancel more work.
 * After each run the foreground side asks the dispatcher to wake it at the next deadline.
 */
#include "ui/executor.h"

namespace ui {

void ForegroundExecutor::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(work));
  }
  dispatcher_.wake();
}

uint64_t ForegroundExecutor::post_at(Instant at, std::function<void()> work) {
  uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = next_timer_id_++;
    // Keying timers by (deadline, id) keeps equal deadlines in posting order; timer_index_ maps
    // the id back to its deadline so cancel_timer can rebuild the key.
    timers_.emplace(TimerKey{at, id}, std::move(work));
    timer_index_.emplace(id, at);
  }
  // Asks for a wakeup at the earliest deadline, which may belong to an older timer than this one.
  request_timer_wakeup();
  return id;
}

void ForegroundExecutor::cancel_timer(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = timer_index_.find(id);
  // Unknown ids, including timers that already fired or were cancelled, are ignored.
  if (it == timer_index_.end()) return;
  timers_.erase(TimerKey{it->second, id});
  timer_index_.erase(it);
}

bool ForegroundExecutor::next_deadline(Instant& at) const {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return false;
  at = timers_.begin()->first.at;
  return true;
}

bool ForegroundExecutor::has_ready_work() const {
  std::lock_guard lock(mutex_);
  return !ready_.empty();
}

void ForegroundExecutor::request_timer_wakeup() {
  Instant at;
  if (next_deadline(at)) dispatcher_.wake_at(at);
}

bool ForegroundExecutor::run_ready() {
  bool ran = false;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      // One item per lock: ready work goes before due timers, and work posted while this loop runs
      // is picked up in the same call.
      if (!ready_.empty()) {
        work = std::move(ready_.front());
        ready_.pop_front();
      } else if (!timers_.empty() && timers_.begin()->first.at <= dispatcher_.now()) {
        auto it = timers_.begin();
        work = std::move(it->second);
        timer_index_.erase(it->first.id);
        timers_.erase(it);
      }
    }
    if (!work) break;
    work();
    ran = true;
  }
  request_timer_wakeup();
  return ran;
}

void ForegroundExecutor::clear() {
  std::deque<std::function<void()>> ready;
  std::map<TimerKey, std::function<void()>> timers;
  {
    std::lock_guard lock(mutex_);
    ready.swap(ready_);
    timers.swap(timers_);
    timer_index_.clear();
  }
  // Destroyed outside the lock: their captures may post again.
  ready.clear();
  timers.clear();
  // Destroy callbacks that call adopt or forget touch the emptied member, not the map being walked
  // here.
  auto adopted = std::move(adopted_);
  adopted_.clear();
  for (auto& [key, destroy] : adopted) destroy();
  // Drops whatever the destructors and destroy callbacks posted meanwhile.
  std::lock_guard lock(mutex_);
  ready_.clear();
  timers_.clear();
  timer_index_.clear();
}

void ForegroundExecutor::adopt(const void* key, std::function<void()> destroy) {
  adopted_[key] = std::move(destroy);
}

void ForegroundExecutor::forget(const void* key) { adopted_.erase(key); }

// A zero from hardware_concurrency becomes 2 threads.
BackgroundExecutor::BackgroundExecutor(unsigned threads)
    : max_threads_(threads ? threads
                           : std::max(2u, std::min(8u, std::thread::hardware_concurrency()))) {}

BackgroundExecutor::~BackgroundExecutor() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  work_cv_.notify_all();
  for (auto& t : threads) t.join();
}

void BackgroundExecutor::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // A worker starts when the queue outgrows the idle ones: a program pays for the
    // threads its work needs, not for the most it may ever need.
    if (!stopping_ && idle_ < jobs_.size() && threads_.size() < max_threads_)
      threads_.emplace_back([this] { worker(); });
  }
  work_cv_.notify_one();
}

void BackgroundExecutor::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
}

void BackgroundExecutor::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    // Workers leave only when stopping with an empty queue, so jobs queued before destruction
    // still run before the destructor's join returns.
    if (jobs_.empty()) return;  // stopping
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    ++busy_;
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    --busy_;
    if (jobs_.empty() && busy_ == 0) idle_cv_.notify_all();
  }
}

}  // namespace ui
