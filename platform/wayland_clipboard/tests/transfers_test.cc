// The Wayland clipboard's transfers on plain pipes, with the clock given: reads come back in
// the order they were started, a source that never writes or writes without end is given
// up at its deadline or limit, or as soon as a later copy has been read, and our own writes
// survive a reader that leaves.
#include "platform/wayland_clipboard/transfers.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tavlin_platform::wayland_clipboard {
namespace {

using namespace std::chrono_literals;
using Status = WaylandCopy::Status;

// A pipe whose read end does not block, as the clipboard makes it.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    read = ends[0];
    write = ends[1];
    fcntl(read, F_SETFL, O_NONBLOCK);
  }
  void send(const std::string& text) {
    ASSERT_EQ(::write(write, text.data(), text.size()), ssize_t(text.size()));
  }
  void end() {
    ::close(write);
    write = -1;
  }
  ~Pipe() {
    if (write >= 0) ::close(write);
  }
};

// How long the clipboard's thread would sleep in poll(): -1 for ever.
int poll_timeout(const Transfers& transfers, Transfers::Clock::time_point now) {
  std::vector<pollfd> fds;
  int timeout = -1;
  transfers.prepare(fds, timeout, now);
  return timeout;
}

WaylandCopy copy_of(std::string type) {
  WaylandCopy copy;
  copy.types = {std::move(type)};
  return copy;
}

struct TransfersTest : ::testing::Test {
  TransfersTest() {
    options.max_bytes = 16;
    options.answer_timeout = 1s;
    options.transfer_timeout = 3s;
    options.replaced_grace = 250ms;
    // As on the clipboard's thread.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  }
  ~TransfersTest() override {
    // A write to a closed pipe left SIGPIPE pending; it must not end the tests once unblocked.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    timespec zero{};
    while (sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }

  // Hands the pipe's write end over, not blocking, as the clipboard's thread gets it.
  static int take_write_end(Pipe& pipe) {
    fcntl(pipe.write, F_SETFL, O_NONBLOCK);
    return std::exchange(pipe.write, -1);
  }

  Options options;
  sigset_t old_mask;
  Transfers::Clock::time_point t0 = Transfers::Clock::now();
};

TEST_F(TransfersTest, ReadsComeBackInTheOrderTheyStarted) {
  Transfers transfers(options);
  Pipe first, second, third;
  transfers.read(first.read, copy_of("first"), nullptr, t0);
  transfers.read(second.read, copy_of("second"), nullptr, t0);
  transfers.read(third.read, copy_of("third"), nullptr, t0);
  transfers.advance(t0);
  EXPECT_TRUE(transfers.take_finished().empty());
  second.send("two");
  second.end();
  first.send("one");
  first.end();
  transfers.advance(t0);
  auto done = transfers.take_finished();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].status, Status::Read);
  EXPECT_EQ(done[0].text, "one");
  EXPECT_EQ(done[1].text, "two");
  EXPECT_FALSE(transfers.idle());  // the third is read on
}

TEST_F(TransfersTest, ACopyReplacedByOneAlreadyReadIsGivenUpOnceItsSourceHadItsGrace) {
  Transfers transfers(options);
  Pipe silent, partial, quick, newer;
  transfers.read(silent.read, copy_of("silent"), nullptr, t0);
  transfers.read(partial.read, copy_of("partial"), nullptr, t0);
  transfers.read(quick.read, copy_of("quick"), nullptr, t0);
  transfers.read(newer.read, copy_of("newer"), nullptr, t0 + 100ms);
  transfers.read(-1, copy_of("no text"), nullptr, t0 + 100ms);
  partial.send("the first half");
  newer.send("newer");
  newer.end();
  transfers.advance(t0 + 100ms);
  EXPECT_TRUE(transfers.take_finished().empty());
  EXPECT_EQ(poll_timeout(transfers, t0 + 100ms), 150);  // poll wakes when their grace ends

  // Written to the end within its grace: kept.
  quick.send("quick");
  quick.end();
  transfers.advance(t0 + 249ms);
  EXPECT_TRUE(transfers.take_finished().empty());
  transfers.advance(t0 + 250ms);
  auto done = transfers.take_finished();
  ASSERT_EQ(done.size(), 5u);
  EXPECT_EQ(done[0].status, Status::Replaced);
  EXPECT_EQ(done[1].status, Status::Replaced);
  EXPECT_EQ(done[1].text, "");
  EXPECT_EQ(done[2].status, Status::Read);
  EXPECT_EQ(done[2].text, "quick");
  EXPECT_EQ(done[3].text, "newer");
  EXPECT_EQ(done[4].status, Status::NoText);
  EXPECT_TRUE(transfers.idle());
  // Their pipes are closed: a source still writing is stopped.
  EXPECT_EQ(::write(partial.write, "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(::write(silent.write, "x", 1), -1);
}

TEST_F(TransfersTest, ACopyAskedForLongerAgoThanTheGraceIsGivenUpOnceTheNewerIsRead) {
  Transfers transfers(options);
  Pipe slow, newer;
  transfers.read(slow.read, copy_of("slow"), nullptr, t0);
  slow.send("a first piece");
  transfers.advance(t0 + 100ms);
  transfers.read(newer.read, copy_of("newer"), nullptr, t0 + 300ms);
  transfers.advance(t0 + 300ms);
  EXPECT_TRUE(transfers.take_finished().empty());  // the newer is not read yet
  newer.send("newer");
  newer.end();
  transfers.advance(t0 + 310ms);
  auto done = transfers.take_finished();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].status, Status::Replaced);
  EXPECT_EQ(done[1].text, "newer");
}

