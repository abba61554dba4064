#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/connection.h"

namespace tavlin_store {

// One full-text result: the note's path and an excerpt whose matched tokens sit
// between U+0001 and U+0002.
struct SearchHit {
  std::string path;
  std::string snippet;
  bool operator==(const SearchHit&) const = default;
};

struct IndexedNote {
  std::string path;
  int64_t modified = 0;  // whole seconds since the Unix epoch
  bool operator==(const IndexedNote&) const = default;
};

struct ClipRow {
  int64_t id = 0;
  std::string text;
  std::optional<std::string> bundle;
  std::optional<std::string> app;
  int64_t copied = 0;  // milliseconds since the Unix epoch
  bool operator==(const ClipRow&) const = default;
};

struct RateRow {
  std::string code;
  std::string nok_per;
  std::string date;
  bool operator==(const RateRow&) const = default;
};

// Statement texts shared with the callers that prepare them.
inline constexpr std::string_view kNoteSearchSql =
    "SELECT path, snippet(notes_fts, 2, char(1), char(2), '…', 10) FROM notes_fts\n"
    "                 WHERE notes_fts MATCH ?1 ORDER BY rank LIMIT 100";
inline constexpr std::string_view kIndexedNotesSql = "SELECT path, modified FROM notes_indexed";
inline constexpr std::string_view kClipsSql =
    "SELECT id, text, bundle, app, copied FROM clips ORDER BY copied DESC LIMIT ?1";
inline constexpr std::string_view kRatesSql = "SELECT code, nok_per, date FROM rates";

// Prepares, binds (?1, ?2, ... in order) and runs a statement that returns no rows.
Status execute(const Connection& db, std::string_view sql, std::initializer_list<Param> params);

// A setting's stored text; absent when the row is missing or unreadable (the
// latter also prints a diagnostic).
std::optional<std::string> get_setting(const Connection& db, std::string_view key);
std::optional<std::string> get_state(const Connection& db, std::string_view key);
void put_state(const Connection& db, std::string_view key, std::string_view value);

// Replaces a note's index rows in one transaction; on failure the earlier rows stay.
void index_note(const Connection& db, std::string_view path, std::string_view title,
                std::string_view body, int64_t modified);
void unindex_note(const Connection& db, std::string_view path);

// One quoted FTS5 prefix term per run of letters and digits in the typed text.
std::vector<std::string> note_search_terms(std::string_view query);

// Row readers: the first failing step or column ends the read with its error.
Result<std::vector<SearchHit>> read_note_hits(Statement& rows);
Result<std::vector<IndexedNote>> read_indexed_notes(Statement& rows);
Result<std::vector<ClipRow>> read_clips(Statement& rows);
Result<std::vector<RateRow>> read_rates(Statement& rows);

// NULL reads as absent; text as the text; anything else is an error.
Result<std::optional<std::string>> optional_text_column(const Statement& row, int index);
Param optional_text_param(const std::optional<std::string>& text);

// A LIMIT parameter for a count: counts beyond the signed range are clamped,
// since SQLite reads a negative LIMIT as no limit at all.
int64_t limit_param(uint64_t count);

}  // namespace tavlin_store
