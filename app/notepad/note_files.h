#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace tavlin::accessories::notepad {

// A file's modification time on the wall clock, to the nanosecond.
using NoteTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// The one note that always exists and never moves.
inline constexpr std::string_view kScratchFileName = "Scratch.md";
inline constexpr std::string_view kScratchTitle = "Scratch";

// One note of a listing.
struct NoteEntry {
  std::filesystem::path path;  // the notes folder joined with the file name
  std::string title;
  NoteTime modified{};  // the Unix epoch when the time could not be read
  bool is_scratch = false;
  bool operator==(const NoteEntry&) const = default;
};

// Notes are private: folders this creates are 0700 (before the umask) and new
// notes 0600; existing folders and files keep their modes.

// The largest note that is opened or read for the index, 16 MiB: far beyond
// what anyone edits in a panel, where every change writes the whole note.
inline constexpr uint64_t kLargestNote = 16 << 20;

// How much of a note the listing reads for its title.
inline constexpr size_t kTitlePrefix = 64 << 10;

// Creates the folder with its missing parents and an empty "Scratch.md" when
// missing. An existing "Scratch.md" is never touched; returns the first failure.
std::error_code ensure_notes_folder(const std::filesystem::path& folder);

// The notes directly in the folder, scratch note first, then newest first, then
// by title bytes. A folder that cannot be read gives an empty list. Titles come
// from the first `kTitlePrefix` bytes of each note (a note whose title line does
// not begin in them, or whose prefix is not UTF-8, takes its file stem); only
// regular files are opened, and never in a way that blocks.
std::vector<NoteEntry> list_notes(const std::filesystem::path& folder);

// One note as `list_notes` lists it, in a folder not read again; none when the
// listing would leave it out (no note's name, not a regular file).
std::optional<NoteEntry> list_note(const std::filesystem::path& path);

// Puts notes in the listing's order: scratch note first, then newest first, then by
// title bytes.
void sort_notes(std::vector<NoteEntry>& notes);

// What opening a note found.
struct NoteRead {
  // The whole note; none when it cannot be read, is not a regular file, is not
  // valid UTF-8 or is too large.
  std::optional<std::string> text;
  // Larger than `kLargestNote`, so not read at all. The notepad then shows an
  // empty editor with `status` on its status line, and must not save over the
  // note.
  bool too_large = false;
  // "Can't open {path}: it is larger than 16 MiB" when too large.
  std::optional<std::string> status;
};

// `list_notes`, reading whole (as `read_note`) each note for which `read_whole` says
// so, instead of only its start, and keeping what was read in `texts` by path, until
// the kept texts reach `kept_bytes`: the index sync then reads no note twice.
using NoteTexts = std::unordered_map<std::string, NoteRead>;
std::vector<NoteEntry> list_notes(
    const std::filesystem::path& folder,
    const std::function<bool(const std::string& path, NoteTime modified)>& read_whole,
    NoteTexts& texts, size_t kept_bytes);

// The title of a note's text: its first non-blank line without leading '#',
// at most 80 characters; none when that leaves nothing.
std::optional<std::string> note_title(std::string_view text);

// The file stem a note with this title carries: never empty, never hidden.
std::string note_file_stem(std::string_view title);

// The first path "{base}.md", "{base} 2.md", "{base} 3.md"... in the folder that
// nothing occupies; `current` counts as free for itself.
std::filesystem::path new_note_path(const std::filesystem::path& folder, std::string_view base,
                                    const std::optional<std::filesystem::path>& current);

NoteRead read_note(const std::filesystem::path& path);

// The text of `read_note`.
std::optional<std::string> read_note_text(const std::filesystem::path& path);

// Creates an empty note; fails rather than replace a file that exists.
std::error_code create_note_file(const std::filesystem::path& path);

// Renames a note; fails rather than replace a file that exists at `to`.
std::error_code rename_note_file(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// Paths compared component by component ("a//b/" is "a/b", "a/./b" is "a/b").
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `path` lies inside `folder`: its components begin with all of the
// folder's ("/n/Notes2/a.md" is not inside "/n/Notes").
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace tavlin::accessories::notepad
