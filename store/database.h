#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "store/connection.h"

namespace tavlin_store {

// The schema, one migration per version; version n has migrations 1..n applied.
inline constexpr int kSchemaVersion = 4;
extern const std::array<std::string_view, kSchemaVersion> kMigrations;

// Opens "tavlin.db" in the data folder (creating the folder private), migrated to
// the current schema. On any failure prints one line and returns a migrated
// in-memory database instead; stops the process when even that fails.
Connection open(const std::filesystem::path& data_folder);

// Applies the connection settings and the missing migrations. On an error the
// connection is closed before the error is returned.
Result<Connection> migrate(Connection connection);

// A fresh ":memory:" database with the current schema; stops the process on failure.
Connection open_in_memory();

// The schema version recorded in the file header.
Result<int64_t> user_version(const Connection& connection);

}  // namespace tavlin_store
