// The Wayland clipboard's transfers on plain pipes, with the clock given: reads come back in
// the order they were started, a source that never writes or writes without end is given
// up at its deadline or limit, and our own writes survive a reader that leaves.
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
  Pipe first, second;
  transfers.read(first.read, copy_of("first"), nullptr, t0);
  transfers.read(second.read, copy_of("second"), nullptr, t0);
  transfers.read(-1, copy_of("no text"), nullptr, t0);
  second.send("two");
  second.end();
  transfers.advance(t0);
  EXPECT_TRUE(transfers.take_finished().empty());  // the second waits for the first

  first.send("one");
  first.end();
  transfers.advance(t0);
  auto done = transfers.take_finished();
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].status, Status::Read);
  EXPECT_EQ(done[0].text, "one");
  EXPECT_EQ(done[1].text, "two");
  EXPECT_EQ(done[2].status, Status::NoText);
  EXPECT_TRUE(transfers.idle());
}

TEST_F(TransfersTest, ASourceThatNeverWritesIsGivenUpAndTheNextCopyComesThen) {
  Transfers transfers(options);
  Pipe silent, next;
  transfers.read(silent.read, copy_of("silent"), nullptr, t0);
  transfers.read(next.read, copy_of("next"), nullptr, t0 + 100ms);
  next.send("next");
  next.end();

  std::vector<pollfd> fds;
  int timeout = -1;
  transfers.prepare(fds, timeout, t0);
  EXPECT_EQ(fds.size(), 2u);
  EXPECT_EQ(timeout, 1000);  // poll wakes for the silent one's deadline

  transfers.advance(t0 + 999ms);
  EXPECT_TRUE(transfers.take_finished().empty());
  transfers.advance(t0 + 1s);
  auto done = transfers.take_finished();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].status, Status::NoAnswer);
  EXPECT_EQ(done[1].status, Status::Read);
  EXPECT_EQ(done[1].text, "next");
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
