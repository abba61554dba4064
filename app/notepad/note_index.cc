#include "app/notepad/note_index.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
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

// The path column of the text table is not indexed, so every delete by path
// scans the whole table. Notes are therefore written in batches: one delete for
// all of a batch's paths, then the rows, all in one transaction.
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
    std::vector<std::string_view> paths;
    paths.reserve(pending_.size());
    for (const NoteText& note : pending_) paths.push_back(note.path);
    if (auto done = execute(db_, kDeleteTextsSql, {json_array(paths)}); !done) return done;
    auto texts = tavlin_store::Statement::prepare(
        db_, "INSERT INTO notes_fts (path, title, body) VALUES (?1, ?2, ?3)");
    if (!texts) return texts.error();
    auto times = tavlin_store::Statement::prepare(
        db_,
        "INSERT INTO notes_indexed (path, modified) VALUES (?1, ?2)\n"
        "                 ON CONFLICT(path) DO UPDATE SET modified = excluded.modified");
    if (!times) return times.error();
    for (const NoteText& note : pending_) {
      sqlite3_reset(texts->get());
      sqlite3_reset(times->get());
      if (auto done = texts->bind({note.path, note.title, note.text}); !done) return done;
      if (auto done = texts->run(); !done) return done;
      if (auto done = times->bind({note.path, note.modified}); !done) return done;
      if (auto done = times->run(); !done) return done;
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

void sync_note_index(const tavlin_store::Connection& db, const std::vector<NoteEntry>& notes) {
  auto stored = read_index_times(db);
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
      const int64_t modified = index_seconds(note.modified);
      if (auto found = stored.find(path); found != stored.end() && found->second == modified)
        continue;
      NoteRead read = read_note(note.path);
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

std::optional<std::vector<SearchHit>> search(const tavlin_store::Connection& db,
                                             const fs::path& folder, std::string_view text) {
  const std::string_view query = trim_white_space(text);
  if (query.empty()) return std::nullopt;
  const std::vector<std::string> terms = tavlin_store::note_search_terms(query);
  std::vector<SearchHit> hits;
  if (terms.empty()) return hits;
  std::string match;
  for (const std::string& term : terms) {
    if (!match.empty()) match.push_back(' ');
    match += term;
  }
  auto statement = tavlin_store::Statement::prepare(db, tavlin_store::kNoteSearchSql);
  if (!statement) {
    tavlin_store::report_database_error(statement.error());
    return hits;
  }
  if (auto bound = statement->bind({match}); !bound) {
    tavlin_store::report_database_error(bound.error());
    return hits;
  }
  auto rows = tavlin_store::read_note_hits(*statement);
  if (!rows) {
    tavlin_store::report_database_error(rows.error());
    return hits;
  }
  for (SearchHit& row : *rows) {
    const fs::path path(row.path);
    struct stat status;
    if (!path_is_inside(path, folder) || stat(path.c_str(), &status) != 0) continue;
    hits.push_back({std::move(row.path), one_line(row.snippet)});
  }
  return hits;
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
