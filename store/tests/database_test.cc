/*
 * Tests open_database and open against real files in temporary folders. It checks the exact schema
 * and permissions of a new file, migration from an older version, versions outside the migration
 * range, and each fallback to memory with its line on standard error. Many tests build the file by
 * hand through open_raw, then record its bytes and check that opening leaves them unchanged. The
 * full-disk test runs in a forked child with its own mount namespace and reports through its exit
 * code, where 77 means the mount could not be made.
 */
#include "store/database.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "testing/temp_dir.h"

namespace tavlin_store {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Expects at least one row and returns the first column of the first row as text.
std::string query_text(const Connection& db, const char* sql) {
  auto s = Statement::prepare(db, sql);
  EXPECT_TRUE(s.has_value()) << (s.has_value() ? "" : s.error().message);
  auto row = s->step();
  EXPECT_TRUE(row.has_value() && *row);
  return *s->text_column(0);
}

// Lists the stored CREATE texts in creation order. Rows with NULL sql are skipped, and so are
// names matching notes_fts_%, which leaves out FTS5's own tables but keeps notes_fts itself.
std::vector<std::string> schema_sql(const Connection& db) {
  auto s = Statement::prepare(db,
                              "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT "
                              "LIKE 'notes_fts_%' ORDER BY rowid");
  std::vector<std::string> out;
  while (*s->step()) out.push_back(*s->text_column(0));
  return out;
}

// A bare sqlite3_open with no settings and no migrations, so a test can build a file at any
// version.
Connection open_raw(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  return Connection(raw);
}

TEST(Database, NewFileHasExactSchemaAndVersion) {
  tavlin_testing::TempDir dir;
  // A nested folder, so open must create every missing level.
  auto folder = dir / "a/b/Tavlin";
  CaptureStderr();
  Connection db = open(folder);
  EXPECT_EQ(GetCapturedStderr(), "");

  EXPECT_EQ(*user_version(db), 4);
  EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
  // SQLite stores each CREATE statement's own text; the schema is exactly the
  // migrations' statements in order.
  EXPECT_THAT(
      schema_sql(db),
      ::testing::ElementsAre(
          "CREATE TABLE settings (\n        key TEXT PRIMARY KEY,\n        value TEXT NOT "
          "NULL\n    )",
          "CREATE TABLE state (\n        key TEXT PRIMARY KEY,\n        value TEXT NOT "
          "NULL\n    )",
          "CREATE TABLE rates (\n        code TEXT PRIMARY KEY,\n        nok_per TEXT NOT "
          "NULL,\n        date TEXT NOT NULL\n    )",
          "CREATE VIRTUAL TABLE notes_fts USING fts5(\n        path UNINDEXED,\n        "
          "title,\n        body,\n        tokenize = 'unicode61 remove_diacritics 2'\n    )",
          "CREATE TABLE notes_indexed (\n        path TEXT PRIMARY KEY,\n        modified "
          "INTEGER NOT NULL\n    )",
          "CREATE TABLE clips (\n        id INTEGER PRIMARY KEY,\n        text TEXT NOT "
          "NULL,\n        bundle TEXT,\n        app TEXT,\n        copied INTEGER NOT "
          "NULL\n    )",
          "CREATE INDEX clips_by_time ON clips (copied)"));

  // The folder must be 0700 and the file 0600; the log need only lack every group and other bit.
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((folder / "tavlin.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((folder / "tavlin.db-wal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(Database, MigrationTextsAreTheStoredBatches) {
  // A stored schema entry has no trailing semicolon, while each migration text keeps its own.
  EXPECT_EQ(kMigrations[0],
            "CREATE TABLE settings (\n        key TEXT PRIMARY KEY,\n        value TEXT NOT "
            "NULL\n    );");
  // One migration can be a batch of several statements.
  EXPECT_EQ(kMigrations[3],
            "CREATE TABLE clips (\n        id INTEGER PRIMARY KEY,\n        text TEXT NOT NULL,\n "
            "       bundle TEXT,\n        app TEXT,\n        copied INTEGER NOT NULL\n    );\n    "
            "CREATE INDEX clips_by_time ON clips (copied);");
}

// The file stands at version 2 with rows in it, so open must run migrations 3 and 4 only and keep
// those rows.
TEST(Database, OlderVersionMigratesKeepingRows) {
  tavlin_testing::TempDir dir;
  {
    Connection raw = open_raw(dir / "tavlin.db");
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(raw.execute_batch(std::string(kMigrations[n]).c_str()));
    ASSERT_TRUE(
        raw.execute_batch("INSERT INTO settings VALUES ('hotkey', 'cmd+KeyK');"
                          "INSERT INTO state VALUES ('calculator', '1+1');"
                          "INSERT INTO rates VALUES ('USD', '10.5', '2026-01-02');"
                          "PRAGMA user_version = 2;"));
  }
  Connection db = open(dir.path());
  EXPECT_EQ(*user_version(db), 4);
  EXPECT_EQ(query_text(db, "SELECT value FROM settings"), "cmd+KeyK");
  EXPECT_EQ(query_text(db, "SELECT value FROM state"), "1+1");
  EXPECT_EQ(query_text(db, "SELECT nok_per FROM rates"), "10.5");
  // The clips table comes from migration 4.
  EXPECT_EQ(query_text(db, "SELECT name FROM sqlite_schema WHERE name = 'clips'"), "clips");
}

TEST(Database, VersionOutsideRangeRunsNoMigration) {
  // The version 4 is the current one, 9 lies beyond it and -1 is negative. In each case the file
  // is opened as it is, with no migration; an in-memory fallback would show version 4 and a
  // non-empty schema.
  for (int version : {4, 9, -1}) {
    tavlin_testing::TempDir dir;
    {
      Connection raw = open_raw(dir / "tavlin.db");
      ASSERT_TRUE(
          raw.execute_batch(("PRAGMA user_version = " + std::to_string(version) + ";").c_str()));
    }
    Connection db = open(dir.path());
    EXPECT_EQ(*user_version(db), version);
    EXPECT_TRUE(schema_sql(db).empty()) << version;
  }
}

// The blocking table stops migration 3, yet the file ends at version 2, so each migration is kept
// on its own.
TEST(Database, FailedMigrationKeepsFileAtLastVersionAndFallsBackToMemory) {
  tavlin_testing::TempDir dir;
  {
    Connection raw = open_raw(dir / "tavlin.db");
    ASSERT_TRUE(raw.execute_batch(std::string(kMigrations[0]).c_str()));
    // A table in the way of migration 3.
    ASSERT_TRUE(raw.execute_batch("CREATE TABLE notes_indexed (x); PRAGMA user_version = 1;"));
  }
  CaptureStderr();
  Connection db = open(dir.path());
  std::string err = GetCapturedStderr();
  EXPECT_EQ(err, "tavlin: can't open the database in " + dir.path().string() +
                     ": table notes_indexed already exists\n");
  EXPECT_EQ(*user_version(db), 4);
  // An in-memory database reports an empty file name for main.
  EXPECT_EQ(std::string(sqlite3_db_filename(db.get(), "main")), "");  // in memory

  Connection reopened = open_raw(dir / "tavlin.db");
  EXPECT_EQ(*user_version(reopened), 2);
}

// A regular file stands where a folder is needed, so the folder cannot be made and the reason is
// the system's own text.
TEST(Database, UnusableFolderFallsBackToMemory) {
  tavlin_testing::TempDir dir;
  std::ofstream(dir / "blocker") << "a file where the folder should be";
  CaptureStderr();
  Connection db = open(dir / "blocker" / "Tavlin");
  EXPECT_EQ(GetCapturedStderr(), "tavlin: can't open the database in " +
                                     (dir / "blocker" / "Tavlin").string() + ": Not a directory\n");
  EXPECT_EQ(*user_version(db), 4);
  // The fallback database in memory still takes writes.
  EXPECT_TRUE(db.execute_batch("INSERT INTO settings VALUES ('k', 'v');"));
}

TEST(Database, FileThatIsNotADatabaseFallsBackToMemory) {
  tavlin_testing::TempDir dir;
  // 4096 bytes of 'x' cannot be an SQLite header.
  std::ofstream(dir / "tavlin.db") << std::string(4096, 'x');
  CaptureStderr();
  Connection db = open(dir.path());
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("file is not a database"));
  EXPECT_EQ(*user_version(db), 4);
}

// A file that cannot be the database stays as it is; the session runs on an empty database
// in memory and says why. A FIFO holds nothing up.
TEST(Database, AnUnusableFileIsLeftAsItIsAndSaidWhy) {
  // The error text must appear both after the colon on standard error and in not_kept->error.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string error;
  };
  const Case cases[] = {
      {"not a database",
       [](auto& file) { tavlin_testing::write_file(file, std::string(4096, 'x')); },
       "file is not a database"},
      {"a FIFO", [](auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "tavlin.db is not a regular file"},
      {"a folder", [](auto& file) { std::filesystem::create_directory(file); }, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavlin_testing::TempDir dir;
    const auto file = dir / "tavlin.db";
    c.make(file);
    // symlink_status records the type of the path itself, without following a link.
    const auto status = std::filesystem::symlink_status(file).type();
    // Not read from a FIFO, which would wait for a writer.
    auto bytes = [&] {
      return status == std::filesystem::file_type::regular ? tavlin_testing::read_file(file) : "";
    };
    const std::string before = bytes();
    CaptureStderr();
    OpenedDatabase db = open_database(dir.path());
    EXPECT_EQ(GetCapturedStderr(),
              "tavlin: can't open the database in " + dir.path().string() + ": " + c.error + "\n");
    ASSERT_TRUE(db.not_kept);
    EXPECT_EQ(db.not_kept->why, NotKept::Why::Unusable);
    EXPECT_EQ(db.not_kept->file, file);
    EXPECT_EQ(db.not_kept->error, c.error);
    EXPECT_TRUE(db.connection.execute_batch("INSERT INTO settings VALUES ('k', 'v');"));
    // Closing the connection first means anything written on close would show in the checks below.
    db = {};
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), status);
    EXPECT_EQ(bytes(), before);
    // No log or shared-memory file may be made beside it.
    for (const char* beside : {"tavlin.db-wal", "tavlin.db-shm"})
      EXPECT_FALSE(std::filesystem::exists(dir / beside)) << beside;
  }
}

// The disk is full at the start: the file is left as it is, and the reason names the full
// disk, which SQLite's own words do not.
TEST(Database, AFullDiskIsSaidAndTheFileLeftAsItIs) {
  // Unsharing the mount namespace and mounting need root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  tavlin_testing::TempDir dir;
  const auto folder = dir / "data";
  // The fork keeps the new mount namespace and the full file system to the child. The child
  // reports through its exit code: 0 passes, 1 fails, 77 skips.
  pid_t child = ::fork();
  if (child == 0) {
    // A file system of this process's own, which a file fills.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tavlin-test", dir.path().c_str(), "tmpfs", 0, "size=256k") != 0)
      ::_exit(77);
    // The database is created while there is still room.
    open(folder);
    const int fill = ::open((dir / "fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    // Writes 4096-byte blocks until a write fails, which fills the file system.
    while (::write(fill, block.data(), block.size()) > 0) {
    }
    const std::string bytes = tavlin_testing::read_file(folder / "tavlin.db");
    // Opening on a full disk must fall back, name the full disk and leave the file's bytes
    // unchanged.
    OpenedDatabase db = open_database(folder);
    const bool said = db.not_kept && db.not_kept->why == NotKept::Why::Unusable &&
                      db.not_kept->error.find("No space left on device") != std::string::npos;
    db = {};
    ::_exit(said && tavlin_testing::read_file(folder / "tavlin.db") == bytes ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // The child could not mount, so the test is skipped.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "can't mount a file system here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A database file its owner made read-only, for everyone or for them alone (root too could
// write it): the session runs on a copy in memory, and nothing is written to the file or
// made beside it.
TEST(Database, AFileItsOwnerMadeReadOnlyIsCopiedAndNeverWritten) {
  // Under both modes the owner cannot write. Under 0400 no one else can write either, yet root
  // still could, so the owner's missing write bit is what makes the file read-only.
  for (mode_t mode : {0444, 0400}) {
    SCOPED_TRACE(mode);
    tavlin_testing::TempDir dir;
    // Characters that mean something in a URI.
    const auto folder = dir / "a?b#c%d";
    {
      Connection db = open(folder);
      ASSERT_TRUE(
          db.execute_batch("INSERT INTO settings VALUES ('hotkey', 'cmd+KeyK');"
                           "INSERT INTO clips (text, copied) VALUES ('kept', 1);"));
    }
    const auto file = folder / "tavlin.db";
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    const std::string bytes = tavlin_testing::read_file(file);

    CaptureStderr();
    OpenedDatabase db = open_database(folder);
    EXPECT_EQ(GetCapturedStderr(), "tavlin: " + file.string() +
                                       " is read-only: changes are not kept after this session\n");
    ASSERT_TRUE(db.not_kept);
    EXPECT_EQ(db.not_kept->why, NotKept::Why::ReadOnly);
    EXPECT_EQ(db.not_kept->file, file);
    // The connection is in memory, yet it holds the file's rows, so it is a copy.
    EXPECT_EQ(std::string(sqlite3_db_filename(db.connection.get(), "main")), "");
    EXPECT_EQ(query_text(db.connection, "SELECT value FROM settings"), "cmd+KeyK");
    EXPECT_EQ(query_text(db.connection, "SELECT text FROM clips"), "kept");
    // The copy takes writes, and none of them may reach the file.
    EXPECT_TRUE(
        db.connection.execute_batch("INSERT INTO clips (text, copied) VALUES ('new', 2);"
                                    "UPDATE settings SET value = 'x';"));
    db = {};

    EXPECT_EQ(tavlin_testing::read_file(file), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // 07777 also covers the setuid, setgid and sticky bits, so the mode must stay exactly as it
    // was set.
    EXPECT_EQ(st.st_mode & 07777, mode);
    for (const char* beside : {"tavlin.db-wal", "tavlin.db-shm"})
      EXPECT_FALSE(std::filesystem::exists(folder / beside)) << beside;
  }
}

// Changes still in the write-ahead log (the last instance was killed) are in the copy; the
// log is left for the next start that may write.
TEST(Database, TheCopyOfAReadOnlyFileHoldsWhatItsLogHolds) {
  tavlin_testing::TempDir dir;
  {
    Connection db = open(dir.path());
    // Turning off the checkpoint on close leaves the inserted row only in the log, as a killed
    // instance would.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_TRUE(db.execute_batch("INSERT INTO clips (text, copied) VALUES ('in the log', 1);"));
  }
  const auto file = dir / "tavlin.db";
  const auto log = dir / "tavlin.db-wal";
  ASSERT_GT(std::filesystem::file_size(log), 0u);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const std::string bytes = tavlin_testing::read_file(file);
  const std::string logged = tavlin_testing::read_file(log);

  CaptureStderr();
  OpenedDatabase db = open_database(dir.path());
  // The output is captured only to keep it out of the test's output.
  GetCapturedStderr();
  ASSERT_TRUE(db.not_kept);
  // The row exists only in the log, so the copy must include what the log holds.
  EXPECT_EQ(query_text(db.connection, "SELECT text FROM clips"), "in the log");
  db = {};
  // Both the file and the log are unchanged, so no checkpoint ran.
  EXPECT_EQ(tavlin_testing::read_file(file), bytes);
  EXPECT_EQ(tavlin_testing::read_file(log), logged);
}

TEST(Database, InMemoryHasTheSchema) {
  Connection db = open_in_memory();
  EXPECT_EQ(*user_version(db), 4);
  // Seven entries, the same as the list in NewFileHasExactSchemaAndVersion.
  EXPECT_EQ(schema_sql(db).size(), 7u);
}

}  // namespace
}  // namespace tavlin_store
