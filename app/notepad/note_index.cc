#include "app/notepad/note_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/notepad/note_text.h"

namespace tavlin::accessories::notepad {

namespace fs = std::filesystem;

namespace {

// Whole seconds since the epoch; 0 for a time before it.
int64_t index_seconds(NoteTime time) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<int64_t>(seconds);
}

std::unordered_map<std::string, int64_t> read_index_times(const tavlin_store::Connection& db) {
  std::unordered_map<std::string, int64_t> times;
  auto statement = tavlin_store::Statement::prepare(db, tavlin_store::kIndexedNotesSql);
  if (!statement) {
    tavlin_store::report_database_error(statement.error());
    return times;
  }
  auto rows = tavlin_store::read_indexed_notes(*statement);
  if (!rows) {
    tavlin_store::report_database_error(rows.error());
    return times;
  }
  for (auto& row : *rows) times[std::move(row.path)] = row.modified;
  return times;
}

// Line breaks become spaces, a CR LF pair one space.
std::string one_line(std::string_view snippet) {
  std::string out;
  out.reserve(snippet.size());
  for (size_t i = 0; i < snippet.size(); ++i) {
    if (snippet[i] == '\r' && i + 1 < snippet.size() && snippet[i + 1] == '\n') continue;
    out.push_back(snippet[i] == '\n' ? ' ' : snippet[i]);
  }
  return out;
}

// The texts as a JSON array, for json_each(). The texts are valid UTF-8.
std::string json_array(const std::vector<std::string_view>& texts) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string json = "[";
  for (std::string_view text : texts) {
    if (json.size() > 1) json.push_back(',');
    json.push_back('"');
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        json.push_back('\\');
        json.push_back(c);
      } else if (byte < 0x20) {
        json += "\\u00";
        json.push_back(kHex[byte >> 4]);
        json.push_back(kHex[byte & 0xF]);
      } else {
        json.push_back(c);
      }
    }
    json.push_back('"');
  }
  json.push_back(']');
  return json;
}

using tavlin_store::execute;

constexpr std::string_view kDeleteTextsSql =
    "DELETE FROM notes_fts WHERE path IN (SELECT value FROM json_each(?1))";
constexpr std::string_view kDeleteTimesSql =
    "DELETE FROM notes_indexed WHERE path IN (SELECT value FROM json_each(?1))";

// A note read for the index.
struct NoteText {
  std::string_view path;
  std::string_view title;
  std::string text;
  int64_t modified;
};

// Writes a note's time row and then its text row under the time row's rowid, so that
// the text row can later be found by a key lookup instead of a scan (the text table's
// path column is not indexed). A rowid already held by another path's text row (rows
// written before, or left by a failed delete) gives the text row a fresh rowid: it is
// still found, by the scan.
class RowWriter {
 public:
  static tavlin_store::Result<RowWriter> prepare(const tavlin_store::Connection& db) {
    RowWriter writer;
    for (auto [statement, sql] :
         {std::pair{&writer.time_,
                    std::string_view("INSERT INTO notes_indexed (path, modified) VALUES (?1, ?2)\n"
                                     "                 ON CONFLICT(path) DO UPDATE SET "
                                     "modified = excluded.modified")},
          std::pair{&writer.time_rowid_,
                    std::string_view("SELECT rowid FROM notes_indexed WHERE path = ?1")},
          std::pair{&writer.taken_, std::string_view("SELECT 1 FROM notes_fts WHERE rowid = ?1")},
          std::pair{&writer.text_at_,
                    std::string_view("INSERT INTO notes_fts (rowid, path, title, body) "
                                     "VALUES (?1, ?2, ?3, ?4)")},
          std::pair{&writer.text_, std::string_view("INSERT INTO notes_fts (path, title, body) "
                                                    "VALUES (?1, ?2, ?3)")}}) {
      auto prepared = tavlin_store::Statement::prepare(db, sql);
      if (!prepared) return prepared.error();
      *statement = std::move(*prepared);
    }
    return writer;
  }

