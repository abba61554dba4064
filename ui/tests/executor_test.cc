/*
 * Tests the foreground executor, the background pool and channels. Coroutine tasks wait on
 * virtual-clock timers and are cancelled when their handle drops unless detached. They can also
 * await other tasks, background jobs and channel receives. The pool's thread count is checked
 * through /proc. TestApp's advance_clock and run_until_parked drive each step, so results can be
 * asserted straight after.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <thread>

#include "ui/channel.h"
#include "ui/testing/test_platform.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

Task<void> tick(App& app, std::vector<std::string>& log, std::string name, Duration every,
                int times) {
  for (int i = 0; i < times; ++i) {
    // Each wait starts when the previous one ends, so with every = 300 ms the entries land at 300,
    // 600 and 900 ms.
    co_await app.timer(every);
    log.push_back(name + std::to_string(i));
  }
}

TEST(Executor, TimersFireInVirtualTimeOrder) {
  TestApp t;
  std::vector<std::string> log;
  auto a = t.app().spawn(tick(t.app(), log, "a", 300ms, 3));
  auto b = t.app().spawn(tick(t.app(), log, "b", 500ms, 2));
  t.run_until_parked();
  EXPECT_TRUE(log.empty());
  t.advance_clock(299ms);
  EXPECT_TRUE(log.empty());
  t.advance_clock(1ms);
  EXPECT_EQ(log, (std::vector<std::string>{"a0"}));
  // By 1300 ms, a has fired at 300, 600 and 900 and b at 500 and 1000. Merged by time, that gives
  // a0 b0 a1 a2 b1.
  t.advance_clock(1s);
  EXPECT_EQ(log, (std::vector<std::string>{"a0", "b0", "a1", "a2", "b1"}));
  EXPECT_TRUE(a.finished());
  EXPECT_TRUE(b.finished());
}

TEST(Executor, DroppingATaskCancelsItAtItsSuspension) {
  TestApp t;
  std::vector<std::string> log;
  {
    auto task = t.app().spawn(tick(t.app(), log, "x", 100ms, 5));
    // The timer fires at 100 and 200 ms, and the third wait falls due at 300.
    t.advance_clock(250ms);
    EXPECT_EQ(log.size(), 2u);
  }  // dropped while waiting on its third timer
  t.advance_clock(1s);
  EXPECT_EQ(log.size(), 2u);

  // Replacing a task restarts the wait (the "newer copy restarts the timer" pattern).
  Task<void> status;
  status = t.app().spawn(tick(t.app(), log, "s", 2s, 1));
  t.advance_clock(1500ms);
  // Assigning drops the s task 1500 ms in, and t's 2 s wait starts now. It falls due 3500 ms after
  // the start, so nothing has fired at 3000 ms and t0 lands at 3500.
  status = t.app().spawn(tick(t.app(), log, "t", 2s, 1));
  t.advance_clock(1500ms);
  EXPECT_EQ(log.size(), 2u);
  t.advance_clock(500ms);
  EXPECT_EQ(log.back(), "t0");
}

TEST(Executor, DetachedTaskRunsToItsEnd) {
  TestApp t;
  std::vector<std::string> log;
  t.app().spawn(tick(t.app(), log, "d", 10ms, 2)).detach();
  t.advance_clock(20ms);
  EXPECT_EQ(log.size(), 2u);
  // A detached task that never finishes is destroyed with the app, without leaks.
  auto [tx, rx] = channel<int>();
  auto forever = [](Receiver<int> rx) -> Task<void> {
    while (co_await rx.recv()) {
    }
  };
  // tx is still held, so the loop never ends, and the detached task is destroyed when TestApp
  // destroys the app.
  t.app().spawn(forever(std::move(rx))).detach();
  t.run_until_parked();
}

Task<int> add_later(App& app, int a, int b) {
  co_await app.timer(5ms);
  co_return a + b;
}

Task<int> await_other(App& app) {
  int x = co_await add_later(app, 1, 2);
  // The background result 40 is added to x = 3 from add_later, so the task yields 43.
  auto bg = app.spawn_background([] { return 40; });
  int y = co_await bg;
  co_return x + y;
}

TEST(Executor, TasksAwaitTasksAndBackgroundResults) {
  TestApp t;
  auto task = t.app().spawn(await_other(t.app()));
  // One 5 ms step is enough. The timer fires, and the background job completes within the same
  // settle, because run_until_parked waits for the pool and then runs the foreground again.
  t.advance_clock(5ms);
  ASSERT_TRUE(task.finished());
  EXPECT_EQ(task.take_result(), 43);
}

size_t threads_in_process() {
  // Counts threads by listing /proc/self/task, so this test needs Linux procfs.
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// Workers start as jobs need them, never more than the pool's size, and jobs that wait
// for each other each get a worker of their own.
TEST(BackgroundExecutor, StartsWorkersOnlyAsJobsNeedThem) {
  const size_t before = threads_in_process();
  BackgroundExecutor pool(4);
  // A new pool has not started any thread yet.
  EXPECT_EQ(threads_in_process(), before);

  // Three jobs that can only finish together.
  std::latch all_running(3);
  // The latch opens only when all three jobs run at once, which needs three workers.
  for (int i = 0; i < 3; ++i) pool.post([&] { all_running.arrive_and_wait(); });
  pool.wait_idle();
  EXPECT_EQ(threads_in_process(), before + 3);

  // One at a time, they reuse the waiting workers.
  std::atomic<int> done = 0;
  for (int i = 0; i < 10; ++i) {
    pool.post([&] { ++done; });
    // Each job finishes before the next is posted, so the existing workers are enough.
    pool.wait_idle();
  }
  EXPECT_EQ(done, 10);
  EXPECT_EQ(threads_in_process(), before + 3);

  // More at once than the pool holds: four workers, and all of them run.
  std::latch four_running(4);
  for (int i = 0; i < 8; ++i)
    pool.post([&, i] {
      // The first four jobs block until four run together, which forces a fourth worker. The other
      // four run afterwards, bringing done from 10 to 18.
      if (i < 4) four_running.arrive_and_wait();
      ++done;
    });
  pool.wait_idle();
  EXPECT_EQ(done, 18);
  EXPECT_EQ(threads_in_process(), before + 4);
}

// Appends each value until recv yields empty, then appends -1 to mark the close.
Task<void> collect(Receiver<int> rx, std::vector<int>& out) {
  while (auto v = co_await rx.recv()) out.push_back(*v);
  out.push_back(-1);  // closed
}

TEST(Channel, DeliversFromManyThreadsThenCloses) {
  TestApp t;
  auto [tx, rx] = channel<int>();
  std::vector<int> got;
  auto task = t.app().spawn(collect(std::move(rx), got));
  t.run_until_parked();
  {
    std::vector<std::thread> threads;
    for (int th = 0; th < 4; ++th)
      threads.emplace_back([tx = tx, th] {
        // Each value encodes its sender as v / 1000 and its sequence as v % 1000, and each thread
        // holds its own copy of tx.
        for (int i = 0; i < 250; ++i) tx.send(th * 1000 + i);
      });
    for (auto& th : threads) th.join();
  }
  t.run_until_parked();
  ASSERT_EQ(got.size(), 1000u);
  // Each sender's values arrive in the order sent.
  std::vector<int> last(4, -1);
  for (int v : got) {
    // For each sender, sequence numbers must rise strictly.
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
  // The original tx keeps the channel open after the thread copies are gone.
  EXPECT_FALSE(task.finished());
  { auto drop = std::move(tx); }
  t.run_until_parked();
  EXPECT_TRUE(task.finished());
  EXPECT_EQ(got.back(), -1);
}

TEST(Channel, SendToDroppedReceiverFails) {
  auto [tx, rx] = channel<std::string>();
  EXPECT_TRUE(tx.send("a"));
  // try_recv returns the queued value without any executor.
  EXPECT_EQ(rx.try_recv(), "a");
  { auto drop = std::move(rx); }
  EXPECT_FALSE(tx.send("b"));
}

Task<void> await_oneshot(OneshotReceiver<int> rx, std::optional<int>& out, bool& done) {
  out = co_await rx;
  done = true;
}

TEST(Channel, OneshotAcrossThreadsAndDroppedSender) {
  TestApp t;
  {
    auto [tx, rx] = oneshot<int>();
    std::optional<int> out;
    bool done = false;
    auto task = t.app().spawn(await_oneshot(std::move(rx), out, done));
    t.run_until_parked();
    // The send happens on another thread, and the next settle resumes the task with 7.
    std::thread th([tx = std::move(tx)]() mutable { tx.send(7); });
    th.join();
    t.run_until_parked();
    EXPECT_TRUE(done);
    EXPECT_EQ(out, 7);
  }
  {
    // Starting at 1 shows that the await really wrote nullopt.
    std::optional<int> out = 1;
    bool done = false;
    Task<void> task;
    {
      auto [tx, rx] = oneshot<int>();
      task = t.app().spawn(await_oneshot(std::move(rx), out, done));
      t.run_until_parked();
    }  // sender dropped without sending
    t.run_until_parked();
    EXPECT_TRUE(done);
    // A sender dropped without sending resolves the await with nullopt.
    EXPECT_EQ(out, std::nullopt);
  }
}

}  // namespace
}  // namespace ui
