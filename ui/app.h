// The application: entities, app-wide singletons, effects, windows, actions and executors.
//
// State lives in entities (Entity<T>, a strong handle; WeakEntity<T>). Changing one goes
// through `update`, which lends the value and a Context<T>; `cx.notify()` tells observers
// and redraws the windows that show it, `cx.emit(event)` tells subscribers. Observers,
// subscribers and global observers run after the current update, in order, never
// re-entrantly (the effect queue).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/diagnostic.h"
#include "ui/action.h"
#include "ui/channel.h"
#include "ui/executor.h"
#include "ui/focus.h"
#include "ui/input.h"
#include "ui/keymap.h"
#include "ui/platform.h"
#include "ui/subscription.h"
#include "ui/task.h"

namespace ui {

class App;
class Window;
template <class T>
class Context;
template <class T>
class Entity;

using EntityId = uint64_t;

namespace detail {

struct EntitySlotBase {
  EntityId id = 0;
  bool leased = false;
  virtual ~EntitySlotBase() = default;
};

template <class T>
struct EntitySlot : EntitySlotBase {
  std::optional<T> value;
};

// Callbacks keyed by a registration id; removal during a walk is safe.
template <class F>
class CallbackList {
 public:
  uint64_t add(F f) {
    uint64_t id = next_++;
    items_.emplace(id, std::make_shared<F>(std::move(f)));
    return id;
  }
  void remove(uint64_t id) { items_.erase(id); }
  bool empty() const { return items_.empty(); }
  // A snapshot; callbacks removed meanwhile are skipped by `alive`.
  std::vector<std::pair<uint64_t, std::shared_ptr<F>>> snapshot() const {
    return {items_.begin(), items_.end()};
  }
  bool alive(uint64_t id) const { return items_.count(id) != 0; }

 private:
  std::map<uint64_t, std::shared_ptr<F>> items_;
  uint64_t next_ = 1;
};

}  // namespace detail

template <class T>
class WeakEntity;

// A strong handle to an entity of type T; the entity lives while one exists.
template <class T>
class Entity {
 public:
  Entity() = default;
  EntityId id() const { return slot_->id; }
  explicit operator bool() const { return slot_ != nullptr; }

  const T& read(const App&) const { return *slot_->value; }
  // f(T&, Context<T>&); returns what f returns.
  template <class F>
  decltype(auto) update(App& app, F&& f) const;
  WeakEntity<T> downgrade() const;

  friend bool operator==(const Entity& a, const Entity& b) { return a.slot_ == b.slot_; }

 private:
  friend class App;
  friend class WeakEntity<T>;
  explicit Entity(std::shared_ptr<detail::EntitySlot<T>> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<detail::EntitySlot<T>> slot_;
};

template <class T>
class WeakEntity {
 public:
  WeakEntity() = default;
  std::optional<Entity<T>> upgrade() const {
    if (auto s = slot_.lock()) return Entity<T>(std::move(s));
    return std::nullopt;
  }
  bool alive() const { return !slot_.expired(); }
  // Updates when the entity still exists; returns whether it did.
  template <class F>
  bool update(App& app, F&& f) const {
    auto e = upgrade();
    if (!e) return false;
    e->update(app, std::forward<F>(f));
    return true;
  }

 private:
  friend class Entity<T>;
  std::weak_ptr<detail::EntitySlot<T>> slot_;
};

template <class T>
WeakEntity<T> Entity<T>::downgrade() const {
  WeakEntity<T> w;
  w.slot_ = slot_;
  return w;
}

class App {
 public:
  explicit App(std::unique_ptr<Platform> platform);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop; `launched` runs once, on the main thread, when it has started.
  void run(std::function<void(App&)> launched);
  // Quits after the current work (deferred, never from inside a handler).
  void quit();
  bool is_main_thread() const;