TEST_F(TransfersTest, ASourceThatNeverWritesIsGivenUpAtItsDeadline) {
  Transfers transfers(options);
  Pipe silent;
  transfers.read(silent.read, copy_of("silent"), nullptr, t0);
  EXPECT_EQ(poll_timeout(transfers, t0), 1000);  // poll wakes for its deadline

  transfers.advance(t0 + 999ms);
  EXPECT_TRUE(transfers.take_finished().empty());
  transfers.advance(t0 + 1s);
  auto done = transfers.take_finished();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].status, Status::NoAnswer);
}

TEST_F(TransfersTest, ASourceThatTricklesIsGivenUpAtTheTransfersDeadline) {
  Transfers transfers(options);
  Pipe slow;
  transfers.read(slow.read, copy_of("slow"), nullptr, t0);
  for (auto t = t0; t < t0 + 3s; t += 500ms) {
    slow.send("a");
    transfers.advance(t);
    ASSERT_TRUE(transfers.take_finished().empty());
  }
  transfers.advance(t0 + 3s);
  auto done = transfers.take_finished();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].status, Status::NoAnswer);
  EXPECT_EQ(done[0].text, "");
}

TEST_F(TransfersTest, MoreThanTheLimitIsRefusedAndTheSourceStopped) {
  Transfers transfers(options);
  Pipe endless, exact;
  transfers.read(endless.read, copy_of("endless"), nullptr, t0);
  transfers.read(exact.read, copy_of("exact"), nullptr, t0);
  endless.send(std::string(17, 'x'));
  exact.send(std::string(16, 'y'));
  exact.end();
  transfers.advance(t0);
  auto done = transfers.take_finished();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].status, Status::TooLarge);
  EXPECT_EQ(done[0].text, "");
  EXPECT_EQ(done[1].status, Status::Read);
  EXPECT_EQ(done[1].text, std::string(16, 'y'));
  // The reading end is closed: the source's next write fails instead of waiting.
  EXPECT_EQ(::write(endless.write, "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
}

TEST_F(TransfersTest, TextIsMadeValidUtf8AndOursIsKnownByItsText) {
  Transfers transfers(options);
  Pipe broken, ours, same_as_ours_later;
  auto own = std::make_shared<const std::string>("mine");
  transfers.read(broken.read, copy_of("text/plain"), nullptr, t0);
  transfers.read(ours.read, copy_of("text/plain"), own, t0);
  transfers.read(same_as_ours_later.read, copy_of("text/plain"), nullptr, t0);
  broken.send("a\xff");
  broken.end();
  ours.send("mine");
  ours.end();
  same_as_ours_later.send("mine");
  same_as_ours_later.end();
  transfers.advance(t0);
  auto done = transfers.take_finished();
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].text, "a\ufffd");
  EXPECT_TRUE(done[1].own);
  EXPECT_FALSE(done[2].own);  // no source of ours was the selection then
}

TEST_F(TransfersTest, OurWritesReachTheReaderAndOneWhoLeavesEndsNothingElse) {
  Transfers transfers(options);
  Pipe reader, gone;
  auto text = std::make_shared<const std::string>(200 * 1024, 'z');  // more than a pipe holds
  transfers.write(take_write_end(reader), text, t0);
  transfers.write(take_write_end(gone), text, t0);
  ::close(gone.read);

  std::string received;
  char buffer[65536];
  for (int turn = 0; turn < 100 && received.size() < text->size(); ++turn) {
    transfers.advance(t0);
    ssize_t n;
    while ((n = ::read(reader.read, buffer, sizeof buffer)) > 0) received.append(buffer, size_t(n));
  }
  transfers.advance(t0);
  EXPECT_EQ(received.size(), text->size());
  EXPECT_TRUE(transfers.idle());
  EXPECT_EQ(::read(reader.read, buffer, sizeof buffer), 0);  // closed once written
  ::close(reader.read);
}

TEST_F(TransfersTest, AReaderThatStopsTakingIsGivenUp) {
  Transfers transfers(options);
  Pipe stalled;
  transfers.write(take_write_end(stalled), std::make_shared<const std::string>(200 * 1024, 'z'),
                  t0);
  transfers.advance(t0);
  EXPECT_FALSE(transfers.idle());
  transfers.advance(t0 + 3s);
  EXPECT_TRUE(transfers.idle());
  ::close(stalled.read);
}

}  // namespace
}  // namespace tavlin_platform::wayland_clipboard
