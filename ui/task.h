// Foreground tasks: C++20 coroutines that run on the main thread.
//
//   ui::Task<int> count_down(ui::App& app) {
//     co_await app.timer(std::chrono::milliseconds(80));
//     co_return 3;
//   }
//   ui::Task<int> task = app.spawn(count_down(app));
//
// Dropping a Task cancels it: its coroutine frame is destroyed at its current suspension
// point (after the current step when it is running). `detach()` lets it run to the end.
// A task suspends only at `co_await`; everything in between runs without interruption.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "ui/executor.h"

namespace ui {

namespace detail {

struct TaskCore {
  std::coroutine_handle<> frame;
  ForegroundExecutor* executor = nullptr;
  uint64_t generation = 0;  // bumped at every suspension; stale wakes are ignored
  bool started = false;
  bool finished = false;
  bool running = false;
  bool cancelled = false;
  bool handle_alive = true;
  std::function<void()> on_finish;
};

void resume_task(std::shared_ptr<TaskCore> core, uint64_t generation);
void start_task(const std::shared_ptr<TaskCore>& core, ForegroundExecutor& executor);
void drop_task(std::shared_ptr<TaskCore>& core);
void detach_task(std::shared_ptr<TaskCore>& core);

}  // namespace detail

// Resumes one suspended task on the foreground executor. Copyable; wake() is thread-safe
// and does nothing when the task is gone or has moved past the suspension it was made for.
class Waker {
 public:
  Waker() = default;
  Waker(std::weak_ptr<detail::TaskCore> core, ForegroundExecutor* executor, uint64_t generation)
      : core_(std::move(core)), executor_(executor), generation_(generation) {}
  void wake() const;
  explicit operator bool() const { return executor_ != nullptr; }
  ForegroundExecutor* executor() const { return executor_; }

 private:
  std::weak_ptr<detail::TaskCore> core_;
  ForegroundExecutor* executor_ = nullptr;
  uint64_t generation_ = 0;
};

namespace detail {

struct PromiseBase {
  std::shared_ptr<TaskCore> core = std::make_shared<TaskCore>();

  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept {
    core->finished = true;
    return {};
  }
  void unhandled_exception() noexcept { std::terminate(); }

  // The waker of the suspension that is about to happen.
  Waker waker() {
    ++core->generation;
    return Waker(core, core->executor, core->generation);
  }
};

template <class T>
struct Promise;

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;

  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskCore> core) : core_(std::move(core)) {}
  Task(Task&& o) noexcept = default;
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      reset();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  ~Task() { reset(); }

  bool valid() const { return core_ != nullptr; }
  bool finished() const { return core_ && core_->finished; }
  // Cancels the task now.
  void reset() { detail::drop_task(core_); }
  // Lets the task run to its end with nobody holding it.
  void detach() { detail::detach_task(core_); }

  // Starts the task on `executor` (App::spawn calls this).
  Task& start(ForegroundExecutor& executor) {
    if (core_ && !core_->started) detail::start_task(core_, executor);
    return *this;
  }

  // The result of a finished task (moved out).
  auto take_result() {
    auto h = std::coroutine_handle<promise_type>::from_address(core_->frame.address());
    if constexpr (!std::is_void_v<T>) return std::move(*h.promise().value);
  }

  // co_await on a task waits for it (starting it first when needed) and gives its result.
  auto operator co_await() & { return Awaiter{this}; }
  auto operator co_await() && { return Awaiter{this}; }

 private:
  struct Awaiter {
    Task* task;
    bool await_ready() const { return task->finished(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
      auto waker = h.promise().waker();
      task->core_->on_finish = [waker] { waker.wake(); };
      if (!task->core_->started) detail::start_task(task->core_, *waker.executor());
    }
    auto await_resume() { return task->take_result(); }
  };

  std::shared_ptr<detail::TaskCore> core_;
};

namespace detail {

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() {
    core->frame = std::coroutine_handle<Promise>::from_promise(*this);
    return Task<T>(core);
  }
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() {
    core->frame = std::coroutine_handle<Promise>::from_promise(*this);
    return Task<void>(core);
  }
  void return_void() {}
};

}  // namespace detail

// Awaitable: resumes the task once `delay` has passed on the executor's clock.
class Timer {
 public:
  Timer(ForegroundExecutor& executor, Duration delay) : executor_(executor), delay_(delay) {}
  Timer(const Timer&) = delete;
  ~Timer() {
    if (id_) executor_.cancel_timer(id_);
  }
  bool await_ready() const { return delay_ <= Duration::zero(); }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    auto waker = h.promise().waker();
    id_ = executor_.post_at(executor_.now() + delay_, [this, waker] {
      id_ = 0;
      waker.wake();
    });
  }
  void await_resume() {}

 private:
  ForegroundExecutor& executor_;
  Duration delay_;
  uint64_t id_ = 0;
};

namespace detail {
template <class R>
struct BackgroundState {
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
};

template <class F, class R>
struct BackgroundAwaiter {
  BackgroundExecutor& bg;
  F work;
  std::shared_ptr<BackgroundState<R>> state = std::make_shared<BackgroundState<R>>();
  bool await_ready() const { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    auto waker = h.promise().waker();
    bg.post([state = state, work = std::move(work), waker]() mutable {
      if constexpr (std::is_void_v<R>) {
        work();
      } else {
        state->value.emplace(work());
      }
      waker.wake();
    });
  }
  R await_resume() {
    if constexpr (!std::is_void_v<R>) return std::move(*state->value);
  }
};

template <class F, class R>
Task<R> background_body(BackgroundExecutor& bg, F work) {
  // A named awaiter: GCC 12 destroys a temporary one twice in `co_return co_await`.
  BackgroundAwaiter<F, R> awaiter{bg, std::move(work)};
  if constexpr (std::is_void_v<R>) {
    co_await awaiter;
  } else {
    R result = co_await awaiter;
    co_return result;
  }
}
}  // namespace detail

// Runs `work` on the background pool; the returned task (started) gives its result on the
// main thread. Dropping the task drops the result when it arrives; the work still runs.
template <class F>
auto run_in_background(ForegroundExecutor& fg, BackgroundExecutor& bg, F work)
    -> Task<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto t = detail::background_body<F, R>(bg, std::move(work));
  t.start(fg);
  return t;
}

}  // namespace ui