  // --- Entities
  // build(Context<T>&) returns the new T.
  template <class T, class F>
  Entity<T> new_entity(F&& build);
  template <class T>
  Entity<T> new_entity(T value) {
    return new_entity<T>([&](Context<T>&) { return std::move(value); });
  }
  // Runs f(App&) and then the effects it caused.
  template <class F>
  decltype(auto) update(F&& f);
  // f(Entity<U>, App&) after each notify of `entity`.
  template <class U>
  Subscription observe(const Entity<U>& entity, std::function<void(Entity<U>, App&)> f);
  // f(Entity<U>, const E&, App&) for each event E the entity emits.
  template <class E, class U>
  Subscription subscribe(const Entity<U>& entity, std::function<void(Entity<U>, const E&, App&)> f);
  void notify(EntityId id);

  // --- App-wide singletons by type
  template <class G>
  void set_global(G value);
  template <class G>
  G& global() {
    auto* g = try_global<G>();
    if (!g) tavlin_base::fatal("no global of this type");
    return *g;
  }
  template <class G>
  G* try_global() {
    auto it = globals_.find(std::type_index(typeid(G)));
    return it == globals_.end() ? nullptr : static_cast<G*>(it->second.get());
  }
  template <class G>
  bool has_global() {
    return try_global<G>() != nullptr;
  }
  // f(G&, App&); observers run afterwards.
  template <class G, class F>
  decltype(auto) update_global(F&& f);
  template <class G>
  Subscription observe_global(std::function<void(App&)> f);

  // Runs f after the current effects.
  void defer(std::function<void(App&)> f);

  // --- Windows
  // `root` builds the root view once the window exists.
  Window& open_window(const WindowOptions& options,
                      const std::function<void(Window&, App&)>& build_root);
  const std::vector<std::unique_ptr<Window>>& windows() const { return windows_; }
  // Redraws every window.
  void refresh_windows();
  std::optional<Bounds> primary_display() const { return platform_->primary_display(); }
  WindowAppearance appearance() const { return platform_->appearance(); }

  // --- Actions and keys
  Keymap& keymap() { return keymap_; }
  void bind_keys(std::vector<KeyBinding> bindings) { keymap_.add(std::move(bindings)); }
  // App-wide action listeners, after (bubble) or before (capture) the focus path's.
  template <class A>
  Subscription on_action(std::function<void(const A&, Window&, App&)> f,
                         DispatchPhase phase = DispatchPhase::Bubble);
  // Sees every keystroke before the key bindings; `window.stop_propagation()` swallows it.
  Subscription intercept_keystrokes(std::function<void(const KeystrokeEvent&, Window&, App&)> f);

  // --- Executors
  ForegroundExecutor& foreground() { return foreground_; }
  BackgroundExecutor& background();
  Instant now() const { return foreground_.now(); }
  template <class T>
  Task<T> spawn(Task<T> task) {
    task.start(foreground_);
    return task;
  }
  Timer timer(Duration delay) { return Timer(foreground_, delay); }
  // Runs work on the pool; the task gives its result on the main thread.
  template <class F>
  auto spawn_background(F work) {
    return run_in_background(foreground_, background(), std::move(work));
  }

  // --- Services
  TextSystem& text_system() { return platform_->text_system(); }
  Platform& platform() { return *platform_; }
  void write_to_clipboard(const std::string& text) { platform_->write_to_clipboard(text); }
  std::optional<std::string> read_from_clipboard() { return platform_->read_from_clipboard(); }
  // The primary selection: text fields set it when text is selected, a middle click pastes it.
  void write_to_primary(const std::string& text) { platform_->write_to_primary(text); }
  std::optional<std::string> read_from_primary() { return platform_->read_from_primary(); }

  // --- For the window and backends
  struct AppActionListener {
    ActionTypeId type;
    DispatchPhase phase;
    std::function<void(const Action&, Window&, App&)> f;
  };
  detail::CallbackList<AppActionListener>& action_listeners() { return action_listeners_; }
  detail::CallbackList<std::function<void(const KeystrokeEvent&, Window&, App&)>>& interceptors() {
    return interceptors_;
  }
  void flush_effects();

 private:
  template <class T>
  friend class Context;
  template <class T>
  friend class Entity;

  struct Effect {
    enum Kind { Notify, Emit, GlobalChanged, Deferred } kind;
    EntityId entity = 0;
    std::type_index type = std::type_index(typeid(void));
    std::shared_ptr<const void> payload;
    std::function<void(App&)> deferred;
  };
  void push_effect(Effect e) { effects_.push_back(std::move(e)); }
  EntityId next_entity_id() { return next_entity_id_++; }
  Subscription make_subscription(std::function<void()> remove);