  tavlin_store::Status write(std::string_view path, std::string_view title, std::string_view body,
                             int64_t modified) {
    reset();
    // Not one statement with RETURNING: that takes a statement journal, and FTS5 writes out
    // the rows it holds in memory at every one (a first index took twice as long).
    if (auto done = time_->bind({path, modified}); !done) return done;
    if (auto done = time_->run(); !done) return done;
    if (auto done = time_rowid_->bind({path}); !done) return done;
    auto row = time_rowid_->step();
    if (!row) return row.error();
    if (!*row) return tavlin_store::Error{"the note's time row is missing"};
    auto rowid = time_rowid_->int_column(0);
    if (!rowid) return rowid.error();
    if (auto done = taken_->bind({*rowid}); !done) return done;
    auto taken = taken_->step();
    if (!taken) return taken.error();
    if (*taken) {
      if (auto done = text_->bind({path, title, body}); !done) return done;
      return text_->run();
    }
    if (auto done = text_at_->bind({*rowid, path, title, body}); !done) return done;
    return text_at_->run();
  }

 private:
  void reset() {
    for (auto* statement : {&time_, &time_rowid_, &taken_, &text_at_, &text_}) {
      sqlite3_reset((*statement)->get());
      sqlite3_clear_bindings((*statement)->get());
    }
  }

  std::optional<tavlin_store::Statement> time_, time_rowid_, taken_, text_at_, text_;
};

// Deletes a note's text row by its key: the rowid of its time row, where this
// program writes it. False when no row of the path sits there (no time row, or rows
// written otherwise): only a scan by path can find it then.
tavlin_base::Expected<bool, tavlin_store::Error> delete_keyed_text(
    const tavlin_store::Connection& db, std::string_view path) {
  auto stored =
      tavlin_store::Statement::prepare(db, "SELECT rowid FROM notes_indexed WHERE path = ?1");
  if (!stored) return stored.error();
  if (auto done = stored->bind({path}); !done) return done.error();
  auto row = stored->step();
  if (!row) return row.error();
  if (!*row) return false;
  auto rowid = stored->int_column(0);
  if (!rowid) return rowid.error();
  if (auto done =
          execute(db, "DELETE FROM notes_fts WHERE rowid = ?1 AND path = ?2", {*rowid, path});
      !done)
    return done.error();
  return sqlite3_changes(db.get()) > 0;
}

// The path column of the text table is not indexed, so every delete by path
// scans the whole table. Notes are therefore written in batches: each earlier text
// row found by its key, one scan for all the rest of a batch's paths, then the rows,
// all in one transaction.
class IndexWriter {
 public:
  explicit IndexWriter(const tavlin_store::Connection& db) : db_(db) {}
  ~IndexWriter() { flush(); }

  void add(NoteText note) {
    bytes_ += note.text.size();
    pending_.push_back(std::move(note));
    if (bytes_ >= kBatchBytes) flush();
  }

  void flush() {
    if (pending_.empty()) return;
    if (auto begun = execute(db_, "BEGIN DEFERRED", {}); !begun) {
      tavlin_store::report_database_error(begun.error());
    } else if (auto written = write(); !written) {
      (void)execute(db_, "ROLLBACK", {});
      tavlin_store::report_database_error(written.error());
    }
    pending_.clear();
    bytes_ = 0;
  }

 private:
  static constexpr size_t kBatchBytes = 8 << 20;

  tavlin_store::Status write() {
    std::vector<std::string_view> unkeyed;
    for (const NoteText& note : pending_) {
      auto deleted = delete_keyed_text(db_, note.path);
      if (!deleted) return deleted.error();
      if (!*deleted) unkeyed.push_back(note.path);
    }
    if (!unkeyed.empty()) {
      if (auto done = execute(db_, kDeleteTextsSql, {json_array(unkeyed)}); !done) return done;
    }
    auto rows = RowWriter::prepare(db_);
    if (!rows) return rows.error();
    for (const NoteText& note : pending_) {
      if (auto done = rows->write(note.path, note.title, note.text, note.modified); !done)
        return done;
    }
    return execute(db_, "COMMIT", {});
  }

