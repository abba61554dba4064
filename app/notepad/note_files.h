#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// Creates the folder with its parents and an empty "Scratch.md" when missing.
// An existing "Scratch.md" is never touched; returns the first failure.
std::error_code ensure_notes_folder(const std::filesystem::path& folder);

// The notes directly in the folder, scratch note first, then newest first, then
// by title bytes. A folder that cannot be read gives an empty list.
std::vector<NoteEntry> list_notes(const std::filesystem::path& folder);

// The title of a note's text: its first non-blank line without leading '#',
// at most 80 characters; none when that leaves nothing.
std::optional<std::string> note_title(std::string_view text);

// The file stem a note with this title carries: never empty, never hidden.
std::string note_file_stem(std::string_view title);

// The first path "{base}.md", "{base} 2.md", "{base} 3.md"... in the folder that
// nothing occupies; `current` counts as free for itself.
std::filesystem::path new_note_path(const std::filesystem::path& folder, std::string_view base,
                                    const std::optional<std::filesystem::path>& current);

// The whole file as text; none when it cannot be read or is not valid UTF-8.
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
