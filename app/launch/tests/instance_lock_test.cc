/*
 * Tests the instance lock against temporary folders: one holder per data folder, the folder made
 * 0700, the refusal lines from lock_refusal and holder_refusal, lock_holder naming only a process
 * that runs with the recorded id and start time, lock_instance_after waiting out a quitting
 * holder, and the two failures, UnusableFolder (no refusal, launch goes on) and LockFailed (a
 * one-line refusal). Each test closes the held descriptor itself, and the lock is free again only
 * after that close.
 */
#include "app/launch/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "base/diagnostic.h"
#include "testing/temp_dir.h"

namespace tavlin {
namespace {

TEST(InstanceLock, ASecondLockOnTheSameFolderIsRefusedUntilTheFirstEnds) {
  tavlin_testing::TempDir dir;
  auto folder = dir / "Tavlin";
  auto first = lock_instance(folder);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(first));
  // Masking with perms::all keeps just the permission bits, so this checks that a missing folder
  // is made private, 0700.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  auto second = lock_instance(folder);
  // Even within this one process a second take is refused while the first descriptor stays open.
  EXPECT_TRUE(std::holds_alternative<AlreadyRunning>(second));
  EXPECT_EQ(lock_refusal(second, folder),
            "Tavlin is already running with the data folder " + folder.string());
  // Another data folder is another instance.
  auto other = lock_instance(dir / "Other");
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(other));
  // A lock that was taken gives no refusal line at all.
  EXPECT_EQ(lock_refusal(other, dir / "Other"), std::nullopt);
  ::close(std::get<InstanceLock>(other).fd);

  ::close(std::get<InstanceLock>(first).fd);
  // Closing the first descriptor is what frees the lock for the next take.
  auto again = lock_instance(folder);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(again));
  ::close(std::get<InstanceLock>(again).fd);
}

// A relaunch by a release that named no process ("1") waits a few seconds for the lock.
TEST(InstanceLock, ARelaunchWaitsForTheQuittingInstance) {
  using namespace std::chrono_literals;
  tavlin_testing::TempDir dir;
  auto folder = dir / "Tavlin";
  auto old = lock_instance(folder);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(old));
  // With the holder still open, a 100 ms wait runs out and gives AlreadyRunning rather than
  // blocking.
  EXPECT_TRUE(std::holds_alternative<AlreadyRunning>(lock_instance_waiting(folder, 100ms)));

  // The holder lets go after 200 ms, well inside the relaunch's wait of a few seconds, so the
  // relaunch must end up holding the lock.
  std::thread quitting([fd = std::get<InstanceLock>(old).fd] {
    std::this_thread::sleep_for(200ms);
    ::close(fd);
  });
  auto relaunched = lock_instance_after(folder, "1");
  quitting.join();
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(relaunched));
  ::close(std::get<InstanceLock>(relaunched).fd);
}

TEST(InstanceLock, TheHolderIsNamedWhileItRuns) {
  tavlin_testing::TempDir dir;
  auto folder = dir / "Tavlin";
  // A folder that does not exist yet has no lock file, so the lock counts as free.
  EXPECT_TRUE(lock_is_free(folder));
  auto held = lock_instance(folder);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(held));
  EXPECT_FALSE(lock_is_free(folder));
  auto holder = lock_holder(folder);
  ASSERT_TRUE(holder);
  // The holder is recorded by this process's id and start time, and its user is the effective user
  // id.
  EXPECT_EQ(holder->process, this_process());
  EXPECT_EQ(holder->user, ::geteuid());
  ::close(std::get<InstanceLock>(held).fd);
  EXPECT_TRUE(lock_is_free(folder));
  // The next holder's name replaces a longer one.
  tavlin_testing::write_file(folder / "tavlin.lock", "123456789 123456789123456789\n");
  auto again = lock_instance(folder);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(again));
  EXPECT_EQ(lock_holder(folder)->process, this_process());
  ::close(std::get<InstanceLock>(again).fd);
}

// A lock file left by a holder that ended, whose id may name a later process by now, or
// one never written in full, names no one.
TEST(InstanceLock, ANameThatNoLongerHoldsNamesNoOne) {
  auto self = this_process();
  ASSERT_TRUE(self);
  // Same id, different start time: what the record looks like once the id has been given to a
  // later process.
  const std::string reused = process_id_text({self->pid, self->start + 1});
  // An empty file, text that is no id, an id and start that no running process has, a reused id,
  // and this process's own record without its closing line feed: each names no one.
  for (const std::string& record :
       {std::string(), std::string("Tavlin\n"), std::string("999999999 1\n"), reused + "\n",
        process_id_text(*self)}) {
    tavlin_testing::TempDir dir;
    tavlin_testing::write_file(dir / "tavlin.lock", record);
    EXPECT_EQ(lock_holder(dir.path()), std::nullopt) << record;
  }
}

