#include "store/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/descriptor.h"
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

// Whether the owner of the database file may write it; the file is made, private, when it
// is missing. Opened read-only and without waiting, so that a FIFO in its place blocks
// nothing.
Result<bool> owner_may_write(const std::filesystem::path& file) {
  tavlin_base::Descriptor fd(
      ::open(file.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (fd.get() < 0) return Error{std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error{std::strerror(errno)};
  if (!S_ISREG(st.st_mode)) return Error{file.filename().string() + " is not a regular file"};
  return (st.st_mode & S_IWUSR) != 0;
}

Result<Connection> open_connection(const std::string& name, int flags) {
  configure_library();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) return Error{raw ? connection.last_error() : sqlite3_errstr(rc)};
  return connection;
}

Result<Connection> open_file(const std::filesystem::path& file) {
  auto connection = open_connection(file.string(), kOpenFlags);
  if (connection) sqlite3_busy_timeout(connection->get(), kBusyTimeoutMs);
  return connection;
}

// The file's name as an SQLite URI, whose path may hold any byte but these three.
std::string file_uri(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  // "file://" and an empty host: a path that starts with "//" is still a path.
  std::string uri = "file://";
  for (char c : (ec ? file : absolute).native()) {
    switch (c) {
      case '%':
        uri += "%25";
        break;
      case '?':
        uri += "%3f";
        break;
      case '#':
        uri += "%23";
        break;
      default:
        uri += c;
    }
  }
  return uri;
}

// A copy in memory of the database file, which is only read.
Result<Connection> copy_into_memory(const std::filesystem::path& file) {
  // Read as immutable, SQLite makes no "-wal" and "-shm" files beside it, which it would
  // leave there read-only for the next start. Changes a "-wal" file still holds (after a
  // crash) are read from it, and it is left for the next start that may write.
  std::error_code ec;
  const bool pending = std::filesystem::file_size(file.string() + "-wal", ec) > 0 && !ec;
  const std::string name = pending ? file.string() : file_uri(file) + "?immutable=1";
  auto source = open_connection(
      name, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (pending ? 0 : SQLITE_OPEN_URI));
  if (!source) return source.error();
  // The last connection to a file checkpoints it as it closes; this one only reads.
  sqlite3_db_config(source->get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  auto copy = open_connection(":memory:", kOpenFlags);
  if (!copy) return copy.error();
  sqlite3_backup* backup = sqlite3_backup_init(copy->get(), "main", source->get(), "main");
  if (!backup) return Error{copy->last_error()};
  const int rc = sqlite3_backup_step(backup, -1);
  // Its error, if any, is the copy's now.
  if (sqlite3_backup_finish(backup) != SQLITE_OK || rc != SQLITE_DONE)
    return Error{copy->last_error()};
  return copy;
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
  auto connection = open_connection(":memory:", kOpenFlags);
  if (!connection) tavlin_base::fatal("in-memory SQLite: " + connection.error().message);
  auto migrated = migrate(std::move(*connection));
  if (!migrated) tavlin_base::fatal("migrating an empty database: " + migrated.error().message);
  return std::move(*migrated);
}

OpenedDatabase open_database(const std::filesystem::path& data_folder) {
  const auto file = data_folder / "tavlin.db";
  auto attempt = [&]() -> Result<OpenedDatabase> {
    if (auto created = create_folder(data_folder); !created) return created.error();
    auto writable = owner_may_write(file);
    if (!writable) return writable.error();
    auto connection = *writable ? open_file(file) : copy_into_memory(file);
    if (!connection) return connection.error();
    auto migrated = migrate(std::move(*connection));
    if (!migrated) return migrated.error();
    if (*writable) return OpenedDatabase{std::move(*migrated), std::nullopt};
    tavlin_base::print_diagnostic(file.string() +
                                  " is read-only: changes are not kept after this session");
    return OpenedDatabase{std::move(*migrated), NotKept{NotKept::Why::ReadOnly, file, ""}};
  };
  auto result = attempt();
  if (result) return std::move(*result);
  print_open_failure(data_folder, result.error());
  return {open_in_memory(), NotKept{NotKept::Why::Unusable, file, result.error().message}};
}

Connection open(const std::filesystem::path& data_folder) {
  return open_database(data_folder).connection;
}

}  // namespace tavlin_store
