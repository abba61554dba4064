/*
 * Tests move_to_trash against a home Trash placed under a temporary XDG_DATA_HOME, and tests the
 * pieces from trash_dirs.h directly: path escaping, name numbering and the choice of top-folder
 * Trash. HomeTrash gives each test a fresh temp folder with an empty notes folder and the expected
 * files and info paths; the Trash folders themselves are made by the code under test. The helpers
 * read back folder listings, permission bits and a record's Path= line for the checks. One test
 * needs a second writable file system and skips itself otherwise.
 */
#include "platform/trash/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "platform/trash/trash_dirs.h"
#include "testing/error_of.h"
#include "testing/temp_dir.h"

namespace tavlin_platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAre;

using tavlin_testing::error_of;
using tavlin_testing::read_file;
using tavlin_testing::write_file;

// A missing folder gives an empty list because the error is swallowed. That lets tests check that
// a Trash folder was never filled or never made.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    names.push_back(entry.path().filename());
  return names;
}

// Masks with 07777 so setuid, setgid and sticky bits count too. lstat reports on a link itself,
// not on its target.
mode_t permissions(const fs::path& path) {
  struct stat status;
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The Path= line of a record.
std::string recorded_path(const fs::path& info) {
  std::smatch match;
  const std::string text = read_file(info);
  // The pattern needs a newline on both sides of the Path= line. No match gives an empty string.
  if (!std::regex_search(text, match, std::regex("\nPath=([^\n]*)\n"))) return "";
  return match[1];
}

class HomeTrash : public ::testing::Test {
 protected:
  tavlin_testing::TempDir temp;
  // Members are built in order: temp exists before data_home reads its path, and data_home is
  // destroyed before temp.
  tavlin_testing::ScopedEnv data_home{"XDG_DATA_HOME", (temp / "data").c_str()};
  fs::path files = temp / "data/Trash/files";
  fs::path info = temp / "data/Trash/info";

  void SetUp() override { fs::create_directory(temp / "notes"); }
};

TEST_F(HomeTrash, MovesTheFileAndRecordsWhereItWas) {
  // The space, '%' and 'é' make the record show escaping: " " becomes %20, "%" becomes %25, and
  // é's two bytes become %C3%A9.
  const fs::path note = temp / "notes/Plan 100% é.md";
  write_file(note, "# Plan");
  ASSERT_EQ(error_of(move_to_trash(note)), std::nullopt);
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(read_file(files / "Plan 100% é.md"), "# Plan");
  const std::string record = read_file(info / "Plan 100% é.md.trashinfo");
  EXPECT_THAT(record,
              MatchesRegex("\\[Trash Info\\]\nPath=[^\n]+\n"
                           "DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n"));
  // The home Trash records an absolute path. The temp folder is canonicalised here because
  // move_to_trash resolves links in the folders above the item.
  EXPECT_EQ(recorded_path(info / "Plan 100% é.md.trashinfo"),
            trash::escape_trash_path(fs::canonical(temp.path()).native()) +
                "/notes/Plan%20100%25%20%C3%A9.md");
  // Every level the code had to create, from data down to info, must come out as 0700.
  for (const char* folder : {"data", "data/Trash", "data/Trash/files", "data/Trash/info"})
    EXPECT_EQ(permissions(temp / folder), 0700u) << folder;
}

TEST_F(HomeTrash, CollisionsTakeNewNamesAndNothingIsReplaced) {
  fs::create_directories(files);
  // b.md sits in files with no record. Its first attempt therefore gets b.md.trashinfo, the rename
  // then finds b.md taken, the record is removed, and attempt 1 takes "b 2.md".
  write_file(files / "b.md", "stray file without a record");
  // Three a.md files from three folders take attempts 0, 1 and 2 in the order moved: a.md, "a
  // 2.md" and "a 3.md".
  for (const char* folder : {"notes", "one", "two"}) {
    fs::create_directories(temp / folder);
    write_file(temp / folder / "a.md", folder);
    ASSERT_EQ(error_of(move_to_trash(temp / folder / "a.md")), std::nullopt) << folder;
  }
  write_file(temp / "notes/b.md", "new b");
  ASSERT_EQ(error_of(move_to_trash(temp / "notes/b.md")), std::nullopt);

  EXPECT_THAT(names_in(files), UnorderedElementsAre("a.md", "a 2.md", "a 3.md", "b.md", "b 2.md"));
  // b.md.trashinfo is absent because the failed first attempt's record was unlinked.
  EXPECT_THAT(names_in(info), UnorderedElementsAre("a.md.trashinfo", "a 2.md.trashinfo",
                                                   "a 3.md.trashinfo", "b 2.md.trashinfo"));
  EXPECT_EQ(read_file(files / "a 3.md"), "two");
  EXPECT_THAT(recorded_path(info / "a 3.md.trashinfo"), HasSubstr("/two/a.md"));
  EXPECT_EQ(read_file(files / "b.md"), "stray file without a record");
  EXPECT_EQ(read_file(files / "b 2.md"), "new b");
}

TEST_F(HomeTrash, MovesLinksAndFoldersThemselves) {
  write_file(temp / "notes/target.md", "target");
  fs::create_symlink("target.md", temp / "notes/link.md");
  fs::create_directory(temp / "notes/folder");
  write_file(temp / "notes/folder/inner.md", "inner");
  ASSERT_EQ(error_of(move_to_trash(temp / "notes/link.md")), std::nullopt);
  // The trailing slash leaves an empty filename, so move_to_trash steps up to the folder and moves
  // it as a whole.
  ASSERT_EQ(error_of(move_to_trash(temp / "notes/folder/")), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(files / "link.md"));
  EXPECT_EQ(read_file(temp / "notes/target.md"), "target");
  EXPECT_EQ(read_file(files / "folder/inner.md"), "inner");
}

TEST_F(HomeTrash, FailuresLeaveEverythingInPlace) {
  // lstat fails before any Trash folder is made, so files and info don't even exist afterwards.
  EXPECT_THAT(error_of(move_to_trash(temp / "notes/missing.md")),
              ::testing::Optional(HasSubstr("No such")));
  EXPECT_TRUE(names_in(files).empty());
  EXPECT_TRUE(names_in(info).empty());
  // "/" has no filename, even after stepping to its parent.
  EXPECT_NE(error_of(move_to_trash("/")), std::nullopt);

  write_file(temp / "notes/a.md", "kept");
  ASSERT_EQ(error_of(move_to_trash(temp / "notes/a.md")), std::nullopt);
  // files/a.md lies inside the home Trash, so it is refused and stays put.
  EXPECT_THAT(error_of(move_to_trash(files / "a.md")),
              ::testing::Optional(HasSubstr("already in the Trash")));
  EXPECT_EQ(read_file(files / "a.md"), "kept");

  // A Trash that cannot be made: the note stays.
  write_file(temp / "blocker", "");
  // blocker is a regular file, so blocker/data/Trash can't be created, and the move fails before
  // the note is touched.
  tavlin_testing::ScopedEnv blocked("XDG_DATA_HOME", (temp / "blocker/data").c_str());
  write_file(temp / "notes/b.md", "stays");
  EXPECT_NE(error_of(move_to_trash(temp / "notes/b.md")), std::nullopt);
  EXPECT_EQ(read_file(temp / "notes/b.md"), "stays");
}

TEST(TrashPieces, EscapesPathsAndNames) {
  EXPECT_EQ(trash::escape_trash_path("/home/me/a b/c%d/é~_-.md"),
            "/home/me/a%20b/c%25d/%C3%A9~_-.md");
  // \xFF is not valid UTF-8, yet it is escaped byte by byte like everything else. Only letters,
  // digits, "-_.~/" stay plain.
  EXPECT_EQ(trash::escape_trash_path("/n/\xFF?#&+=:\n"), "/n/%FF%3F%23%26%2B%3D%3A%0A");

  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";  // 300 bytes
  // archive.tar.gz splits at its last dot. .bashrc's only dot is at index 0, so it has no
  // extension. With NAME_MAX 255, room is 245, and 245 − 3 (".md") − 2 (" 2") leaves 240 stem
  // bytes. With a leading "x", a 240-byte cut would split an é, so the stem stops at 239 bytes.
  const struct {
    std::string name;
    unsigned attempt;
    std::string expected;
  } cases[] = {
      {"a.md", 0, "a.md"},
      {"a.md", 1, "a 2.md"},
      {"archive.tar.gz", 2, "archive.tar 3.gz"},
      {".bashrc", 1, ".bashrc 2"},
      {"noext", 9, "noext 10"},
      {accents + ".md", 1, accents.substr(0, 240) + " 2.md"},
      {"x" + accents + ".md", 1, "x" + accents.substr(0, 238) + " 2.md"},  // no split sequence
  };
  for (const auto& c : cases) {
    const std::string name = trash::trash_name(c.name, c.attempt);
    EXPECT_EQ(name, c.expected) << c.name;
    // The record's name, which is the candidate plus ".trashinfo", must also fit within 255 bytes.
    EXPECT_LE(name.size() + std::string_view(".trashinfo").size(), 255u);
  }
}

TEST(TrashPieces, TopFolderTrash) {
  tavlin_testing::TempDir temp;
  const uid_t uid = getuid();
  const std::string own = ".Trash-" + std::to_string(uid);

  // With no shared .Trash, the code makes .Trash-UID, and the path is recorded relative to the top
  // folder.
  auto trash = trash::topdir_trash(temp.path(), uid);  // no ".Trash": our own, made private
  ASSERT_TRUE(trash) << trash.error();
  EXPECT_EQ(trash->root, temp / own);
  EXPECT_EQ(trash->relative_to, temp.path());
  EXPECT_EQ(permissions(temp / own), 0700u);
  fs::remove(temp / own);

  // Without the sticky bit, .Trash is passed over for .Trash-UID.
  fs::create_directory(temp / ".Trash");  // not sticky: ignored
  trash = trash::topdir_trash(temp.path(), uid);
  ASSERT_TRUE(trash);
  EXPECT_EQ(trash->root, temp / own);
  fs::remove(temp / own);

  // perms::all is 0777; adding the sticky bit makes .Trash usable, so the UID subfolder is used
  // and no .Trash-UID is made.
  fs::permissions(temp / ".Trash", fs::perms::all | fs::perms::sticky_bit);
  trash = trash::topdir_trash(temp.path(), uid);
  ASSERT_TRUE(trash);
  EXPECT_EQ(trash->root, temp / ".Trash" / std::to_string(uid));
  EXPECT_FALSE(fs::exists(temp / own));

  fs::create_directory(temp / "sub");  // a link to a sticky folder is not trusted
  // lstat sees a link, not a folder, so the shared Trash is refused here.
  fs::create_symlink("../.Trash", temp / "sub/.Trash");
  trash = trash::topdir_trash(temp / "sub", uid);
  ASSERT_TRUE(trash);
  EXPECT_EQ(trash->root, temp / "sub" / own);

  fs::create_directory(temp / "bad");
  // A regular file at .Trash-UID makes mkdir report EEXIST, and the lstat check then rejects it.
  write_file(temp / "bad" / own, "");
  trash = trash::topdir_trash(temp / "bad", uid);
  EXPECT_FALSE(trash);
  EXPECT_THAT(trash.error(), HasSubstr("not a Trash folder"));
}

// Items on another file system go to that file system's Trash, with the path
// recorded relative to its top folder. Runs where /dev/shm is such a one.
TEST_F(HomeTrash, OtherFileSystemUsesItsOwnTrash) {
  struct stat shm, here;
  // Skips unless /dev/shm is on a different device from the temp folder and is writable.
  if (stat("/dev/shm", &shm) != 0 || stat(temp.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  char pattern[] = "/dev/shm/tavlin-trash-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  const fs::path own = fs::path("/dev/shm") / (".Trash-" + std::to_string(getuid()));
  const bool had_trash = fs::exists(own);
  write_file(folder / "far.md", "far");
  const std::string unique = folder.filename().string() + ".md";
  // The item takes the unique folder name, so its first-choice Trash name is expected to be free
  // in a /dev/shm Trash that other runs may share.
  fs::rename(folder / "far.md", folder / unique);

  // Results are read and everything is removed before any assertion, so a failure leaves nothing
  // behind in /dev/shm.
  auto error = error_of(move_to_trash(folder / unique));
  std::string moved = read_file(own / "files" / unique);
  std::string where = recorded_path(own / "info" / (unique + ".trashinfo"));
  fs::remove(own / "files" / unique);
  fs::remove(own / "info" / (unique + ".trashinfo"));
  fs::remove(folder);
  // The Trash folders are removed only if this test created them.
  if (!had_trash) {
    fs::remove(own / "files");
    fs::remove(own / "info");
    fs::remove(own);
  }
  ASSERT_EQ(error, std::nullopt);
  EXPECT_EQ(moved, "far");
  // The top folder found is /dev/shm, so the record holds only "folder/file".
  EXPECT_EQ(where, folder.filename().string() + "/" + unique);
  EXPECT_TRUE(names_in(files).empty());
}

}  // namespace
}  // namespace tavlin_platform
