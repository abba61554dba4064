/*
 * Runs the store's small statements against a Connection and turns result rows into plain structs.
 * Writes go through execute, which prepares, binds and runs in that order. Key lookups go through
 * get_value, which prints any database error and answers absent. The row readers share read_rows,
 * which steps until the rows run out and stops at the first failing step or column.
 * note_search_terms turns typed text into FTS5 prefix terms, using ICU character properties to
 * decide which code points belong in a term.
 */
#include "store/queries.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>

namespace tavlin_store {

namespace {

// Reads only the first column of the first row. The answer is absent both when no row matches and
// when preparing, binding, stepping or reading fails, so callers cannot tell the two apart; only
// the failures print a diagnostic.
std::optional<std::string> get_value(const Connection& db, std::string_view sql,
                                     std::string_view key) {
  auto statement = Statement::prepare(db, sql);
  if (!statement) {
    report_database_error(statement.error());
    return std::nullopt;
  }
  if (auto bound = statement->bind({key}); !bound) {
    report_database_error(bound.error());
    return std::nullopt;
  }
  auto row = statement->step();
  if (!row) {
    report_database_error(row.error());
    return std::nullopt;
  }
  // A step with no row means the key is missing, which prints nothing.
  if (!*row) return std::nullopt;
  auto text = statement->text_column(0);
  if (!text) {
    report_database_error(text.error());
    return std::nullopt;
  }
  return std::move(*text);
}

// The vector is returned only when every step and every row read succeeded; on an error the rows
// read so far are dropped, so a caller never gets a partial list.
template <typename Row, typename ReadRow>
Result<std::vector<Row>> read_rows(Statement& rows, ReadRow read_row) {
  std::vector<Row> out;
  while (true) {
    auto more = rows.step();
    if (!more) return more.error();
    if (!*more) return out;
    Result<Row> row = read_row(rows);
    if (!row) return row.error();
    out.push_back(std::move(*row));
  }
}

// A code point belongs in a term when ICU gives it the Alphabetic property or its general category
// is one of the three number categories; spaces, punctuation and symbols end a term.
bool is_term_char(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The first failing step is returned as it is; an empty params list binds nothing.
Status execute(const Connection& db, std::string_view sql, std::initializer_list<Param> params) {
  auto statement = Statement::prepare(db, sql);
  if (!statement) return statement.error();
  if (auto bound = statement->bind(params); !bound) return bound;
  return statement->run();
}

std::optional<std::string> get_setting(const Connection& db, std::string_view key) {
  return get_value(db, "SELECT value FROM settings WHERE key = ?1", key);
}

std::optional<std::string> get_state(const Connection& db, std::string_view key) {
  return get_value(db, "SELECT value FROM state WHERE key = ?1", key);
}

// Inserts the key or, when it already exists, overwrites its value; a failure is only printed,
// never returned.
void put_state(const Connection& db, std::string_view key, std::string_view value) {
  auto written = execute(db,
                         "INSERT INTO state (key, value) VALUES (?1, ?2)\n"
                         "             ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         {key, value});
  if (!written) report_database_error(written.error());
}

// The DELETE comes first because notes_fts has no key on path, so an insert alone would leave a
// second row for the note. If any write or the COMMIT fails, the ROLLBACK restores the earlier
// rows.
void index_note(const Connection& db, std::string_view path, std::string_view title,
                std::string_view body, int64_t modified) {
  // When BEGIN fails, nothing else runs and no ROLLBACK is needed.
  if (auto begun = execute(db, "BEGIN DEFERRED", {}); !begun) {
    report_database_error(begun.error());
    return;
  }
  auto done = execute(db, "DELETE FROM notes_fts WHERE path = ?1", {path});
  if (done)
    done = execute(db, "INSERT INTO notes_fts (path, title, body) VALUES (?1, ?2, ?3)",
                   {path, title, body});
  if (done)
    done = execute(db,
                   "INSERT INTO notes_indexed (path, modified) VALUES (?1, ?2)\n"
                   "                 ON CONFLICT(path) DO UPDATE SET modified = excluded.modified",
                   {path, modified});
  if (done) done = execute(db, "COMMIT", {});
  // The ROLLBACK's own result is ignored, so the error printed is that of the step that failed
  // first.
  if (!done) {
    (void)execute(db, "ROLLBACK", {});
    report_database_error(done.error());
  }
}

// The two deletes run outside a transaction, and the second runs even when the first fails, so one
// table can lose the note's row while the other keeps it.
void unindex_note(const Connection& db, std::string_view path) {
  for (const std::string_view sql :
       {"DELETE FROM notes_fts WHERE path = ?1", "DELETE FROM notes_indexed WHERE path = ?1"}) {
    if (auto done = execute(db, sql, {path}); !done) report_database_error(done.error());
  }
}

// Each run is quoted so FTS5 takes it as a plain string, and the trailing * makes it a prefix.
// Example: "C++ notes, v2!" gives the runs C, notes and v2, so the terms are "C"*, "notes"* and
// "v2"*. Empty or all-punctuation text gives no terms.
std::vector<std::string> note_search_terms(std::string_view query) {
  std::vector<std::string> terms;
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    terms.push_back("\"" + run + "\"*");
    run.clear();
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(query.data());
  const auto length = static_cast<int32_t>(query.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    // Moves i past one code point; an ill-formed sequence yields a negative c, so those bytes end
    // a run and are dropped like punctuation.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && is_term_char(c)) {
      // The code point's original bytes are copied, so the term keeps the typed text's exact
      // UTF-8.
      run.append(query.substr(start, i - start));
    } else {
      flush();
    }
  }
  // Emits a run that reaches the end of the text.
  flush();
  return terms;
}

// The NULL test runs only for an index inside the row; an out-of-range index goes straight to
// text_column, whose result decides.
Result<std::optional<std::string>> optional_text_column(const Statement& row, int index) {
  if (index >= 0 && index < row.column_count() &&
      sqlite3_column_type(row.get(), index) == SQLITE_NULL)
    return std::optional<std::string>();
  auto text = row.text_column(index);
  if (!text) return text.error();
  return std::optional<std::string>(std::move(*text));
}

Param optional_text_param(const std::optional<std::string>& text) {
  if (text) return Param(*text);
  return Param(std::nullopt);
}

// Example: a count of 2^63 becomes 2^63 − 1, while 100 stays 100.
int64_t limit_param(uint64_t count) {
  constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(count > max ? max : count);
}

// Column order matches kNoteSearchSql: the path, then the snippet.
Result<std::vector<SearchHit>> read_note_hits(Statement& rows) {
  return read_rows<SearchHit>(rows, [](const Statement& r) -> Result<SearchHit> {
    auto path = r.text_column(0);
    if (!path) return path.error();
    auto snippet = r.text_column(1);
    if (!snippet) return snippet.error();
    return SearchHit{std::move(*path), std::move(*snippet)};
  });
}

// Column order matches kIndexedNotesSql.
Result<std::vector<IndexedNote>> read_indexed_notes(Statement& rows) {
  return read_rows<IndexedNote>(rows, [](const Statement& r) -> Result<IndexedNote> {
    auto path = r.text_column(0);
    if (!path) return path.error();
    auto modified = r.int_column(1);
    if (!modified) return modified.error();
    return IndexedNote{std::move(*path), *modified};
  });
}

// Column order matches kClipsSql. Only bundle and app may be NULL; a NULL in any other column ends
// the read with an error.
Result<std::vector<ClipRow>> read_clips(Statement& rows) {
  return read_rows<ClipRow>(rows, [](const Statement& r) -> Result<ClipRow> {
    auto id = r.int_column(0);
    if (!id) return id.error();
    auto text = r.text_column(1);
    if (!text) return text.error();
    auto bundle = optional_text_column(r, 2);
    if (!bundle) return bundle.error();
    auto app = optional_text_column(r, 3);
    if (!app) return app.error();
    auto copied = r.int_column(4);
    if (!copied) return copied.error();
    return ClipRow{*id, std::move(*text), std::move(*bundle), std::move(*app), *copied};
  });
}

// Each column, nok_per included, is read as text.
Result<std::vector<RateRow>> read_rates(Statement& rows) {
  return read_rows<RateRow>(rows, [](const Statement& r) -> Result<RateRow> {
    auto code = r.text_column(0);
    if (!code) return code.error();
    auto nok_per = r.text_column(1);
    if (!nok_per) return nok_per.error();
    auto date = r.text_column(2);
    if (!date) return date.error();
    return RateRow{std::move(*code), std::move(*nok_per), std::move(*date)};
  });
}

}  // namespace tavlin_store