TEST(InstanceLock, AHolderThatDoesNotAnswerIsNamedWithItsUser) {
  const std::filesystem::path folder = "/data";
  // Any user id other than the one running the test, so the third case is another user's process.
  const uid_t other = ::geteuid() == 0 ? 65534 : 0;
  struct Case {
    std::optional<LockHolder> holder;
    std::string said;
  } cases[] = {
      {LockHolder{{4242, 1}, ::geteuid()},
       "Tavlin (process 4242) is running with the data folder /data but is not answering"},
      {std::nullopt, "Tavlin is running with the data folder /data but is not answering"},
      {LockHolder{{4242, 1}, other},
       "the data folder /data is in use by another user's process "
       "(process 4242, user id " +
           std::to_string(other) + ")"},
  };
  for (const auto& c : cases) EXPECT_EQ(holder_refusal(c.holder, folder), c.said);
}

// The database cannot live there either and falls back to memory, so launch goes on.
TEST(InstanceLock, AFolderThatCannotBeMadeIsLeftToTheDatabaseFallback) {
  tavlin_testing::TempDir dir;
  tavlin_testing::write_file(dir / "file", "x");
  // Both a path under a regular file and the regular file itself fail with "Not a directory".
  for (const auto& folder : {dir / "file" / "Tavlin", dir / "file"}) {
    auto result = lock_instance(folder);
    ASSERT_TRUE(std::holds_alternative<UnusableFolder>(result)) << folder;
    EXPECT_EQ(std::get<UnusableFolder>(result).error, "Not a directory");
    // No refusal: the database fallback, not the lock, decides what happens next.
    EXPECT_EQ(lock_refusal(result, folder), std::nullopt);
  }
}

TEST(InstanceLock, ALockThatCannotBeTakenInAnExistingFolderStops) {
  struct Case {
    const char* what;
    void (*prepare)(const std::filesystem::path& folder);
    const char* error;
  } cases[] = {
      {"a folder in its place",
       [](const auto& folder) { std::filesystem::create_directory(folder / "tavlin.lock"); },
       "Is a directory"},
      {"a link in its place",
       [](const auto& folder) {
         // A dangling link in the lock file's place is not followed: the error is the one for a
         // link.
         std::filesystem::create_symlink(folder / "elsewhere", folder / "tavlin.lock");
       },
       "Too many levels of symbolic links"},
      {"a read-only folder", [](const auto& folder) { ::chmod(folder.c_str(), 0500); },
       "Permission denied"},
  };
  for (const auto& c : cases) {
    tavlin_testing::TempDir dir;
    auto folder = dir / "Tavlin";
    std::filesystem::create_directory(folder);
    c.prepare(folder);
    // Permissions do not hold for root.
    if (::access(folder.c_str(), W_OK) == 0 && std::string(c.error) == "Permission denied")
      continue;
    auto result = lock_instance(folder);
    ASSERT_TRUE(std::holds_alternative<LockFailed>(result)) << c.what;
    EXPECT_EQ(lock_refusal(result, folder),
              "can't lock " + (folder / "tavlin.lock").string() + ": " + c.error)
        << c.what;
  }
}

TEST(InstanceLock, TheRefusalIsOneLineWhateverTheFolderIsCalled) {
  tavlin_testing::TempDir dir;
  // A name with a line feed, an escape sequence, a DEL, a two-byte control character, a tab and a
  // non-ASCII letter.
  auto folder = dir / "T\n\x1b[2J\x7f\xc2\x9b\tø";
  std::filesystem::create_directories(folder / "tavlin.lock");
  auto result = lock_instance(folder);
  ASSERT_TRUE(std::holds_alternative<LockFailed>(result));
  // Controls come out as backslash escapes, the two-byte control as its code point, and the plain
  // non-ASCII letter as it is, so the refusal stays on one line.
  const std::string shown = dir.path().string() + "/T\\n\\x1b[2J\\x7f\\x9b\\tø";
  EXPECT_EQ(tavlin_base::diagnostic_line(*lock_refusal(result, folder)),
            "tavlin: can't lock " + shown + "/tavlin.lock: Is a directory\n");
  // The AlreadyRunning refusal escapes the folder name the same way.
  EXPECT_EQ(tavlin_base::diagnostic_line(*lock_refusal(AlreadyRunning{}, folder)),
            "tavlin: Tavlin is already running with the data folder " + shown + "\n");
}

}  // namespace
}  // namespace tavlin