  const tavlin_store::Connection& db_;
  std::vector<NoteText> pending_;
  size_t bytes_ = 0;
};

// Deletes the rows of many paths with one pass over each table; a failure of
// one table's delete does not stop the other's.
void unindex_notes(const tavlin_store::Connection& db, const std::vector<std::string_view>& paths) {
  const std::string json = json_array(paths);
  for (std::string_view sql : {kDeleteTextsSql, kDeleteTimesSql}) {
    if (auto done = execute(db, sql, {json}); !done)
      tavlin_store::report_database_error(done.error());
  }
}

// Without empty or "." components after the first, so that paths compare
// equal by components exactly when their bytes are equal.
bool is_plain_path(std::string_view path) {
  if (path.size() > 1 && path.ends_with('/')) return false;
  if (path.ends_with("/.")) return false;
  return path.find("//") == std::string_view::npos && path.find("/./") == std::string_view::npos;
}

}  // namespace

namespace {

// Index rows of the listed notes whose time differs from their rows' (texts the
// listing read come from `texts`), and no rows for notes no longer listed.
void sync_with(const tavlin_store::Connection& db, const std::vector<NoteEntry>& notes,
               const std::unordered_map<std::string, int64_t>& stored, NoteTexts& texts,
               const std::function<bool(const std::string&)>& skip) {
  std::unordered_set<std::string_view> listed;
  listed.reserve(notes.size());
  {
    IndexWriter writer(db);
    for (const NoteEntry& note : notes) {
      // A path that is not valid UTF-8 has no text of its own: its lossy text
      // could name another note, so such notes stay out of the index.
      const std::string& path = note.path.native();
      if (!tavlin_store::is_valid_utf8(path)) continue;
      listed.insert(path);
      if (skip && skip(path)) continue;
      const int64_t modified = index_seconds(note.modified);
      if (auto found = stored.find(path); found != stored.end() && found->second == modified)
        continue;
      NoteRead read;
      if (auto found = texts.find(path); found != texts.end()) {
        read = std::move(found->second);
        texts.erase(found);
      } else {
        read = read_note(note.path);
      }
      if (read.too_large) {
        // Not read at all: found by its title alone.
        writer.add({path, note.title, {}, modified});
      } else if (read.text) {
        writer.add({path, note.title, std::move(*read.text), modified});
      }
    }
  }
  std::vector<std::string_view> vanished;
  for (const auto& [path, modified] : stored) {
    if (!listed.contains(path)) vanished.push_back(path);
  }
  if (!vanished.empty()) unindex_notes(db, vanished);
}

constexpr size_t kKeptTexts = 64 << 20;

}  // namespace

void sync_note_index(const tavlin_store::Connection& db, const std::vector<NoteEntry>& notes) {
  NoteTexts none;
  sync_with(db, notes, read_index_times(db), none, nullptr);
}

std::vector<NoteEntry> list_and_index_notes(const tavlin_store::Connection& db,
                                            const fs::path& folder,
                                            const std::function<bool(const std::string&)>& skip) {
  const auto stored = read_index_times(db);
  NoteTexts texts;
  auto wanted = [&](const std::string& path, NoteTime modified) {
    if (!tavlin_store::is_valid_utf8(path) || (skip && skip(path))) return false;
    auto found = stored.find(path);
    return found == stored.end() || found->second != index_seconds(modified);
  };
  std::vector<NoteEntry> notes = list_notes(folder, wanted, texts, kKeptTexts);
  sync_with(db, notes, stored, texts, skip);
  return notes;
}

