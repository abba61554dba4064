/*
 * Tests the file helpers inside a temporary folder. Capped reads and prefix reads refuse anything
 * but regular files, and write_all is checked through a pipe. Atomic replacement keeps or sets the
 * mode, replaces links and leaves no temporary on failure, and the last test covers creating
 * private folders.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace tavlin_base {
namespace {

namespace fs = std::filesystem;
using tavlin_testing::TempDir;

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  // Keeps the permission bits and the setuid, setgid and sticky bits, and drops the file type
  // bits.
  return status.st_mode & 07777;
}

// Counts a folder's entries, so the tests can see that no temporary file was left.
size_t entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(ReadFileTest, ReadsRegularFilesUpToTheCap) {
  TempDir dir;
  tavlin_testing::write_file(dir / "a", "hello");
  tavlin_testing::write_file(dir / "empty", "");
  EXPECT_EQ(read_file(dir / "a", 5).value(), "hello");
  EXPECT_EQ(read_file(dir / "empty", 0).value(), "");
  // A 5-byte file reads under a cap of 5 but fails as too large under 4, so the cap is inclusive.
  EXPECT_EQ(read_file(dir / "a", 4).error(), std::errc::file_too_large);
  EXPECT_EQ(read_file(dir / "missing", 10).error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_file(dir.path(), 10).error(), std::errc::is_a_directory);
  const std::string large(200000, 'x');
  tavlin_testing::write_file(dir / "large", large);
  EXPECT_EQ(read_file(dir / "large", large.size()).value(), large);
}

TEST(ReadFileTest, RefusesAFifoWithoutBlocking) {
  TempDir dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer: a blocking open would hang the test here.
  EXPECT_EQ(read_file(fifo, 100).error(), std::errc::invalid_argument);
  // A device is refused as well, so only regular files are read.
  EXPECT_EQ(read_file("/dev/null", 100).error(), std::errc::invalid_argument);
}

TEST(ReadFilePrefixTest, ReadsTheHeadAndSaysWhetherTheFileEndsThere) {
  TempDir dir;
  tavlin_testing::write_file(dir / "a", "hello");
  struct Case {
    size_t max;
    std::string bytes;
    bool whole;
  } cases[] = {{10, "hello", true}, {5, "hello", true}, {4, "hell", false}, {0, "", false}};
  for (const Case& c : cases) {
    auto prefix = read_file_prefix(dir / "a", c.max);
    ASSERT_TRUE(prefix) << c.max;
    EXPECT_EQ(prefix->bytes, c.bytes) << c.max;
    EXPECT_EQ(prefix->whole, c.whole) << c.max;
  }
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_file_prefix(fifo, 10).error(), std::errc::invalid_argument);
  EXPECT_EQ(read_file_prefix(dir.path(), 10).error(), std::errc::is_a_directory);
}

TEST(WriteAllTest, WritesEverythingThroughAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Less than a pipe holds, so no reader thread is needed.
  const std::string bytes(30000, 'y');
  ASSERT_TRUE(write_all(fds[1], bytes));
  ::close(fds[1]);
  // The buffer is one byte larger than what was written, so a stray extra byte would show up in
  // the comparison.
  std::string back(bytes.size() + 1, '\0');
  size_t used = 0;
  // read returns 0 once the closed write end is drained, which ends the loop.
  while (ssize_t n = ::read(fds[0], back.data() + used, back.size() - used)) {
    ASSERT_GT(n, 0);
    used += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  back.resize(used);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(write_all(-1, "x").error(), std::errc::bad_file_descriptor);
}

TEST(WriteFileAtomicallyTest, CreatesAndReplaces) {
  TempDir dir;
  const fs::path path = dir / "note.md";
  ASSERT_TRUE(write_file_atomically(path, "first", {.mode = 0600, .durable = true}));
  EXPECT_EQ(tavlin_testing::read_file(path), "first");
  // A given mode applies to the newly created file.
  EXPECT_EQ(mode_of(path), 0600u);
  ASSERT_TRUE(write_file_atomically(path, "second"));
  EXPECT_EQ(tavlin_testing::read_file(path), "second");
  EXPECT_EQ(entries(dir.path()), 1u) << "no temporary file left behind";
}

TEST(WriteFileAtomicallyTest, KeepsTheTargetsModeUnlessOneIsGiven) {
  TempDir dir;
  const fs::path path = dir / "settings";
  tavlin_testing::write_file(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(write_file_atomically(path, "new"));
  // With no mode given, the replacement takes the 0640 of the file it replaces.
  EXPECT_EQ(mode_of(path), 0640u);
  ASSERT_TRUE(write_file_atomically(path, "newer", {.mode = 0604}));
  EXPECT_EQ(mode_of(path), 0604u);
}

TEST(WriteFileAtomicallyTest, ReplacesALinkWithoutWritingThroughIt) {
  TempDir dir;
  tavlin_testing::write_file(dir / "elsewhere", "keep");
  fs::create_symlink(dir / "elsewhere", dir / "link");
  ASSERT_TRUE(write_file_atomically(dir / "link", "new"));
  // The link itself is replaced by a regular file, and its target keeps its bytes.
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(tavlin_testing::read_file(dir / "link"), "new");
  EXPECT_EQ(tavlin_testing::read_file(dir / "elsewhere"), "keep");
}

TEST(WriteFileAtomicallyTest, FailureLeavesTheOldFileAndNoTemporary) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  const fs::path folder = dir / "locked";
  fs::create_directory(folder);
  tavlin_testing::write_file(folder / "f", "old");
  // 0500 lets the folder be read and entered but not written, so nothing new can be created beside
  // the file.
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  EXPECT_EQ(write_file_atomically(folder / "f", "new").error(), std::errc::permission_denied);
  EXPECT_EQ(tavlin_testing::read_file(folder / "f"), "old");
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_EQ(entries(folder), 1u);
  // A folder in the way of the rename.
  fs::create_directory(dir / "taken");
  tavlin_testing::write_file(dir / "taken" / "x", "");
  // A non-empty folder named as the target cannot be replaced by a file.
  EXPECT_FALSE(write_file_atomically(dir / "taken", "new"));
  // Only "locked" and "taken" remain, so the failed write left no temporary behind.
  EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(WriteFileAtomicallyTest, ExclusiveNeverReplaces) {
  WriteOptions exclusive;
  exclusive.exclusive = true;
  TempDir dir;
  const fs::path path = dir / "new.md";
  ASSERT_TRUE(
      write_file_atomically(path, "mine", {.mode = 0600, .durable = false, .exclusive = true}));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(write_file_atomically(path, "other", exclusive).error(), std::errc::file_exists);
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // A dangling link counts as taken even though its target does not exist.
  EXPECT_EQ(write_file_atomically(dir / "dangling", "x", exclusive).error(),
            std::errc::file_exists);
  EXPECT_EQ(tavlin_testing::read_file(path), "mine");
  EXPECT_EQ(entries(dir.path()), 2u) << "no temporary file left behind";
}

TEST(CreatePrivateFoldersTest, MakesMissingFoldersPrivateAndKeepsExistingOnes) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_TRUE(create_private_folders(dir / "a" / "b"));
  // New folders lose every group and other permission bit.
  EXPECT_EQ(mode_of(dir / "a") & 0077, 0u);
  EXPECT_EQ(mode_of(dir / "a" / "b") & 0077, 0u);
  // The folder that already existed keeps its mode.
  EXPECT_EQ(mode_of(dir.path()), 0755u);
  ASSERT_TRUE(create_private_folders(dir / "a" / "b"));
  tavlin_testing::write_file(dir / "file", "");
  EXPECT_EQ(create_private_folders(dir / "file").error(), std::errc::not_a_directory);
  // A regular file anywhere on the path, as the target or above it, fails with not_a_directory.
  EXPECT_EQ(create_private_folders(dir / "file" / "below").error(), std::errc::not_a_directory);
}

}  // namespace
}  // namespace tavlin_base
