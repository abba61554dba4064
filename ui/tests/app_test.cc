/*
 * Tests App's entity model. Observers and event subscribers wait until the running update ends and
 * then run in order. Weak handles end with the last strong handle, globals notify their observers,
 * and deferred work and quit wait for the effect cycle.
 */
#include <gtest/gtest.h>

#include "ui/testing/test_platform.h"

namespace ui {
namespace {

using testing::TestApp;

struct Counter {
  int value = 0;
};
struct Changed {
  int value;
};

TEST(App, NotifyRunsObserversAfterTheUpdateInOrder) {
  TestApp t;
  auto counter = t.app().new_entity(Counter{});
  std::vector<std::string> log;
  // Observers queued by notify run after the update returns, so observer1 reads 2 rather than the
  // 1 present at notify.
  auto s1 = t.app().observe<Counter>(counter, [&](Entity<Counter> c, App& app) {
    log.push_back("observer1 sees " + std::to_string(c.read(app).value));
  });
  auto s2 =
      t.app().observe<Counter>(counter, [&](Entity<Counter>, App&) { log.push_back("observer2"); });
  counter.update(t.app(), [&](Counter& c, Context<Counter>& cx) {
    c.value = 1;
    cx.notify();
    log.push_back("after notify");
    c.value = 2;
  });
  EXPECT_EQ(log, (std::vector<std::string>{"after notify", "observer1 sees 2", "observer2"}));

  // A dropped subscription ends; dropping one from inside another observer is safe.
  log.clear();
  // Dropping s2 unregisters it before the next notify.
  s2.reset();
  Subscription s3;
  s3 = t.app().observe<Counter>(counter, [&](Entity<Counter>, App&) {
    log.push_back("s3");
    // observer1 was registered first, so it has already run in this pass when s3 drops it.
    s1.reset();
  });
  counter.update(t.app(), [](Counter&, Context<Counter>& cx) { cx.notify(); });
  EXPECT_EQ(log, (std::vector<std::string>{"observer1 sees 2", "s3"}));
}

TEST(App, EventsAreDeliveredInOrderAndNotReentrantly) {
  TestApp t;
  auto source = t.app().new_entity(Counter{});
  auto sink = t.app().new_entity(Counter{});
  std::vector<int> seen;
  auto sub =
      t.app().subscribe<Changed, Counter>(source, [&](Entity<Counter>, const Changed& e, App& app) {
        seen.push_back(e.value);
        // Emitting from inside a subscriber queues behind the current event.
        if (e.value == 1)
          source.update(app, [](Counter&, Context<Counter>& cx) { cx.emit(Changed{3}); });
        seen.push_back(-e.value);
      });
  source.update(t.app(), [](Counter&, Context<Counter>& cx) {
    cx.emit(Changed{1});
    cx.emit(Changed{2});
  });
  // Event 3 is emitted while event 1 is being handled, yet it is delivered only after event 2
  // finishes.
  EXPECT_EQ(seen, (std::vector<int>{1, -1, 2, -2, 3, -3}));

  // A subscription through a Context reaches the subscriber entity while it exists.
  Subscription held = sink.update(t.app(), [&](Counter&, Context<Counter>& cx) {
    // The subscription is returned out of the update to keep it alive in held. The handler
    // receives the subscriber's own state, which goes from 0 to 5.
    return cx.subscribe<Changed>(source, [](Counter& self, Entity<Counter>, const Changed& e,
                                            Context<Counter>&) { self.value += e.value; });
  });
  source.update(t.app(), [](Counter&, Context<Counter>& cx) { cx.emit(Changed{5}); });
  EXPECT_EQ(sink.read(t.app()).value, 5);
}

TEST(App, WeakEntityEndsWithItsLastHandle) {
  TestApp t;
  WeakEntity<Counter> weak;
  {
    auto e = t.app().new_entity(Counter{4});
    // update on a weak handle returns whether the entity was still alive to run the callback.
    weak = e.downgrade();
    EXPECT_TRUE(weak.update(t.app(), [](Counter& c, Context<Counter>&) { c.value++; }));
    EXPECT_EQ(e.read(t.app()).value, 5);
  }
  EXPECT_FALSE(weak.alive());
  // ADD_FAILURE fails the test if the callback runs on a dead entity.
  EXPECT_FALSE(weak.update(t.app(), [](Counter&, Context<Counter>&) { ADD_FAILURE(); }));
}

struct Theme {
  int kind = 0;
};

TEST(App, GlobalsByTypeWithObservers) {
  TestApp t;
  EXPECT_FALSE(t.app().has_global<Theme>());
  int runs = 0;
  auto sub = t.app().observe_global<Theme>([&](App& app) {
    ++runs;
    EXPECT_EQ(app.global<Theme>().kind, 2);
  });
  t.app().set_global(Theme{2});
  EXPECT_EQ(runs, 1);
  // Writing the same kind 2 still counts, so observers fire on each update, not only on a change.
  t.app().update_global<Theme>([](Theme& th, App&) { th.kind = 2; });
  EXPECT_EQ(runs, 2);
  sub.reset();
  t.app().set_global(Theme{3});
  // After reset, set_global no longer reaches the observer.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(t.app().global<Theme>().kind, 3);
}

TEST(App, DeferRunsAfterTheCurrentEffectsAndQuitIsDeferred) {
  TestApp t;
  std::vector<int> order;
  t.app().update([&](App& app) {
    app.defer([&](App&) { order.push_back(2); });
    order.push_back(1);
  });
  // The deferred callback ran once the update closure had returned.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  t.app().quit();
  // quit takes effect only at the next settle.
  EXPECT_FALSE(t.platform().quit_requested());
  t.run_until_parked();
  EXPECT_TRUE(t.platform().quit_requested());
}

}  // namespace
}  // namespace ui
