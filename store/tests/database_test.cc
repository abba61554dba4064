#include "store/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace tavlin_store {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::string query_text(const Connection& db, const char* sql) {
  auto s = Statement::prepare(db, sql);
  EXPECT_TRUE(s.has_value()) << (s.has_value() ? "" : s.error().message);
  auto row = s->step();
  EXPECT_TRUE(row.has_value() && *row);
  return *s->text_column(0);
}

std::vector<std::string> schema_sql(const Connection& db) {
  auto s = Statement::prepare(db,
                              "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT "
                              "LIKE 'notes_fts_%' ORDER BY rowid");
  std::vector<std::string> out;
  while (*s->step()) out.push_back(*s->text_column(0));
  return out;
}

Connection open_raw(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  return Connection(raw);
}

TEST(Database, NewFileHasExactSchemaAndVersion) {
  tavlin_testing::TempDir dir;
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

  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((folder / "tavlin.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((folder / "tavlin.db-wal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(Database, MigrationTextsAreTheStoredBatches) {
  EXPECT_EQ(kMigrations[0],
            "CREATE TABLE settings (\n        key TEXT PRIMARY KEY,\n        value TEXT NOT "
            "NULL\n    );");
  EXPECT_EQ(kMigrations[3],
            "CREATE TABLE clips (\n        id INTEGER PRIMARY KEY,\n        text TEXT NOT NULL,\n "
            "       bundle TEXT,\n        app TEXT,\n        copied INTEGER NOT NULL\n    );\n    "
            "CREATE INDEX clips_by_time ON clips (copied);");
}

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
  EXPECT_EQ(query_text(db, "SELECT name FROM sqlite_schema WHERE name = 'clips'"), "clips");
}

TEST(Database, VersionOutsideRangeRunsNoMigration) {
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
  EXPECT_EQ(std::string(sqlite3_db_filename(db.get(), "main")), "");  // in memory

  Connection reopened = open_raw(dir / "tavlin.db");
  EXPECT_EQ(*user_version(reopened), 2);
}

TEST(Database, UnusableFolderFallsBackToMemory) {
  tavlin_testing::TempDir dir;
  std::ofstream(dir / "blocker") << "a file where the folder should be";
  CaptureStderr();
  Connection db = open(dir / "blocker" / "Tavlin");
  EXPECT_EQ(GetCapturedStderr(), "tavlin: can't open the database in " +
                                     (dir / "blocker" / "Tavlin").string() + ": Not a directory\n");
  EXPECT_EQ(*user_version(db), 4);
  EXPECT_TRUE(db.execute_batch("INSERT INTO settings VALUES ('k', 'v');"));
}

TEST(Database, FileThatIsNotADatabaseFallsBackToMemory) {
  tavlin_testing::TempDir dir;
  std::ofstream(dir / "tavlin.db") << std::string(4096, 'x');
  CaptureStderr();
  Connection db = open(dir.path());
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("file is not a database"));
  EXPECT_EQ(*user_version(db), 4);
}

TEST(Database, InMemoryHasTheSchema) {
  Connection db = open_in_memory();
  EXPECT_EQ(*user_version(db), 4);
  EXPECT_EQ(schema_sql(db).size(), 7u);
}

}  // namespace
}  // namespace tavlin_store
