/*
 * Wraps SQLite's C API for the store and returns each failure as an Error value rather than
 * throwing. A statement is prepared against a Connection, bound with bind, then driven by step or
 * run. text_column and int_column read the current row, so they are only meaningful after step
 * returned true. Error texts are read from the statement's own connection right after the failing
 * call, since a later call on that connection replaces them.
 */
#include "store/connection.h"

#include <mutex>
#include <string>
#include <system_error>

#include "base/diagnostic.h"

namespace tavlin_store {

void configure_library() {
  static std::once_flag once;
  // Refused (and harmless) when the library was already set up by someone else.
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

namespace {

// SQLite's words for the last error on `db`, with the operating system's where the file
// failed (SQLite's "disk I/O error" alone does not say that the disk is full).
std::string error_text(sqlite3* db, std::string text) {
  // Extended codes keep the primary code in their low 8 bits, so SQLITE_IOERR_WRITE masks down to
  // SQLITE_IOERR.
  const int code = sqlite3_extended_errcode(db) & 0xff;
  const int error = sqlite3_system_errno(db);
  if (error != 0 && (code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_FULL))
    text += " (" + std::generic_category().message(error) + ")";
  return text;
}

}  // namespace

std::string Connection::last_error() const {
  // A default-constructed or moved-from Connection holds no handle, so it gets a fixed text
  // instead of a call to sqlite3_errmsg.
  return db_ ? error_text(db_.get(), sqlite3_errmsg(db_.get())) : "no database connection";
}

Status Connection::execute_batch(const char* sql) {
  char* message = nullptr;
  // sqlite3_exec stops at the first failing statement, and earlier ones have already run, so a
  // batch that must apply all or nothing wraps itself in BEGIN and COMMIT.
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // message is SQLite-allocated and owned here; it is freed right after use, and sqlite3_free
    // accepts null.
    Error error{message ? error_text(db_.get(), message) : last_error()};
    sqlite3_free(message);
    return error;
  }
  return {};
}

Result<Statement> Statement::prepare(const Connection& db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // The size is passed, so sql need not end in a null byte. Only the first statement is compiled,
  // and an empty text succeeds with a null statement.
  if (sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    // raw is normally null on failure, and finalizing null does nothing.
    sqlite3_finalize(raw);
    return Error{db.last_error()};
  }
  Statement statement;
  statement.stmt_.reset(raw);
  return statement;
}

Status Statement::bind_at(int index, const Param& param) {
  int rc = SQLITE_OK;
  if (const auto* text = std::get_if<std::string_view>(&param.value)) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes now, so the viewed buffer need not outlive the
    // bind.
    rc = sqlite3_bind_text64(stmt_.get(), index, text->data(), text->size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
  } else if (const auto* number = std::get_if<int64_t>(&param.value)) {
    rc = sqlite3_bind_int64(stmt_.get(), index, *number);
  } else {
    // The monostate alternative, built from std::nullopt, binds SQL NULL.
    rc = sqlite3_bind_null(stmt_.get(), index);
  }
  // Indexes count from 1; 0 or an index past the highest parameter gives SQLITE_RANGE.
  if (rc != SQLITE_OK) return Error{sqlite3_errmsg(db())};
  return {};
}

Status Statement::bind(std::initializer_list<Param> params) {
  // Binding stops at the first failure and leaves the earlier values bound.
  int index = 1;
  for (const Param& param : params) {
    if (auto bound = bind_at(index++, param); !bound) return bound;
  }
  return {};
}

Result<bool> Statement::step() {
  switch (sqlite3_step(stmt_.get())) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      return Error{sqlite3_errmsg(db())};
  }
}

Status Statement::run() {
  while (true) {
    auto row = step();
    // A failed step ends the loop with its error; any rows returned are stepped past and dropped.
    if (!row) return row.error();
    if (!*row) return {};
  }
}

static std::string type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_BLOB:
      return "blob";
    case SQLITE_NULL:
      return "null";
    default:
      return "text";
  }
}

static Status check_column(const Statement& s, int index) {
  // column_count is 0 for a statement that returns no data, so every index is refused there.
  if (index < 0 || index >= s.column_count())
    return Error{"column index " + std::to_string(index) + " out of range"};
  return {};
}

Result<std::string> Statement::text_column(int index) const {
  if (auto checked = check_column(*this, index); !checked) return checked.error();
  // This is the storage class of this row's value, not the declared type, so a NULL in a TEXT
  // column fails here.
  int type = sqlite3_column_type(stmt_.get(), index);
  if (type != SQLITE_TEXT) {
    return Error{"invalid column type " + type_name(type) + " at index " + std::to_string(index) +
                 ", name: " + sqlite3_column_name(stmt_.get(), index)};
  }
  // The byte count is read after the text, so it is the length of the UTF-8 form just returned; a
  // null pointer reads as empty text.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
  std::string text(bytes ? bytes : "",
                   static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), index)));
  // A value with invalid UTF-8 is refused rather than passed on.
  if (!is_valid_utf8(text)) {
    return Error{"invalid UTF-8 text at index " + std::to_string(index) +
                 ", name: " + sqlite3_column_name(stmt_.get(), index)};
  }
  return text;
}

Result<int64_t> Statement::int_column(int index) const {
  if (auto checked = check_column(*this, index); !checked) return checked.error();
  int type = sqlite3_column_type(stmt_.get(), index);
  if (type != SQLITE_INTEGER) {
    return Error{"invalid column type " + type_name(type) + " at index " + std::to_string(index) +
                 ", name: " + sqlite3_column_name(stmt_.get(), index)};
  }
  // The type check comes first, so a REAL or a numeric text is never converted silently.
  return static_cast<int64_t>(sqlite3_column_int64(stmt_.get(), index));
}

void report_database_error(const Error& error) {
  // Every database failure gets the same 'database: ' prefix.
  tavlin_base::print_diagnostic("database: " + error.message);
}

}  // namespace tavlin_store