void reindex_note(const tavlin_store::Connection& db, std::string_view path, std::string_view title,
                  std::string_view body, int64_t modified) {
  if (auto begun = execute(db, "BEGIN DEFERRED", {}); !begun) {
    tavlin_store::report_database_error(begun.error());
    return;
  }
  auto replace = [&]() -> tavlin_store::Status {
    auto deleted = delete_keyed_text(db, path);
    if (!deleted) return deleted.error();
    if (!*deleted) {
      if (auto done = execute(db, "DELETE FROM notes_fts WHERE path = ?1", {path}); !done)
        return done;
    }
    auto rows = RowWriter::prepare(db);
    if (!rows) return rows.error();
    if (auto done = rows->write(path, title, body, modified); !done) return done;
    return execute(db, "COMMIT", {});
  };
  if (auto done = replace(); !done) {
    (void)execute(db, "ROLLBACK", {});
    tavlin_store::report_database_error(done.error());
  }
}

void drop_note(const tavlin_store::Connection& db, std::string_view path) {
  // As `tavlin_store::unindex_note`: each delete on its own, the second even when the
  // first failed.
  auto deleted = delete_keyed_text(db, path);
  if (!deleted) tavlin_store::report_database_error(deleted.error());
  if (!deleted || !*deleted) {
    if (auto done = execute(db, "DELETE FROM notes_fts WHERE path = ?1", {path}); !done)
      tavlin_store::report_database_error(done.error());
  }
  if (auto done = execute(db, "DELETE FROM notes_indexed WHERE path = ?1", {path}); !done)
    tavlin_store::report_database_error(done.error());
}

bool move_note_rows(const tavlin_store::Connection& db, std::string_view from,
                    std::string_view to) {
  if (auto begun = execute(db, "BEGIN DEFERRED", {}); !begun) {
    tavlin_store::report_database_error(begun.error());
    return false;
  }
  // The time row's rowid for a path; none when it has no time row.
  auto rowid_of = [&](std::string_view path) -> tavlin_store::Result<std::optional<int64_t>> {
    auto statement =
        tavlin_store::Statement::prepare(db, "SELECT rowid FROM notes_indexed WHERE path = ?1");
    if (!statement) return statement.error();
    if (auto done = statement->bind({path}); !done) return done.error();
    auto row = statement->step();
    if (!row) return row.error();
    if (!*row) return std::optional<int64_t>();
    auto rowid = statement->int_column(0);
    if (!rowid) return rowid.error();
    return std::optional<int64_t>(*rowid);
  };
  // Nothing when a row was not where its key says: the caller falls back to the scan.
  auto move = [&]() -> tavlin_base::Expected<bool, tavlin_store::Error> {
    auto moved = rowid_of(from);
    if (!moved) return moved.error();
    if (!*moved) return false;
    auto replaced = rowid_of(to);
    if (!replaced) return replaced.error();
    if (*replaced) {
      if (auto done =
              execute(db, "DELETE FROM notes_fts WHERE rowid = ?1 AND path = ?2", {**replaced, to});
          !done)
        return done.error();
      if (sqlite3_changes(db.get()) == 0) return false;
      if (auto done = execute(db, "DELETE FROM notes_indexed WHERE rowid = ?1", {**replaced});
          !done)
        return done.error();
    }
    if (auto done = execute(db, "UPDATE notes_fts SET path = ?2 WHERE rowid = ?1 AND path = ?3",
                            {**moved, to, from});
        !done)
      return done.error();
    if (sqlite3_changes(db.get()) == 0) return false;
    if (auto done =
            execute(db, "UPDATE notes_indexed SET path = ?2 WHERE rowid = ?1", {**moved, to});
        !done)
      return done.error();
    return true;
  };
  auto moved = move();
  if (moved && *moved) {
    auto committed = execute(db, "COMMIT", {});
    if (committed) return true;
    tavlin_store::report_database_error(committed.error());
  } else if (!moved) {
    tavlin_store::report_database_error(moved.error());
  }
  (void)execute(db, "ROLLBACK", {});
  return false;
}

