#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/expected.h"
#include "base/utf8.h"

namespace tavlin_store {

// A failure reported by SQLite or the operating system, as text for a diagnostic line.
struct Error {
  std::string message;
};

// A value or the error that prevented it, and success or the error: base's
// result types with the store's error.
template <typename T>
using Result = tavlin_base::Expected<T, Error>;
using Status = tavlin_base::Status<Error>;

// Sets up the SQLite library for this process, once, before its first connection opens
// (later calls do nothing): memory statistics off, since they take one lock at every
// allocation of every connection and the notes search reads on several threads at once.
// Whoever opens a connection calls it first.
void configure_library();

// Owns one sqlite3 handle; closing errors are ignored.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* get() const { return db_.get(); }
  explicit operator bool() const { return db_ != nullptr; }
  std::string last_error() const;

  // Runs a batch of statements with no parameters.
  Status execute_batch(const char* sql);

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

// A statement parameter: text, integer or SQL NULL.
struct Param {
  std::variant<std::monostate, std::string_view, int64_t> value;
  Param(std::string_view text) : value(text) {}
  Param(const std::string& text) : value(std::string_view(text)) {}
  Param(const char* text) : value(std::string_view(text)) {}
  Param(int64_t number) : value(number) {}
  Param(std::nullopt_t) : value(std::monostate{}) {}
};

// A prepared statement; prepared afresh for each call, never cached.
class Statement {
 public:
  static Result<Statement> prepare(const Connection& db, std::string_view sql);

  // Binds ?1, ?2, ... in order.
  Status bind(std::initializer_list<Param> params);
  Status bind_at(int index, const Param& param);

  // True when a row is ready, false when done.
  Result<bool> step();
  // Steps to completion, for statements that return no rows.
  Status run();

  sqlite3_stmt* get() const { return stmt_.get(); }
  sqlite3* db() const { return sqlite3_db_handle(stmt_.get()); }
  int column_count() const { return sqlite3_column_count(stmt_.get()); }

  // Column readers for the current row.
  Result<std::string> text_column(int index) const;
  Result<int64_t> int_column(int index) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// The one diagnostic form for every failed query or write.
void report_database_error(const Error& error);

using tavlin_base::is_valid_utf8;

}  // namespace tavlin_store
