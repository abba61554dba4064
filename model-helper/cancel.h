// Cooperative cancellation of one request, shared between the read loop that cancels
// it and the worker that runs it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace tavlin_ai {

class CancelToken {
 public:
  bool cancelled() const { return cancelled_.load(); }

  // Marks the request cancelled and wakes whatever wait registered itself.
  void cancel() {
    std::lock_guard lock(mutex_);
    cancelled_.store(true);
    if (wake_) wake_();
  }

  // Registers how to interrupt a blocking wait of the worker (nothing to clear it).
  // Called with the token's lock held, so it never races with cancel().
  void set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
  }

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::function<void()> wake_;
};

}  // namespace tavlin_ai