namespace {

// The match expression of a typed text: none when the text is blank (no search), empty
// when it holds no letters or digits (no hits, no query).
std::optional<std::string> match_expression(std::string_view text) {
  const std::string_view query = trim_white_space(text);
  if (query.empty()) return std::nullopt;
  std::string match;
  for (const std::string& term : tavlin_store::note_search_terms(query)) {
    if (!match.empty()) match.push_back(' ');
    match += term;
  }
  return match;
}

// The search statement's rows for a match expression, best first.
tavlin_store::Result<std::vector<SearchHit>> statement_rows(const tavlin_store::Connection& db,
                                                            const std::string& match) {
  auto statement = tavlin_store::Statement::prepare(db, tavlin_store::kNoteSearchSql);
  if (!statement) return statement.error();
  if (auto bound = statement->bind({match}); !bound) return bound.error();
  return tavlin_store::read_note_hits(*statement);
}

// The rows of notes inside the folder that still exist, their snippets on one line.
std::vector<SearchHit> kept_hits(const std::vector<SearchHit>& rows, const fs::path& folder) {
  std::vector<SearchHit> hits;
  for (const SearchHit& row : rows) {
    const fs::path path(row.path);
    struct stat status;
    if (!path_is_inside(path, folder) || stat(path.c_str(), &status) != 0) continue;
    hits.push_back({row.path, one_line(row.snippet)});
  }
  return hits;
}

// What the searcher runs ahead: every one-letter prefix, the likeliest first letters first;
// after a prefix, the letters likeliest to follow it first.
constexpr std::string_view kFirstLetters = "tasoicwbpmhfdrelngyuvkjqzx0123456789";
constexpr std::string_view kNextLetters = "hoeairulnstcmpdgbfwykvjqxz0123456789";

}  // namespace

std::optional<std::vector<SearchHit>> search(const tavlin_store::Connection& db,
                                             const fs::path& folder, std::string_view text) {
  const std::optional<std::string> match = match_expression(text);
  if (!match) return std::nullopt;
  if (match->empty()) return std::vector<SearchHit>();
  auto rows = statement_rows(db, *match);
  if (!rows) {
    tavlin_store::report_database_error(rows.error());
    return std::vector<SearchHit>();
  }
  return kept_hits(*rows, folder);
}

std::shared_ptr<NoteSearcher> NoteSearcher::for_database(const tavlin_store::Connection& db) {
  const char* file = db ? sqlite3_db_filename(db.get(), "main") : nullptr;
  if (file == nullptr || *file == '\0') return nullptr;
  return std::shared_ptr<NoteSearcher>(new NoteSearcher(file));
}

unsigned NoteSearcher::warm_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 2u, 4u) - 1;
}

tavlin_store::Connection NoteSearcher::take_connection() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      tavlin_store::Connection taken = std::move(idle_.back());
      idle_.pop_back();
      return taken;
    }
  }
  tavlin_store::configure_library();
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  tavlin_store::Connection opened(raw);
  if (rc != SQLITE_OK) {
    tavlin_store::report_database_error({raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)});
    return {};
  }
  sqlite3_busy_timeout(raw, 5000);
  return opened;
}

void NoteSearcher::give_back(tavlin_store::Connection connection) {
  if (!connection || !sqlite3_get_autocommit(connection.get())) return;
  std::lock_guard lock(mutex_);
  // One per thread that searches or warms at once is plenty.
  if (idle_.size() <= warm_threads()) idle_.push_back(std::move(connection));
}