  std::unique_ptr<Platform> platform_;
  ForegroundExecutor foreground_;
  std::unique_ptr<BackgroundExecutor> background_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int update_depth_ = 0;
  bool flushing_ = false;
  std::deque<Effect> effects_;
  EntityId next_entity_id_ = 1;

  std::unordered_map<EntityId, detail::CallbackList<std::function<void(App&)>>> observers_;
  std::map<std::pair<EntityId, std::type_index>,
           detail::CallbackList<std::function<void(const void*, App&)>>>
      subscribers_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> globals_;
  std::unordered_map<std::type_index, detail::CallbackList<std::function<void(App&)>>>
      global_observers_;
  std::vector<std::unique_ptr<Window>> windows_;
  Keymap keymap_;
  detail::CallbackList<AppActionListener> action_listeners_;
  detail::CallbackList<std::function<void(const KeystrokeEvent&, Window&, App&)>> interceptors_;
};

// Qt's `emit` keyword macro would rename Context::emit in files that include Qt headers.
#pragma push_macro("emit")
#undef emit

// What an entity's update (and its render) receives besides the value itself.
template <class T>
class Context {
 public:
  Context(App& app, WeakEntity<T> self, EntityId id) : app_(app), self_(std::move(self)), id_(id) {}

  App& app() { return app_; }
  operator App&() { return app_; }
  EntityId entity_id() const { return id_; }
  Entity<T> entity() const { return *self_.upgrade(); }
  WeakEntity<T> weak_entity() const { return self_; }

  // Observers run and the windows showing this entity redraw, after the current update.
  void notify() { app_.notify(id_); }
  template <class E>
  void emit(E event) {
    App::Effect e{App::Effect::Emit,
                  id_,
                  std::type_index(typeid(E)),
                  std::make_shared<const E>(std::move(event)),
                  {}};
    app_.push_effect(std::move(e));
  }

  // An element listener that calls `method` on this entity (when it still exists):
  //   .on_action<Next>(cx.listener(&Workbench::on_next))   // on_next(const Next&, Window&,
  //   Context<Workbench>&)
  template <class Method>
  auto listener(Method method) {
    return [weak = self_, method](const auto& event, Window& window, App& app) {
      weak.update(app, [&](T& self, Context<T>& cx) { (self.*method)(event, window, cx); });
    };
  }
  // As listener, for any callable f(T&, const Event&, Window&, Context<T>&).
  template <class F>
  auto handler(F f) {
    return [weak = self_, f](const auto& event, Window& window, App& app) {
      weak.update(app, [&](T& self, Context<T>& cx) { f(self, event, window, cx); });
    };
  }

  // f(T&, Entity<U>, Context<T>&) after each notify of `other`, while both exist.
  template <class U, class F>
  Subscription observe(const Entity<U>& other, F f) {
    return app_.observe<U>(other, [weak = self_, f](Entity<U> e, App& app) {
      weak.update(app, [&](T& self, Context<T>& cx) { f(self, e, cx); });
    });
  }
  // f(T&, Entity<U>, const E&, Context<T>&) for each event E of `other`.
  template <class E, class U, class F>
  Subscription subscribe(const Entity<U>& other, F f) {
    return app_.subscribe<E, U>(other, [weak = self_, f](Entity<U> e, const E& ev, App& app) {
      weak.update(app, [&](T& self, Context<T>& cx) { f(self, e, ev, cx); });
    });
  }
  // f(T&, Context<T>&) after each change of the global G.
  template <class G, class F>
  Subscription observe_global(F f) {
    return app_.observe_global<G>([weak = self_, f](App& app) {
      weak.update(app, [&](T& self, Context<T>& cx) { f(self, cx); });
    });
  }

