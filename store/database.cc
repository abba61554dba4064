#include "store/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/diagnostic.h"
#include "base/files.h"

namespace tavlin_store {

const std::array<std::string_view, kSchemaVersion> kMigrations = {
    "CREATE TABLE settings (\n"
    "        key TEXT PRIMARY KEY,\n"
    "        value TEXT NOT NULL\n"
    "    );",
    "CREATE TABLE state (\n"
    "        key TEXT PRIMARY KEY,\n"
    "        value TEXT NOT NULL\n"
    "    );\n"
    "    CREATE TABLE rates (\n"
    "        code TEXT PRIMARY KEY,\n"
    "        nok_per TEXT NOT NULL,\n"
    "        date TEXT NOT NULL\n"
    "    );",
    "CREATE VIRTUAL TABLE notes_fts USING fts5(\n"
    "        path UNINDEXED,\n"
    "        title,\n"
    "        body,\n"
    "        tokenize = 'unicode61 remove_diacritics 2'\n"
    "    );\n"
    "    CREATE TABLE notes_indexed (\n"
    "        path TEXT PRIMARY KEY,\n"
    "        modified INTEGER NOT NULL\n"
    "    );",
    "CREATE TABLE clips (\n"
    "        id INTEGER PRIMARY KEY,\n"
    "        text TEXT NOT NULL,\n"
    "        bundle TEXT,\n"
    "        app TEXT,\n"
    "        copied INTEGER NOT NULL\n"
    "    );\n"
    "    CREATE INDEX clips_by_time ON clips (copied);",
};

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// Creates the folder and its missing parents; new folders are private because
// the database may hold clipboard history.
Status create_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  auto created = tavlin_base::create_private_folders(folder);
  if (!created) return Error{created.error().message()};
  return {};
}

Result<Connection> open_file(const std::filesystem::path& file) {
  // Create the file ourselves so it starts private; SQLite gives its -wal and
  // -shm files the mode of the database file.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);

  configure_library();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, kOpenFlags, nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) {
    return Error{raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return connection;
}

void print_open_failure(const std::filesystem::path& folder, const Error& error) {
  tavlin_base::print_diagnostic("can't open the database in " + folder.string() + ": " +
                                error.message);
}

}  // namespace

Result<int64_t> user_version(const Connection& connection) {
  auto statement = Statement::prepare(connection, "PRAGMA user_version");
  if (!statement) return statement.error();
  auto row = statement->step();
  if (!row) return row.error();
  if (!*row) return Error{"PRAGMA user_version returned no row"};
  return statement->int_column(0);
}

Result<Connection> migrate(Connection connection) {
  // secure_delete: a deleted clip (a password copied by mistake) is zeroed in the file,
  // not left in free pages.
  if (auto done = connection.execute_batch(
          "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON;");
      !done)
    return done.error();
  auto version = user_version(connection);
  if (!version) return version.error();
  int64_t v = *version;
  if (v < 0 || v >= kSchemaVersion) return connection;
  for (int64_t n = v + 1; n <= kSchemaVersion; ++n) {
    std::string batch = "BEGIN; ";
    batch += kMigrations[n - 1];
    batch += " PRAGMA user_version = " + std::to_string(n) + "; COMMIT;";
    if (auto done = connection.execute_batch(batch.c_str()); !done) return done.error();
  }
  return connection;
}

Connection open_in_memory() {
  configure_library();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(":memory:", &raw, kOpenFlags, nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) {
    tavlin_base::fatal(std::string("in-memory SQLite: ") +
                       (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  auto migrated = migrate(std::move(connection));
  if (!migrated) tavlin_base::fatal("migrating an empty database: " + migrated.error().message);
  return std::move(*migrated);
}

Connection open(const std::filesystem::path& data_folder) {
  auto attempt = [&]() -> Result<Connection> {
    if (auto created = create_folder(data_folder); !created) return created.error();
    auto connection = open_file(data_folder / "tavlin.db");
    if (!connection) return connection.error();
    return migrate(std::move(*connection));
  };
  auto result = attempt();
  if (result) return std::move(*result);
  print_open_failure(data_folder, result.error());
  return open_in_memory();
}

}  // namespace tavlin_store
