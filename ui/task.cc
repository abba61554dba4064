/*
 * Manages foreground coroutine tasks through a shared TaskCore: start_task posts a first wake,
 * each Waker posts a resume, and resume_task runs one step, then handles finishing or
 * cancellation. Releasing a handle destroys the frame at once unless it is mid-step, when
 * resume_task destroys it afterwards; a stale generation makes a wake do nothing.
 */
#include "ui/task.h"

namespace ui {

void Waker::wake() const {
  if (!executor_) return;
  // Holds the core weakly, so a wake arriving after the task is gone does nothing.
  executor_->post([core = core_, generation = generation_] {
    if (auto c = core.lock()) detail::resume_task(std::move(c), generation);
  });
}

namespace detail {

namespace {
void destroy_frame(const std::shared_ptr<TaskCore>& core) {
  if (auto frame = std::exchange(core->frame, nullptr)) frame.destroy();
}
}  // namespace

void resume_task(std::shared_ptr<TaskCore> core, uint64_t generation) {
  if (!core->frame || core->cancelled || core->finished || core->running) return;
  if (generation != core->generation) return;
  core->running = true;
  core->frame.resume();
  core->running = false;
  if (core->finished) {
    // Moved out first and called last, after any frame destruction, so the waiting task is woken
    // only once cleanup is done.
    auto on_finish = std::move(core->on_finish);
    if (!core->handle_alive) {
      if (core->executor) core->executor->forget(core.get());
      destroy_frame(core);
    }
    if (on_finish) on_finish();
  } else if (core->cancelled) {
    destroy_frame(core);
  }
}

void start_task(const std::shared_ptr<TaskCore>& core, ForegroundExecutor& executor) {
  core->executor = &executor;
  core->started = true;
  Waker(core, &executor, core->generation).wake();
}

void drop_task(std::shared_ptr<TaskCore>& core) {
  if (!core) return;
  auto c = std::move(core);
  c->handle_alive = false;
  if (c->finished) {
    destroy_frame(c);
  } else {
    c->cancelled = true;
    if (!c->running) destroy_frame(c);
  }
}

void detach_task(std::shared_ptr<TaskCore>& core) {
  if (!core) return;
  auto c = std::move(core);
  c->handle_alive = false;
  // A null executor means the task was never started, so nothing would ever resume it.
  if (!c->executor || (c->finished && !c->running)) {
    destroy_frame(c);  // finished, or never started
    return;
  }
  // Otherwise the frame destroys itself when it finishes (resume_task). A detached task
  // that never finishes is destroyed when the application shuts down its executor.
  if (c->frame) {
    std::weak_ptr<TaskCore> weak = c;
    c->executor->adopt(c.get(), [weak] {
      if (auto k = weak.lock()) {
        k->cancelled = true;
        if (!k->running) destroy_frame(k);
      }
    });
  }
}

}  // namespace detail
}  // namespace ui
