// Channels between tasks and threads.
//
// channel<T>(): unbounded, many senders (copy the Sender), one receiver. Sending never blocks
// and works from any thread; the receiving task awaits `rx.recv()` on the main thread, which
// gives std::nullopt once every sender is gone and the queue is empty.
//
// oneshot<T>(): one value, once; awaiting the receiver gives std::nullopt when the sender was
// dropped without sending.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ui/task.h"

namespace ui {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  size_t senders = 1;
  bool receiver_alive = true;
  Waker waiter;

  void wake_waiter(std::unique_lock<std::mutex>& lock) {
    Waker w = std::exchange(waiter, Waker());
    lock.unlock();
    if (w) w.wake();
  }
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& o) : state_(o.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& o) noexcept = default;
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    if (--state_->senders == 0) state_->wake_waiter(lock);
  }

  // False when the receiver is gone (the value is dropped).
  bool send(T value) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    state_->wake_waiter(lock);
    return true;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }

  // The next value without waiting, if one is queued.
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    T v = std::move(state_->queue.front());
    state_->queue.pop_front();
    return v;
  }
  // Every sender is gone and nothing is queued.
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->queue.empty();
  }

  struct RecvAwaiter {
    Receiver& rx;
    bool await_ready() {
      std::lock_guard lock(rx.state_->mutex);
      return !rx.state_->queue.empty() || rx.state_->senders == 0;
    }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
      auto waker = h.promise().waker();
      std::lock_guard lock(rx.state_->mutex);
      if (!rx.state_->queue.empty() || rx.state_->senders == 0) return false;
      rx.state_->waiter = waker;
      return true;
    }
    std::optional<T> await_resume() { return rx.try_recv(); }
  };
  // Awaitable: the next value, or std::nullopt once the channel is closed and empty.
  RecvAwaiter recv() { return RecvAwaiter{*this}; }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::ChannelState<T>> state)
      : sender_(std::move(state)) {}
  // Sends the one value; later sends are ignored.
  bool send(T value) {
    if (!sender_) return false;
    bool ok = sender_->send(std::move(value));
    sender_.reset();
    return ok;
  }

 private:
  std::optional<Sender<T>> sender_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(Receiver<T> rx) : rx_(std::move(rx)) {}
  auto operator co_await() { return rx_.recv(); }
  std::optional<T> try_recv() { return rx_.try_recv(); }

 private:
  Receiver<T> rx_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto [tx, rx] = channel<T>();
  (void)tx;
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(Receiver<T>(state))};
}

}  // namespace ui
