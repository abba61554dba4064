#pragma once

#include <atomic>
#include <condition_variable>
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

// Runs searches on read-only connections of its own to the database file, so that
// worker threads can search while the main thread writes (the database is in WAL mode:
// a search sees every write committed before it began).
//
// The statement's rows are kept for each match expression while the index is as it was
// when they were read, so a search asked again, or run ahead by `warm`, costs only the
// folder filter: the rows are the statement's own, in its order. FTS5 rewrites its
// structure record at every commit that changes the index, a path alone included; the
// rows are tagged with that record, so commits to other tables (a copied clip, a
// setting) leave them in use. `warm` runs the one- to three-letter prefixes ahead, the
// ones that take FTS5 longest (nearly every note matches); several threads may run it
// at once, each on a connection of its own, sharing out the prefixes.
class NoteSearcher {
 public:
  // None for a database without a file (in memory), which no second connection reaches.
  static std::shared_ptr<NoteSearcher> for_database(const tavlin_store::Connection& db);

  // How many threads `warm` is worth running on at once here: up to three, leaving a
  // core for the search itself.
  static unsigned warm_threads();

  // `search` on a connection of this searcher's. Any thread. When a warming thread is
  // reading the same text, the search waits for its rows; warming of other texts is
  // interrupted. A connection that cannot be opened is printed and gives no hits.
  std::optional<std::vector<SearchHit>> search(const std::filesystem::path& folder,
                                               std::string_view text);

  // Any thread: reads and keeps the rows of every one-letter prefix, or given one or two
  // ASCII letters or digits, of every prefix one letter or digit longer (other texts:
  // nothing), skipping those kept or being read by another thread. Does nothing while
  // `warm_threads()` threads already warm. Gives way at once to a search.
  void warm(std::string_view prefix = {});

  // How many times the statement has run: kept rows are not counted.
  size_t statement_runs();

 private:
  static constexpr size_t kKeptSearches = 128;  // of 100 rows each: a few MB at most
  struct Kept {
    std::string index;  // the structure record the rows were read under
    std::vector<SearchHit> rows;
  };
  struct Reading {
    sqlite3* connection;
    bool warming;
  };
  enum class Found { Rows, Skipped };
  explicit NoteSearcher(std::string file) : file_(std::move(file)) {}
  // A connection for one thread's use, opened when none is idle; none when it cannot be
  // opened (printed).
  tavlin_store::Connection take_connection();
  void give_back(tavlin_store::Connection connection);
  // The rows of `match`: kept, handed over by the thread reading them (a search waits
  // for it), or read now on `db` and kept. A warming thread skips a match kept or being
  // read, and stops (Skipped) once a search waits.
  tavlin_store::Result<Found> rows(const tavlin_store::Connection& db, const std::string& match,
                                   bool warming, std::vector<SearchHit>* out);

  std::mutex mutex_;  // guards what follows
  std::condition_variable read_;
  std::vector<tavlin_store::Connection> idle_;
  std::unordered_map<std::string, Kept> kept_;
  std::unordered_map<std::string, Reading> reading_;
  int searches_waiting_ = 0;
  unsigned warming_threads_ = 0;
  size_t statement_runs_ = 0;
  std::string file_;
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
