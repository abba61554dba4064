#pragma once

// An unbounded many-sender, one-receiver channel between threads. Kept on its
// own so that the UI toolkit's channel can take its place.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tavlin_platform::channel {

namespace detail {

template <typename T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  size_t senders = 1;
  bool receiver = true;
};

}  // namespace detail

// The sending side; copies send into the same channel. A send never blocks.
template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  Sender(const Sender& other) : shared_(other.shared_) {
    if (shared_) {
      std::lock_guard lock(shared_->mutex);
      ++shared_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~Sender() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    if (--shared_->senders == 0) shared_->ready.notify_all();
  }

  // False when the receiver is gone; the value is then dropped.
  bool send(T value) {
    if (!shared_) return false;
    std::lock_guard lock(shared_->mutex);
    if (!shared_->receiver) return false;
    shared_->queue.push_back(std::move(value));
    shared_->ready.notify_one();
    return true;
  }

 private:
  std::shared_ptr<detail::Shared<T>> shared_;
};

// The receiving side. The channel is closed once every sender is gone and the
// queue is drained.
template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->receiver = false;
    shared_->queue.clear();
  }

  // Waits for the next value; none when the channel is closed.
  std::optional<T> recv() {
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
    return pop();
  }

  // Waits at most `timeout`; none when it passed or the channel is closed.
  template <typename Rep, typename Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait_for(lock, timeout,
                            [&] { return !shared_->queue.empty() || shared_->senders == 0; });
    return pop();
  }

  // The next value if one is queued; never waits.
  std::optional<T> try_recv() {
    std::lock_guard lock(shared_->mutex);
    return pop();
  }

  bool closed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.empty() && shared_->senders == 0;
  }

 private:
  std::optional<T> pop() {
    if (shared_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(shared_->queue.front()));
    shared_->queue.pop_front();
    return value;
  }

  std::shared_ptr<detail::Shared<T>> shared_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto shared = std::make_shared<detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace tavlin_platform::channel
