#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/notepad/note_files.h"
#include "store/connection.h"
#include "store/queries.h"

namespace tavlin::accessories::notepad {

using tavlin_store::SearchHit;

// Brings the full-text index in line with a listing: notes whose time changed
// (in whole seconds) are read and stored again, rows of paths no longer listed
// go. Notes that cannot be read, or whose path is not valid UTF-8, stay out.
// A note larger than `kLargestNote` is not read: it is stored with its listed
// title and an empty body.
// Database failures are printed and the sync goes on.
void sync_note_index(const tavlin_store::Connection& db, const std::vector<NoteEntry>& notes);

// Lists the folder as `list_notes` does and syncs the index with that listing, reading
// each note once: the notes the index lacks are read whole by the listing, which the
// sync then stores (up to 64 MiB of them; any beyond are read again by the sync).
// Notes for which `skip` says yes keep their rows as they are (another connection is
// writing them).
std::vector<NoteEntry> list_and_index_notes(
    const tavlin_store::Connection& db, const std::filesystem::path& folder,
    const std::function<bool(const std::string& path)>& skip = nullptr);

// Replaces one note's index rows in one transaction, as `tavlin_store::index_note`
// does, but finds the note's text row by its key where it can: a note whose rows were
// written here costs a key lookup, not a scan of every note's text. On failure the
// earlier rows stay and the error is printed.
void reindex_note(const tavlin_store::Connection& db, std::string_view path, std::string_view title,
                  std::string_view body, int64_t modified);

// Removes one note's index rows, as `tavlin_store::unindex_note` does, finding the text
// row by its key where it can.
void drop_note(const tavlin_store::Connection& db, std::string_view path);

// Moves a note's index rows from the path it had to the path it was renamed to, by
// key, in one transaction: its text row keeps its rowid, the time row its time (a
// rename keeps the file's time, so the next sync reads nothing). Rows the target path
// had are dropped first. False, with nothing changed, when the rows cannot be found by
// key (none, or written otherwise): then the caller drops them and syncs, which scans.
bool move_note_rows(const tavlin_store::Connection& db, std::string_view from, std::string_view to);

// Runs a typed search over the index. None when the text is blank (no search);
// otherwise the hits, best first, that lie inside `folder` and still exist,
// their snippets on one line. Database failures are printed and give no hits.
std::optional<std::vector<SearchHit>> search(const tavlin_store::Connection& db,
                                             const std::filesystem::path& folder,
                                             std::string_view text);

// Runs searches on a read-only connection of its own to the database file, so that a
// worker thread can search while the main thread writes (the database is in WAL mode:
// a search sees every write committed before it began).
//
// The statement's rows are kept for each match expression until the database changes
// (another connection commits), so a search asked again, or run ahead by `warm`, costs
// only the folder filter: the rows are the statement's own, in its order. `warm` runs
// the one- to three-letter prefixes ahead, the ones that take FTS5 longest (nearly every
// note matches).
class NoteSearcher {
 public:
  // None for a database without a file (in memory), which no second connection reaches.
  static std::shared_ptr<NoteSearcher> for_database(const tavlin_store::Connection& db);

  // `search` on this searcher's connection, opened at the first call. Any thread; one
  // search runs at a time. A connection that cannot be opened is printed and gives no hits.
  std::optional<std::vector<SearchHit>> search(const std::filesystem::path& folder,
                                               std::string_view text);

  // Any thread: reads and keeps the rows of every one-letter prefix, or given one or two
  // ASCII letters or digits, of every prefix one letter or digit longer (other texts:
  // nothing). Gives way at once to a search (the query under way is interrupted and not
  // kept).
  void warm(std::string_view prefix = {});

 private:
  static constexpr size_t kKeptSearches = 128;  // of 100 rows each: a few MB at most
  explicit NoteSearcher(std::string file) : file_(std::move(file)) {}
  bool open();
  // The statement's rows for `match`, kept or read now.
  tavlin_store::Result<const std::vector<SearchHit>*> rows(const std::string& match);

  std::mutex mutex_;  // one search or warm at a time, on connection_
  std::atomic<int> waiting_{0};
  std::atomic<bool> warming_{false};
  std::atomic<sqlite3*> open_connection_{nullptr};
  std::string file_;
  tavlin_store::Connection connection_;
  int64_t version_ = -1;
  std::unordered_map<std::string, std::vector<SearchHit>> kept_;
};

// Writes notes' index rows on a worker with a connection of its own to the database
// file: replacing the rows of a large note costs far more than a frame (FTS5 takes
// the old text's tokens out and puts the new text's in), so the main thread only hands
// the rows over.
class NoteIndexWriter {
 public:
  // None for a database without a file (in memory).
  static std::shared_ptr<NoteIndexWriter> for_database(const tavlin_store::Connection& db);

  // Main thread: rows for `reindex_note` to write next; a later put of the same path
  // replaces rows not yet written.
  void put(std::string path, std::string title, std::string body, int64_t modified);
  // Any thread: writes every row put so far, in one call at a time; returns when they
  // are written (or their failure printed).
  void write();
  // Whether rows of `path` are waiting or being written.
  bool holds(const std::string& path);

 private:
  struct Rows {
    std::string title, body;
    int64_t modified = 0;
  };
  explicit NoteIndexWriter(std::string file) : file_(std::move(file)) {}
  std::mutex state_mutex_;  // guards pending_ and writing_
  std::unordered_map<std::string, Rows> pending_;
  std::unordered_set<std::string> writing_;
  std::mutex write_mutex_;  // one write at a time, on connection_
  std::string file_;
  tavlin_store::Connection connection_;
};

// The notes to show: all of them without a search, else the note of each hit
// in hit order (hits without a listed note are left out).
std::vector<const NoteEntry*> visible_notes(const std::vector<NoteEntry>& notes,
                                            const std::optional<std::vector<SearchHit>>& hits);

}  // namespace tavlin::accessories::notepad
