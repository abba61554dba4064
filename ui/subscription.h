// A registration (observer, listener, interceptor) that ends when this value is dropped.
#pragma once

#include <functional>
#include <utility>

namespace ui {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
  Subscription(Subscription&& o) noexcept : unsubscribe_(std::exchange(o.unsubscribe_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      unsubscribe_ = std::exchange(o.unsubscribe_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  // Keeps the registration for the life of the application.
  void detach() { unsubscribe_ = nullptr; }
  void reset() {
    if (auto f = std::exchange(unsubscribe_, nullptr)) f();
  }
  bool active() const { return unsubscribe_ != nullptr; }

 private:
  std::function<void()> unsubscribe_;
};

}  // namespace ui
