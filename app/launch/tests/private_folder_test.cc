#include "app/launch/private_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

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
  // A file of the database kept elsewhere through a link of the user's own: it is closed
  // where it is.
  make(dir / "elsewhere.db", 0666);
  std::filesystem::remove(data / "tavlin.db-shm");
  std::filesystem::create_symlink(dir / "elsewhere.db", data / "tavlin.db-shm");

  auto checked = check_data_folder(data);
  EXPECT_FALSE(checked.refused);
  EXPECT_EQ(checked.said, "the data folder " + data.string() +
                              " was open to other users; it is closed to them now");
  EXPECT_EQ(mode_of(data), 0700u);
  for (const char* name : {"tavlin.db", "tavlin.db-wal", "tavlin.lock"})
    EXPECT_EQ(mode_of(data / name), 0600u) << name;
  EXPECT_EQ(mode_of(dir / "elsewhere.db"), 0600u);
  EXPECT_EQ(mode_of(data / "notes.txt"), 0666u);
  EXPECT_EQ(mode_of(data / "Notes"), 0755u);
  EXPECT_EQ(mode_of(data / "Notes" / "Scratch.md"), 0666u);
  EXPECT_EQ(mode_of(data / "Notes" / "tavlin.db"), 0666u);

  // Private already: nothing to say.
  checked = check_data_folder(data);
  EXPECT_FALSE(checked.refused);
  EXPECT_EQ(checked.said, std::nullopt);
}

// Only what others may do is taken away: a database its owner made read-only stays so. The
// line names what was open.
TEST(PrivateFolder, EachPartIsClosedOnlyWhereItIsMoreOpen) {
  constexpr const char* kFolder = "the data folder ";
  constexpr const char* kDatabase = "tavlin.db in the data folder ";
  struct Case {
    mode_t folder, db;
    const char* said;  // what the line names, or nothing
    mode_t folder_after, db_after;
  };
  const Case cases[] = {
      {0700, 0600, nullptr, 0700, 0600},
      {0500, 0400, nullptr, 0500, 0400},  // narrower than asked: left so
      {0750, 0600, kFolder, 0700, 0600},
      {0701, 0600, kFolder, 0700, 0600},
      {0700, 0640, kDatabase, 0700, 0600},
      {0700, 0700, kDatabase, 0700, 0600},   // executable
      {0700, 04600, kDatabase, 0700, 0600},  // set-user-id
      {0700, 0444, kDatabase, 0700, 0400},   // read-only for everyone: for its owner only
      {0777, 0444, kFolder, 0700, 0400},
      {0700, 0404, kDatabase, 0700, 0400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder) + " " + std::to_string(c.db));
    tavlin_testing::TempDir dir;
    auto data = dir / "Tavlin";
    std::filesystem::create_directory(data);
    make(data / "tavlin.db", c.db);
    ASSERT_EQ(::chmod(data.c_str(), c.folder), 0);
    auto checked = check_data_folder(data);
    EXPECT_FALSE(checked.refused);
    if (c.said)
      EXPECT_EQ(checked.said, c.said + data.string() +
                                  " was open to other users; it is closed to them now");
    else
      EXPECT_EQ(checked.said, std::nullopt);
    EXPECT_EQ(mode_of(data), c.folder_after);
    EXPECT_EQ(mode_of(data / "tavlin.db"), c.db_after);
  }

  // Several files, the folder private.
  tavlin_testing::TempDir dir;
  auto data = dir / "Tavlin";
  std::filesystem::create_directory(data);
  ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
  make(data / "tavlin.db", 0644);
  make(data / "tavlin.db-wal", 0644);
  EXPECT_EQ(check_data_folder(data).said,
            "tavlin.db, tavlin.db-wal in the data folder " + data.string() +
                " were open to other users; they are closed to them now");
}

TEST(PrivateFolder, AMissingFolderIsMadePrivate) {
  tavlin_testing::TempDir dir;
  auto data = dir / "a" / "Tavlin";
  auto checked = check_data_folder(data);
  EXPECT_FALSE(checked.refused);
  EXPECT_EQ(checked.said, std::nullopt);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
}

// A FIFO in the database's place is opened without waiting for a writer; the store says
// what it is.
TEST(PrivateFolder, AFifoOfTheUsersOwnHoldsNothingUp) {
  tavlin_testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "tavlin.db").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((dir / "tavlin.db").c_str(), 0666), 0);
  auto checked = check_data_folder(dir.path());
  EXPECT_FALSE(checked.refused);
  EXPECT_EQ(mode_of(dir / "tavlin.db"), 0666u);
}

// What is in the folder, by name and mode, and every file's bytes.
std::map<std::string, std::string> contents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto& path = entry.path();
    std::string what = std::to_string(mode_of(path));
    if (std::filesystem::is_symlink(path))
      what += " -> " + std::filesystem::read_symlink(path).string();
    else if (std::filesystem::is_regular_file(path))
      what += " " + tavlin_testing::read_file(path);
    out[path.filename().string()] = what;
  }
  return out;
}

