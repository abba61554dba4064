/*
 * Tests the unbounded channel: each sender's values keep their order under concurrent sends, the
 * channel closes only once every sender is gone and the queue is empty, timed and non-blocking
 * receives return nothing without blocking forever, and sends fail once the receiver is gone.
 */
#include "platform/watch/channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tavlin_platform::channel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversEachSendersValuesInOrderFromManyThreads) {
  auto [sender, receiver] = unbounded<std::pair<int, int>>();
  constexpr int kThreads = 4, kEach = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread owns its own copy of the sender, so recv only sees the channel closed after all
    // four threads have made their 1000 sends.
    threads.emplace_back([t, copy = sender]() mutable {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(copy.send({t, i}));
    });
  }
  { auto dropped = std::move(sender); }  // only the threads' copies keep it open
  std::vector<int> next(kThreads, 0);
  while (auto value = receiver.recv()) {
    // Threads interleave freely, so the test checks only each thread's own sequence: next[t] must
    // count 0 to 999.
    EXPECT_EQ(value->second, next[value->first]++) << "thread " << value->first;
  }
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(next, ::testing::Each(kEach));
  EXPECT_TRUE(receiver.closed());
}

TEST(Channel, ClosingAndWaiting) {
  auto [sender, receiver] = unbounded<std::string>();
  EXPECT_EQ(receiver.try_recv(), std::nullopt);
  EXPECT_EQ(receiver.recv_for(10ms), std::nullopt);  // open, but nothing came
  EXPECT_FALSE(receiver.closed());
  ASSERT_TRUE(sender.send("a"));
  ASSERT_TRUE(sender.send("b"));
  { auto gone = std::move(sender); }
  EXPECT_FALSE(receiver.closed());  // values still queued
  EXPECT_EQ(receiver.recv(), "a");
  EXPECT_EQ(receiver.try_recv(), "b");
  // With no sender left and the queue empty, the wait predicate already holds, so recv does not
  // block.
  EXPECT_EQ(receiver.recv(), std::nullopt);  // closed: returns at once
  EXPECT_TRUE(receiver.closed());

  auto [orphan, dropped] = unbounded<int>();
  { auto gone = std::move(dropped); }
  // The receiver's destructor marked the channel receiverless, so send refuses the value.
  EXPECT_FALSE(orphan.send(1));
}

TEST(Channel, RecvWakesForALaterSend) {
  auto [sender, receiver] = unbounded<int>();
  // The sender is moved into the thread, so it is destroyed when the thread ends, and the second
  // recv then returns nothing.
  std::thread later([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    s.send(7);
  });
  EXPECT_EQ(receiver.recv(), 7);
  later.join();
  EXPECT_EQ(receiver.recv(), std::nullopt);
}

}  // namespace
}  // namespace tavlin_platform::channel
