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

std::string one_line(std::string_view snippet) {
  std::string out;
  out.reserve(snippet.size());
  for (size_t i = 0; i < snippet.size(); ++i) {
    if (snippet[i] == '\r' && i + 1 < snippet.size() && snippet[i + 1] == '\n') continue;
    out.push_back(snippet[i] == '\n' ? ' ' : snippet[i]);
  }
  return out;
}

}  // namespace

void sync_note_index(const tavlin_store::Connection& db, const std::vector<NoteEntry>& notes) {
  auto stored = read_index_times(db);
  std::unordered_set<std::string> listed;
  listed.reserve(notes.size());
  for (const NoteEntry& note : notes) {
    // A path that is not valid UTF-8 has no text of its own: its lossy text
    // could name another note, so such notes stay out of the index.
    if (!tavlin_store::is_valid_utf8(note.path.native())) continue;
    const std::string& path = note.path.native();
    listed.insert(path);
    const int64_t modified = index_seconds(note.modified);
    if (auto found = stored.find(path); found != stored.end() && found->second == modified)
      continue;
    auto text = read_note_text(note.path);
    if (!text) continue;
    tavlin_store::index_note(db, path, note.title, *text, modified);
  }
  for (const auto& [path, modified] : stored) {
    if (!listed.contains(path)) tavlin_store::unindex_note(db, path);
  }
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
  if (auto error = statement->bind({match})) {
    tavlin_store::report_database_error(*error);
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
  for (const SearchHit& hit : *hits) {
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
