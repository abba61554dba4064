/*
 * Drives a real FolderWatcher on a temporary folder and checks the events it sends for writes,
 * creations, deletions, renames, subfolders, and the folder itself vanishing and coming back. The
 * fixture creates Notes with a.md before starting, so setup makes no events. until waits up to 10
 * s for one specific event and returns everything seen up to it, because other events, such as
 * Modified after Created, may arrive first. drain collects events until 200 ms pass in silence,
 * and tests use it to show that something did not arrive. Start failures are tested without the
 * fixture.
 */
#include "platform/watch/folder_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testing/receive.h"
#include "testing/temp_dir.h"

namespace tavlin_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = FolderEvent::Kind;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using tavlin_testing::write_file;

class Watcher : public ::testing::Test {
 protected:
  tavlin_testing::TempDir temp;
  fs::path folder = temp / "Notes";
  // The receiver is optional so that a test can destroy it while the watcher is still running.
  std::optional<ui::Receiver<FolderEvent>> events;
  std::unique_ptr<FolderWatcher> watcher;

  void SetUp() override {
    fs::create_directory(folder);
    write_file(folder / "a.md", "old");
    auto [sender, receiver] = ui::channel<FolderEvent>();
    std::string error;
    watcher = FolderWatcher::start(folder, std::move(sender), &error);
    ASSERT_TRUE(watcher) << error;
    events.emplace(std::move(receiver));
  }

  // Collects events until one of `kind` for `path` arrives; a generous limit
  // only keeps a broken watcher from hanging the test.
  std::vector<FolderEvent> until(Kind kind, const fs::path& path) {
    std::vector<FolderEvent> seen;
    while (auto event = tavlin_testing::receive_for(*events, 10s)) {
      seen.push_back(*event);
      // An event only matches on both kind and path; unrelated events are collected and skipped.
      if (event->kind == kind && event->path == path) return seen;
    }
    ADD_FAILURE() << "no event " << static_cast<int>(kind) << " for " << path;
    return seen;
  }

  // What arrives within a short quiet spell.
  std::vector<FolderEvent> drain() {
    std::vector<FolderEvent> seen;
    while (auto event = tavlin_testing::receive_for(*events, 200ms)) seen.push_back(*event);
    return seen;
  }
};

TEST_F(Watcher, InPlaceWritesCreationAndDeletion) {
  {
    // Writing into the existing file must report Modified through IN_MODIFY or IN_CLOSE_WRITE; no
    // new inode appears and no rename happens.
    const int fd = open((folder / "a.md").c_str(), O_WRONLY);  // no truncation, no rename
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "new", 3, 0), 3);
    close(fd);
  }
  until(Kind::Modified, folder / "a.md");
  write_file(folder / "b.md", "b");
  until(Kind::Created, folder / "b.md");
  fs::remove(folder / "b.md");
  until(Kind::Removed, folder / "b.md");
}

TEST_F(Watcher, RenamesInsideIntoAndOutOf) {
  fs::rename(folder / "a.md", folder / "Hello.md");
  auto seen = until(Kind::MovedTo, folder / "Hello.md");
  // The MovedFrom must come directly before the MovedTo and carry the same nonzero cookie.
  ASSERT_GE(seen.size(), 2u);
  const FolderEvent& from = seen[seen.size() - 2];
  EXPECT_EQ(from.kind, Kind::MovedFrom);
  EXPECT_EQ(from.path, folder / "a.md");
  EXPECT_NE(from.cookie, 0u);
  EXPECT_EQ(from.cookie, seen.back().cookie);

  // A rename out of the folder reports only the MovedFrom, because its destination is outside the
  // watch.
  fs::rename(folder / "Hello.md", temp / "outside.md");
  until(Kind::MovedFrom, folder / "Hello.md");
  fs::rename(temp / "outside.md", folder / "back.md");
  until(Kind::MovedTo, folder / "back.md");
}

TEST_F(Watcher, SubfoldersAreNotEntered) {
  fs::create_directory(folder / "sub");
  // The subfolder is itself a direct entry, so its creation is reported; only what happens inside
  // it is not.
  until(Kind::Created, folder / "sub");
  write_file(folder / "sub/inner.md", "x");
  for (const FolderEvent& event : drain()) EXPECT_NE(event.path, folder / "sub/inner.md");
}

TEST_F(Watcher, FolderDeletedAndMadeAgain) {
  fs::remove_all(folder);
  until(Kind::FolderGone, folder);
  fs::create_directory(folder);
  // FolderBack arrives after the 100 ms retry in run finds the new folder.
  until(Kind::FolderBack, folder);
  write_file(folder / "Scratch.md", "");
  until(Kind::Created, folder / "Scratch.md");
}

TEST_F(Watcher, FolderMovedAwayIsNoLongerFollowed) {
  fs::rename(folder, temp / "Moved");
  until(Kind::FolderGone, folder);
  write_file(temp / "Moved/a.md", "changed where it went");
  // Any other event here would mean the watch followed the folder to its new name.
  for (const FolderEvent& event : drain())
    EXPECT_EQ(event.kind, Kind::FolderGone) << "a watch on the moved folder: " << event.path;
  fs::create_directory(folder);
  until(Kind::FolderBack, folder);
  fs::rename(temp / "Moved/a.md", folder / "a.md");
  until(Kind::MovedTo, folder / "a.md");
}

TEST_F(Watcher, StoppingClosesTheChannel) {
  write_file(folder / "c.md", "c");
  until(Kind::Created, folder / "c.md");
  watcher.reset();
  drain();
  // The watcher held the only sender, so destroying it closes the channel once the queue is
  // drained.
  EXPECT_TRUE(events->closed());
  EXPECT_EQ(events->try_recv(), std::nullopt);
}

TEST_F(Watcher, StopsWhileTheFolderIsGoneAndAfterTheReceiverWent) {
  fs::remove_all(folder);
  until(Kind::FolderGone, folder);
  events.reset();  // the thread's sends now fall on the floor
  fs::create_directory(folder);
  // 150 ms is longer than the 100 ms retry, so the thread finds the folder and sends FolderBack to
  // a channel with no receiver; destroying the watcher afterwards must still stop and join the
  // thread.
  std::this_thread::sleep_for(150ms);
  watcher.reset();
}

TEST(WatcherStart, FailsForWhatIsNoFolder) {
  tavlin_testing::TempDir temp;
  write_file(temp / "file.md", "");
  // A missing path fails with ENOENT; a regular file is refused through IN_ONLYDIR.
  for (const fs::path& path : {temp / "missing", temp / "file.md"}) {
    auto [sender, receiver] = ui::channel<FolderEvent>();
    std::string error;
    EXPECT_EQ(FolderWatcher::start(path, std::move(sender), &error), nullptr) << path;
    EXPECT_THAT(error, ::testing::Not(IsEmpty()));
    // The failed start destroyed its State and the sender inside it, so the receiver reports
    // closed at once.
    EXPECT_TRUE(receiver.closed());
  }
}

}  // namespace
}  // namespace tavlin_platform