namespace {

// FTS5's structure record, rewritten at every commit that changes the index (its
// segments and write count), as text. Empty when it cannot be read: nothing is kept then.
std::string index_structure(const tavlin_store::Connection& db) {
  auto statement =
      tavlin_store::Statement::prepare(db, "SELECT hex(block) FROM notes_fts_data WHERE id = 10");
  if (!statement) return {};
  auto stepped = statement->step();
  if (!stepped || !*stepped) return {};
  return statement->text_column(0).value_or(std::string());
}

// The statement's rows and the structure record they were read under, in one read
// transaction so that both see the same commit.
tavlin_store::Result<std::vector<SearchHit>> read_rows(const tavlin_store::Connection& db,
                                                       const std::string& match,
                                                       std::string& structure) {
  if (auto began = tavlin_store::execute(db, "BEGIN", {}); !began) return began.error();
  structure = index_structure(db);
  auto read = statement_rows(db, match);
  // An interruption can land on the end of the transaction too; the connection must not
  // go back to the pool inside one.
  for (int tries = 0; tries < 3 && !sqlite3_get_autocommit(db.get()); ++tries)
    (void)tavlin_store::execute(db, "ROLLBACK", {});
  return read;
}

}  // namespace

tavlin_store::Result<NoteSearcher::Found> NoteSearcher::rows(const tavlin_store::Connection& db,
                                                             const std::string& match, bool warming,
                                                             std::vector<SearchHit>* out) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (warming && searches_waiting_ > 0) return Found::Skipped;
    if (reading_.contains(match)) {
      if (warming) return Found::Skipped;
      read_.wait(lock);
      continue;
    }
    lock.unlock();
    const std::string now = index_structure(db);
    lock.lock();
    if (reading_.contains(match)) continue;
    if (auto kept = kept_.find(match);
        kept != kept_.end() && !now.empty() && kept->second.index == now) {
      if (warming) return Found::Skipped;
      *out = kept->second.rows;
      return Found::Rows;
    }
    if (warming && searches_waiting_ > 0) return Found::Skipped;
    break;
  }
  reading_.insert_or_assign(match, Reading{db.get(), warming});
  ++statement_runs_;
  lock.unlock();
  std::string structure;
  auto read = read_rows(db, match, structure);
  lock.lock();
  reading_.erase(match);
  read_.notify_all();
  if (!read) return read.error();
  if (!structure.empty()) {
    // Rows read under an older record are of no more use.
    std::erase_if(kept_, [&](const auto& entry) { return entry.second.index != structure; });
    if (kept_.size() >= kKeptSearches) kept_.clear();
    kept_.insert_or_assign(match, Kept{structure, *read});
  }
  *out = std::move(*read);
  return Found::Rows;
}

std::optional<std::vector<SearchHit>> NoteSearcher::search(const fs::path& folder,
                                                           std::string_view text) {
  const std::optional<std::string> match = match_expression(text);
  if (!match) return std::nullopt;
  if (match->empty()) return std::vector<SearchHit>();
  // A search goes before the rows run ahead: queries for other texts are cut short.
  {
    std::lock_guard lock(mutex_);
    ++searches_waiting_;
    for (const auto& [reading, by] : reading_)
      if (by.warming && reading != *match) sqlite3_interrupt(by.connection);
  }
  tavlin_store::Connection db = take_connection();
  std::vector<SearchHit> hits;
  tavlin_store::Result<Found> found = Found::Skipped;
  if (db) {
    found = rows(db, *match, false, &hits);
    // An interruption meant for a warming thread that reached this search instead.
    if (!found && sqlite3_errcode(db.get()) == SQLITE_INTERRUPT)
      found = rows(db, *match, false, &hits);
  }
  {
    std::lock_guard lock(mutex_);
    --searches_waiting_;
  }
  if (!db) return std::vector<SearchHit>();
  give_back(std::move(db));
  if (!found) {
    tavlin_store::report_database_error(found.error());
    return std::vector<SearchHit>();
  }
  return kept_hits(hits, folder);
}