// Another user's folder or file is never used, whatever its mode: they could read the
// clipboard history in it, or change it. Nothing is changed or made there.
TEST(PrivateFolder, AnotherUsersFolderOrFileIsRefusedAndLeftAsItIs) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  const uid_t them = nobody->pw_uid;
  const std::string theirs = "another user's (user id " + std::to_string(them) + ")";
  // The user's own folder, private already.
  auto own = [](const std::filesystem::path& data) {
    std::filesystem::create_directory(data);
    ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
  };
  auto give = [&](const std::filesystem::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), them, nobody->pw_gid), 0) << path;
  };
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& dir, const std::filesystem::path& data)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"their folder and database, open to all",
       [&](auto&, auto& data) {
         std::filesystem::create_directory(data);
         make(data / "tavlin.db", 0666);
         give(data / "tavlin.db");
         ::chmod(data.c_str(), 0777);
         give(data);
       },
       "it is " + theirs},
      {"their private folder",
       [&](auto&, auto& data) {
         std::filesystem::create_directory(data);
         give(data);
       },
       "it is " + theirs},
      {"their database in the user's folder",
       [&](auto&, auto& data) {
         own(data);
         make(data / "tavlin.db", 0600);
         give(data / "tavlin.db");
       },
       "tavlin.db in it is " + theirs},
      {"their lock file",
       [&](auto&, auto& data) {
         own(data);
         make(data / "tavlin.lock", 0644);
         give(data / "tavlin.lock");
       },
       "tavlin.lock in it is " + theirs},
      {"their link in place of the log",
       [&](auto& dir, auto& data) {
         own(data);
         make(dir / "their.log", 0666);
         std::filesystem::create_symlink(dir / "their.log", data / "tavlin.db-wal");
         give(data / "tavlin.db-wal");
       },
       "tavlin.db-wal in it is " + theirs},
      {"the user's link to their database",
       [&](auto& dir, auto& data) {
         own(data);
         make(dir / "their.db", 0644);
         give(dir / "their.db");
         std::filesystem::create_symlink(dir / "their.db", data / "tavlin.db");
       },
       "tavlin.db in it leads to a file of " + theirs},
      {"their FIFO",
       [&](auto&, auto& data) {
         own(data);
         ASSERT_EQ(::mkfifo((data / "tavlin.db").c_str(), 0666), 0);
         give(data / "tavlin.db");
       },
       "tavlin.db in it is " + theirs},
      {"their link in place of the folder",
       [&](auto& dir, auto& data) {
         std::filesystem::create_directory(dir / "theirs");
         ::chmod((dir / "theirs").c_str(), 0777);
         std::filesystem::create_symlink(dir / "theirs", data);
         give(data);
       },
       "it is a link of " + theirs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavlin_testing::TempDir dir;
    const auto data = dir / "Tavlin";
    c.make(dir.path(), data);
    const auto before = contents(dir.path());
    const auto inside = std::filesystem::is_directory(data) ? contents(data) : before;
    auto checked = check_data_folder(data);
    EXPECT_TRUE(checked.refused);
    EXPECT_EQ(checked.said, "won't use the data folder " + data.string() + ": " + c.reason);
    EXPECT_EQ(contents(dir.path()), before);
    if (std::filesystem::is_directory(data)) {
      EXPECT_EQ(contents(data), inside);
    }
  }
}

// The report's case, as the unprivileged user who runs the program: a folder of another
// user's that everyone may write, in a folder everyone may write, with their database in it.
TEST(PrivateFolder, AnOpenFolderOfAnotherUserIsRefusedToAnUnprivilegedUser) {
  if (::geteuid() != 0 || !::getpwnam("nobody")) GTEST_SKIP() << "needs root and the user nobody";
  tavlin_testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  const auto data = dir / "tv";
  std::filesystem::create_directory(data);
  ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
  make(data / "tavlin.db", 0666);
  const auto before = contents(data);
  pid_t child = ::fork();
  if (child == 0) {
    if (!tavlin_testing::become_nobody()) ::_exit(100);
    const auto checked = check_data_folder(data);
    ::_exit(checked.refused && checked.said == "won't use the data folder " + data.string() +
                                                   ": it is another user's (user id 0)"
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(contents(data), before);
  EXPECT_EQ(mode_of(data), 0777u);
}

// TAVLIN_DATA_DIR set empty keeps the database in the working folder, which may be any
// folder of the user's: its files are closed, the folder itself is not ours to change, and
// one that others may change is not used.
TEST(PrivateFolder, TheWorkingFolderKeepsItsMode) {
  tavlin_testing::TempDir dir;
  make(dir / "tavlin.db", 0644);
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  auto checked = check_data_folder("");
  EXPECT_FALSE(checked.refused);
  EXPECT_TRUE(checked.said);
  EXPECT_EQ(mode_of(dir.path()), 0755u);
  EXPECT_EQ(mode_of(dir / "tavlin.db"), 0600u);

  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  checked = check_data_folder("");
  std::filesystem::current_path(before);
  EXPECT_TRUE(checked.refused);
  EXPECT_EQ(checked.said, "won't use the data folder .: other users can change it");
  EXPECT_EQ(mode_of(dir.path()), 0777u);
}

}  // namespace
}  // namespace tavlin
