#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/connection.h"

namespace tavlin_store {

// The schema, one migration per version; version n has migrations 1..n applied.
inline constexpr int kSchemaVersion = 4;
extern const std::array<std::string_view, kSchemaVersion> kMigrations;

// Why what changes in a session is not kept in the data folder's "tavlin.db".
struct NotKept {
  enum class Why : uint8_t {
    // It could not be opened (the folder cannot be made, the file is no database or no
    // regular file, the disk is full): an empty database in memory stands in.
    Unusable,
    // Its owner took away their own right to write it: a copy in memory stands in, and
    // the file is left as it is.
    ReadOnly,
  };
  Why why = Why::Unusable;
  std::filesystem::path file;  // empty when there is no data folder at all
  std::string error;           // Unusable: the reason, as the line on standard error says it
};

struct OpenedDatabase {
  Connection connection;
  std::optional<NotKept> not_kept;  // none while the connection is to the file
};

// Opens "tavlin.db" in the data folder (creating the folder private), migrated to the
// current schema. A file its owner made read-only (no write permission for them) is copied
// into memory, and never written. On any failure prints one line and returns a migrated
// in-memory database instead; stops the process when even that fails. Never blocks on a
// FIFO in the file's place.
OpenedDatabase open_database(const std::filesystem::path& data_folder);
// The same, for those that need only the connection.
Connection open(const std::filesystem::path& data_folder);

// Applies the connection settings and the missing migrations. On an error the
// connection is closed before the error is returned.
Result<Connection> migrate(Connection connection);

// A fresh ":memory:" database with the current schema; stops the process on failure.
Connection open_in_memory();

// The schema version recorded in the file header.
Result<int64_t> user_version(const Connection& connection);

}  // namespace tavlin_store