void NoteSearcher::warm(std::string_view prefix) {
  const std::string_view start = trim_white_space(prefix);
  if (start.size() > 2 || !std::all_of(start.begin(), start.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
      }))
    return;
  {
    std::lock_guard lock(mutex_);
    if (warming_threads_ >= warm_threads()) return;
    ++warming_threads_;
  }
  if (tavlin_store::Connection db = take_connection()) {
    std::vector<SearchHit> unused;
    for (const char next : start.empty() ? kFirstLetters : kNextLetters) {
      {
        std::lock_guard lock(mutex_);
        if (searches_waiting_ > 0) break;
      }
      const std::string text = std::string(start) + next;
      // An interrupted or failed query is simply not kept; the search itself will say why.
      if (!rows(db, *match_expression(text), true, &unused)) break;
    }
    give_back(std::move(db));
  }
  std::lock_guard lock(mutex_);
  --warming_threads_;
}

size_t NoteSearcher::statement_runs() {
  std::lock_guard lock(mutex_);
  return statement_runs_;
}

std::shared_ptr<NoteIndexWriter> NoteIndexWriter::for_database(const tavlin_store::Connection& db) {
  const char* file = db ? sqlite3_db_filename(db.get(), "main") : nullptr;
  if (file == nullptr || *file == '\0') return nullptr;
  return std::shared_ptr<NoteIndexWriter>(new NoteIndexWriter(file));
}

void NoteIndexWriter::put(std::string path, std::string title, std::string body, int64_t modified) {
  std::lock_guard lock(state_mutex_);
  pending_.insert_or_assign(std::move(path), Rows{std::move(title), std::move(body), modified});
}

bool NoteIndexWriter::holds(const std::string& path) {
  std::lock_guard lock(state_mutex_);
  return pending_.contains(path) || writing_.contains(path);
}

void NoteIndexWriter::write() {
  std::lock_guard writing(write_mutex_);
  std::unordered_map<std::string, Rows> rows;
  {
    std::lock_guard lock(state_mutex_);
    rows.swap(pending_);
    for (const auto& [path, _] : rows) writing_.insert(path);
  }
  if (rows.empty()) return;
  if (!connection_) {
    tavlin_store::configure_library();
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    tavlin_store::Connection opened(raw);
    // The main connection's settings: deleted text is zeroed in the file too.
    if (rc == SQLITE_OK && opened.execute_batch("PRAGMA synchronous = NORMAL; "
                                                "PRAGMA secure_delete = ON;")) {
      sqlite3_busy_timeout(raw, 5000);
      connection_ = std::move(opened);
    } else {
      tavlin_store::report_database_error({raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)});
    }
  }
  for (const auto& [path, note] : rows) {
    if (connection_) reindex_note(connection_, path, note.title, note.body, note.modified);
  }
  std::lock_guard lock(state_mutex_);
  for (const auto& [path, _] : rows) writing_.erase(path);
}

std::vector<const NoteEntry*> visible_notes(const std::vector<NoteEntry>& notes,
                                            const std::optional<std::vector<SearchHit>>& hits) {
  std::vector<const NoteEntry*> visible;
  if (!hits) {
    visible.reserve(notes.size());
    for (const NoteEntry& note : notes) visible.push_back(&note);
    return visible;
  }
  if (hits->empty()) return visible;
  // When every path is written plainly, equal components mean equal bytes:
  // one pass over the listing looks each note up among the hits.
  bool plain = true;
  for (const NoteEntry& note : notes) plain = plain && is_plain_path(note.path.native());
  std::unordered_map<std::string_view, const NoteEntry*> first_note;
  if (plain) {
    for (const SearchHit& hit : *hits) {
      if (is_plain_path(hit.path)) first_note.emplace(hit.path, nullptr);
    }
    for (const NoteEntry& note : notes) {
      auto found = first_note.find(note.path.native());
      if (found != first_note.end() && found->second == nullptr) found->second = &note;
    }
  }
  for (const SearchHit& hit : *hits) {
    if (auto found = first_note.find(hit.path); found != first_note.end()) {
      if (found->second != nullptr) visible.push_back(found->second);
      continue;
    }
    const fs::path path(hit.path);
    for (const NoteEntry& note : notes) {
      if (same_path(note.path, path)) {
        visible.push_back(&note);
        break;
      }
    }
  }
  return visible;
}

}  // namespace tavlin::accessories::notepad
