/*
 * Owns the platform, the executors, the windows and the callback registries, and routes state
 * changes through `update`, which tracks nesting depth and drains the effect queue when the
 * outermost update returns. `flush_effects` handles notify, emit, global-change and deferred
 * effects in first-in order. It walks snapshots of each callback list and rechecks every entry
 * before calling it. Subscriptions hold only a weak view of the `alive_` flag, so cancelling one
 * after the App is gone does nothing.
 */
#include "ui/app.h"

#include "ui/window.h"

namespace ui {

App::App(std::unique_ptr<Platform> platform)
    : platform_(std::move(platform)), foreground_(platform_->dispatcher()) {
  // Ready foreground tasks run inside an update, so effects they push are flushed as soon as they
  // finish.
  platform_->dispatcher().set_runner(
      [this] { update([](App& app) { app.foreground().run_ready(); }); });
}

// The flag is cleared first so that Subscriptions destroyed while the members below are torn down
// skip their removal. The runner is detached so the dispatcher no longer calls back into this
// object.
App::~App() {
  *alive_ = false;
  platform_->dispatcher().set_runner(nullptr);
  windows_.clear();
  globals_.clear();
  effects_.clear();
  foreground_.clear();
  background_.reset();
  foreground_.clear();
}

BackgroundExecutor& App::background() {
  // The pool is created lazily, on first use.
  if (!background_) background_ = std::make_unique<BackgroundExecutor>();
  return *background_;
}

void App::run(std::function<void(App&)> launched) {
  // `launched` runs inside an update, so effects caused during startup flush when it returns.
  platform_->run(
      [this, launched = std::move(launched)] { update([&](App& app) { launched(app); }); });
}

void App::quit() {
  // Quitting is posted rather than done directly, so the platform quits from the loop and not from
  // inside the caller's handler.
  foreground_.post([this] { platform_->quit(); });
}

bool App::is_main_thread() const { return foreground_.is_main_thread(); }

Subscription App::make_subscription(std::function<void()> remove) {
  // `remove` runs only while the App exists and `*alive_` is still true.
  return Subscription([alive = std::weak_ptr<bool>(alive_), remove = std::move(remove)] {
    if (auto a = alive.lock(); a && *a) remove();
  });
}

void App::notify(EntityId id) {
  push_effect({Effect::Notify, id, std::type_index(typeid(void)), nullptr, {}});
}

void App::defer(std::function<void(App&)> f) {
  // Wrapping in update means a defer made outside any update still flushes at once. Capturing `f`
  // by reference works because update runs its callable synchronously.
  update([&](App&) {
    push_effect({Effect::Deferred, 0, std::type_index(typeid(void)), nullptr, std::move(f)});
  });
}

void App::flush_effects() {
  // A nested flush returns at once, because this loop also picks up effects pushed by the
  // callbacks it runs.
  if (flushing_) return;
  flushing_ = true;
  ++update_depth_;  // effects' own updates queue behind them
  while (!effects_.empty()) {
    Effect e = std::move(effects_.front());
    effects_.pop_front();
    switch (e.kind) {
      case Effect::Notify: {
        if (auto it = observers_.find(e.entity); it != observers_.end()) {
          // Before each call the list is looked up again, so a callback removed by an earlier one
          // in the same walk is skipped.
          auto list = it->second.snapshot();
          for (auto& [key, f] : list) {
            auto again = observers_.find(e.entity);
            if (again == observers_.end() || !again->second.alive(key)) continue;
            (*f)(*this);
          }
        }
        // After the observers run, every window whose rendered view includes the entity is
        // redrawn.
        for (auto& w : windows_)
          if (w->rendered_view(e.entity)) w->refresh();
        break;
      }
      case Effect::Emit: {
        auto k = std::make_pair(e.entity, e.type);
        if (auto it = subscribers_.find(k); it != subscribers_.end()) {
          auto list = it->second.snapshot();
          for (auto& [key, f] : list) {
            auto again = subscribers_.find(k);
            if (again == subscribers_.end() || !again->second.alive(key)) continue;
            (*f)(e.payload.get(), *this);
          }
        }
        break;
      }
      case Effect::GlobalChanged: {
        if (auto it = global_observers_.find(e.type); it != global_observers_.end()) {
          auto list = it->second.snapshot();
          for (auto& [key, f] : list) {
            if (!global_observers_[e.type].alive(key)) continue;
            (*f)(*this);
          }
        }
        break;
      }
      case Effect::Deferred:
        // `update_depth_` is still raised here, so updates made by the deferred function only
        // queue their effects for this loop.
        e.deferred(*this);
        break;
    }
  }
  --update_depth_;
  flushing_ = false;
}

Window& App::open_window(const WindowOptions& options,
                         const std::function<void(Window&, App&)>& build_root) {
  WindowOptions o = options;
  // Without bounds, an 800x600 window is centred on the primary display. A 1920x1080 display at
  // 0,0 gives origin 560,240; with no display the origin is 0,0.
  if (!o.bounds) {
    Size size{800, 600};
    auto display = primary_display();
    Point origin{0, 0};
    if (display)
      origin = {display->origin.x + display->size.width / 2 - size.width / 2,
                display->origin.y + display->size.height / 2 - size.height / 2};
    o.bounds = Bounds{origin, size};
  }
  windows_.push_back(std::make_unique<Window>(*this, o));
  Window& w = *windows_.back();
  // The root is built inside an update, so its effects flush before the window is shown.
  update([&](App& app) {
    if (build_root) build_root(w, app);
  });
  if (o.show) w.show();
  return w;
}

void App::refresh_windows() {
  for (auto& w : windows_) w->refresh();
}

Subscription App::intercept_keystrokes(
    std::function<void(const KeystrokeEvent&, Window&, App&)> f) {
  uint64_t key = interceptors_.add(std::move(f));
  return make_subscription([this, key] { interceptors_.remove(key); });
}

}  // namespace ui
