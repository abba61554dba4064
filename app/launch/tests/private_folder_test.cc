#include "app/launch/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace tavlin {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

void make(const std::filesystem::path& path, mode_t mode) {
  tavlin_testing::write_file(path, "x");
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(PrivateFolder, AnOpenFolderAndItsDatabaseFilesAreClosedAndNothingElse) {
  tavlin_testing::TempDir dir;
  auto data = dir / "Tavlin";
  std::filesystem::create_directory(data);
  ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
  for (const char* name : {"tavlin.db", "tavlin.db-wal", "tavlin.db-shm"}) make(data / name, 0666);
  make(data / "tavlin.lock", 0644);
  make(data / "notes.txt", 0666);
  // The notes folder inside the data folder, as with TAVLIN_DATA_DIR.
  std::filesystem::create_directory(data / "Notes");
  ASSERT_EQ(::chmod((data / "Notes").c_str(), 0755), 0);
  make(data / "Notes" / "Scratch.md", 0666);
  make(data / "Notes" / "tavlin.db", 0666);
  // A database kept elsewhere through a link: the link's target is not ours.
  make(dir / "elsewhere.db", 0666);
  std::filesystem::remove(data / "tavlin.db-shm");
  std::filesystem::create_symlink(dir / "elsewhere.db", data / "tavlin.db-shm");

  auto said = make_data_folder_private(data);
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "the data folder " + data.string() +
                       " was open to other users; it is private now (the folder 0700, its "
                       "database and lock files 0600)");
  EXPECT_EQ(mode_of(data), 0700u);
  for (const char* name : {"tavlin.db", "tavlin.db-wal", "tavlin.lock"})
    EXPECT_EQ(mode_of(data / name), 0600u) << name;
  EXPECT_EQ(mode_of(data / "notes.txt"), 0666u);
  EXPECT_EQ(mode_of(data / "Notes"), 0755u);
  EXPECT_EQ(mode_of(data / "Notes" / "Scratch.md"), 0666u);
  EXPECT_EQ(mode_of(data / "Notes" / "tavlin.db"), 0666u);
  EXPECT_EQ(mode_of(dir / "elsewhere.db"), 0666u);

  // Private already: nothing to say.
  EXPECT_EQ(make_data_folder_private(data), std::nullopt);
}

TEST(PrivateFolder, EachPartIsClosedOnlyWhereItIsMoreOpen) {
  struct Case {
    mode_t folder, db;
    bool said;
    mode_t folder_after, db_after;
  };
  const Case cases[] = {
      {0700, 0600, false, 0700, 0600},
      {0500, 0400, false, 0500, 0400},  // narrower than asked: left so
      {0750, 0600, true, 0700, 0600},
      {0701, 0600, true, 0700, 0600},
      {0700, 0640, true, 0700, 0600},
      {0700, 0700, true, 0700, 0600},   // executable
      {0700, 04600, true, 0700, 0600},  // set-user-id
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder) + " " + std::to_string(c.db));
    tavlin_testing::TempDir dir;
    auto data = dir / "Tavlin";
    std::filesystem::create_directory(data);
    make(data / "tavlin.db", c.db);
    ASSERT_EQ(::chmod(data.c_str(), c.folder), 0);
    EXPECT_EQ(make_data_folder_private(data).has_value(), c.said);
    EXPECT_EQ(mode_of(data), c.folder_after);
    EXPECT_EQ(mode_of(data / "tavlin.db"), c.db_after);
  }
}

// TAVLIN_DATA_DIR set empty keeps the database in the working folder, which may be any
// folder of the user's: its files are closed, the folder itself is not ours to change.
TEST(PrivateFolder, TheWorkingFolderKeepsItsMode) {
  tavlin_testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  make(dir / "tavlin.db", 0644);
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto said = make_data_folder_private("");
  std::filesystem::current_path(before);
  EXPECT_TRUE(said);
  EXPECT_EQ(mode_of(dir.path()), 0755u);
  EXPECT_EQ(mode_of(dir / "tavlin.db"), 0600u);
}

}  // namespace
}  // namespace tavlin