  // Forwarded from App for brevity in views.
  template <class G>
  G& global() {
    return app_.global<G>();
  }
  template <class G>
  G* try_global() {
    return app_.try_global<G>();
  }
  template <class G>
  void set_global(G value) {
    app_.set_global<G>(std::move(value));
  }
  template <class R>
  Task<R> spawn(Task<R> task) {
    return app_.spawn(std::move(task));
  }
  Timer timer(Duration delay) { return app_.timer(delay); }
  Instant now() const { return app_.now(); }
  void refresh_windows() { app_.refresh_windows(); }
  void defer(std::function<void(App&)> f) { app_.defer(std::move(f)); }

 private:
  App& app_;
  WeakEntity<T> self_;
  EntityId id_;
};

#pragma pop_macro("emit")

// ---- implementation of the templates

template <class T>
template <class F>
decltype(auto) Entity<T>::update(App& app, F&& f) const {
  return app.update([&](App& a) -> decltype(auto) {
    if (slot_->leased) tavlin_base::fatal("entity already being updated");
    slot_->leased = true;
    struct Release {
      detail::EntitySlotBase* s;
      ~Release() { s->leased = false; }
    } release{slot_.get()};
    Context<T> cx(a, downgrade(), slot_->id);
    return f(*slot_->value, cx);
  });
}

template <class F>
decltype(auto) App::update(F&& f) {
  ++update_depth_;
  struct Leave {
    App& app;
    ~Leave() {
      if (--app.update_depth_ == 0) app.flush_effects();
    }
  } leave{*this};
  return f(*this);
}

template <class T, class F>
Entity<T> App::new_entity(F&& build) {
  auto slot = std::make_shared<detail::EntitySlot<T>>();
  slot->id = next_entity_id();
  Entity<T> e(slot);
  update([&](App& app) {
    slot->leased = true;
    Context<T> cx(app, e.downgrade(), slot->id);
    slot->value.emplace(build(cx));
    slot->leased = false;
  });
  return e;
}

template <class U>
Subscription App::observe(const Entity<U>& entity, std::function<void(Entity<U>, App&)> f) {
  EntityId id = entity.id();
  auto weak = entity.downgrade();
  uint64_t key = observers_[id].add([weak, f = std::move(f)](App& app) {
    if (auto e = weak.upgrade()) f(*e, app);
  });
  return make_subscription([this, id, key] {
    auto it = observers_.find(id);
    if (it == observers_.end()) return;
    it->second.remove(key);
    if (it->second.empty()) observers_.erase(it);
  });
}

template <class E, class U>
Subscription App::subscribe(const Entity<U>& entity,
                            std::function<void(Entity<U>, const E&, App&)> f) {
  auto k = std::make_pair(entity.id(), std::type_index(typeid(E)));
  auto weak = entity.downgrade();
  uint64_t key = subscribers_[k].add([weak, f = std::move(f)](const void* ev, App& app) {
    if (auto e = weak.upgrade()) f(*e, *static_cast<const E*>(ev), app);
  });
  return make_subscription([this, k, key] {
    auto it = subscribers_.find(k);
    if (it == subscribers_.end()) return;
    it->second.remove(key);
    if (it->second.empty()) subscribers_.erase(it);
  });
}

template <class G>
void App::set_global(G value) {
  update([&](App&) {
    globals_[std::type_index(typeid(G))] = std::make_shared<G>(std::move(value));
    push_effect({Effect::GlobalChanged, 0, std::type_index(typeid(G)), nullptr, {}});
  });
}

template <class G, class F>
decltype(auto) App::update_global(F&& f) {
  return update([&](App& app) -> decltype(auto) {
    push_effect({Effect::GlobalChanged, 0, std::type_index(typeid(G)), nullptr, {}});
    return f(app.global<G>(), app);
  });
}

template <class G>
Subscription App::observe_global(std::function<void(App&)> f) {
  auto type = std::type_index(typeid(G));
  uint64_t key = global_observers_[type].add(std::move(f));
  return make_subscription([this, type, key] { global_observers_[type].remove(key); });
}

template <class A>
Subscription App::on_action(std::function<void(const A&, Window&, App&)> f, DispatchPhase phase) {
  uint64_t key = action_listeners_.add(
      {action_type_id<A>(), phase, [f = std::move(f)](const Action& a, Window& w, App& app) {
         f(static_cast<const A&>(a), w, app);
       }});
  return make_subscription([this, key] { action_listeners_.remove(key); });
}

}  // namespace ui
