#include "app/launch/hand_over.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "app/launch/instance_lock.h"
#include "app/launch/process_identity.h"
#include "app/launch/tests/test_panel.h"
#include "testing/temp_dir.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using Change = PanelChange::Kind;
using testing::kinds;
using testing::Panel;

// This process is the instance: it holds the data folder's lock, named there.
struct Instance {
  tavlin_testing::TempDir dir;
  std::filesystem::path folder = dir / "data";
  std::filesystem::path socket = folder / "tavlin.socket";
  int lock = -1;

  Instance() {
    auto locked = lock_instance(folder);
    EXPECT_TRUE(std::holds_alternative<InstanceLock>(locked));
    if (auto* held = std::get_if<InstanceLock>(&locked)) lock = held->fd;
  }
  ~Instance() { ::close(lock); }

  std::unique_ptr<PanelRequestListener> listen(Panel& panel) {
    auto listener = PanelRequestListener::listen(socket);
    EXPECT_TRUE(listener) << (listener ? "" : listener.error());
    if (!listener) return nullptr;
    (*listener)->start(panel.handler());
    return std::move(*listener);
  }
  // The lock file's record of this process.
  static std::string name() {
    auto self = this_process();
    EXPECT_TRUE(self);
    return self ? process_id_text(*self) + "\n" : "";
  }
  std::string not_answering() const {
    return "Tavlin (process " + std::to_string(::getpid()) + ") is running with the data folder " +
           folder.string() + " but is not answering";
  }
};

// The panel takes longer than a second start waits for its answer: the start says that
// Tavlin does not answer, and does not ask again, which would toggle the panel twice.
TEST(HandOver, AnInstanceSlowerThanTheAnswerPatienceIsNotAskedTwice) {
  Instance instance;
  Panel panel;
  panel.hold = true;
  auto listener = instance.listen(panel);
  ASSERT_TRUE(listener);

  const HandOver handed =
      hand_over(instance.folder, instance.socket, {PanelRequest::Kind::Toggle, ""}, [&] {
        // The start has given up waiting; the panel is done with the toggle just after.
        panel.stop_holding();
        return lock_is_free(instance.folder);
      });
  EXPECT_EQ(handed.outcome, HandOver::Outcome::Refused);
  EXPECT_EQ(handed.refusal, instance.not_answering());
  // The next request is the next change: nothing else was left waiting.
  EXPECT_EQ(send_panel_request(instance.socket, {PanelRequest::Kind::Show, ""}),
            SendResult::Answered);
  EXPECT_EQ(kinds(panel.all()), (std::vector<Change>{Change::Toggle, Change::Show}));
}

// An instance that quits while carrying the request out lets it go unanswered: the start
// asks again, and the instance that takes its place carries it out.
TEST(HandOver, ARequestLetGoUnansweredIsAskedAgain) {
  Instance instance;
  Panel quitting, next;
  quitting.hold = true;
  auto listener = instance.listen(quitting);
  ASSERT_TRUE(listener);

  HandOver handed{HandOver::Outcome::Refused, "not run"};
  std::thread start([&] {
    handed = hand_over(instance.folder, instance.socket, {PanelRequest::Kind::Toggle, ""},
                       [&] { return lock_is_free(instance.folder); });
  });
  ASSERT_TRUE(quitting.wait_for(1));
  listener.reset();
  listener = instance.listen(next);
  start.join();
  EXPECT_EQ(handed.outcome, HandOver::Outcome::Answered) << handed.refusal;
  EXPECT_EQ(kinds(next.all()), std::vector<Change>{Change::Toggle});
}

// Another process of this user, running until the test ends.
struct OtherProcess {
  pid_t pid = ::fork();
  OtherProcess() {
    if (pid == 0) {
      ::execlp("sleep", "sleep", "infinity", nullptr);
      ::_exit(127);
    }
  }
  ~OtherProcess() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  std::string name() const {
    auto stat =
        parse_process_stat(tavlin_testing::read_file("/proc/" + std::to_string(pid) + "/stat"));
    EXPECT_TRUE(stat);
    return process_id_text({pid, stat ? stat->start : 0}) + "\n";
  }
};

// The instance waited on is replaced, late in the patience, by a new one that takes a
// while to listen: the new one gets the whole patience, counted from when it took the lock.
TEST(HandOver, ANewHolderOfTheLockGetsTheWholePatience) {
  Instance instance;
  OtherProcess replacement;
  ASSERT_GT(replacement.pid, 0);
  Panel panel;
  std::unique_ptr<PanelRequestListener> listener;
  const auto started = std::chrono::steady_clock::now();
  bool replaced = false;
  const HandOver handed =
      hand_over(instance.folder, instance.socket, {PanelRequest::Kind::Toggle, ""}, [&] {
        const auto waited = std::chrono::steady_clock::now() - started;
        if (!replaced && waited >= kHandOverPatience * 6 / 10) {
          // As the next holder does once it has the lock.
          tavlin_testing::write_file(instance.folder / kInstanceLockFile, replacement.name());
          replaced = true;
        }
        if (replaced && !listener && waited >= kHandOverPatience + 1s) {
          // The new one listens at last; only the holder is asked, so this process, which
          // listens in its place, names itself as the holder again.
          tavlin_testing::write_file(instance.folder / kInstanceLockFile, instance.name());
          listener = instance.listen(panel);
        }
        return lock_is_free(instance.folder);
      });
  EXPECT_EQ(handed.outcome, HandOver::Outcome::Answered) << handed.refusal;
  EXPECT_EQ(kinds(panel.all()), std::vector<Change>{Change::Toggle});
}

}  // namespace
}  // namespace tavlin
