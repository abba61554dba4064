// The notepad's reading of note files and of the links in a note, apart from its state.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "app/accessories/notepad/notepad.h"
#include "app/editor/markdown.h"
#include "app/notepad/note_text.h"
#include "base/files.h"
#include "base/utf8.h"
#include "platform/watch/folder_watcher.h"

namespace tavlin::accessories::notepad {

namespace fs = std::filesystem;
using tavlin_platform::FolderEvent;

// Reads at most kLargestNote bytes and keeps them only if they are valid UTF-8. A missing file, or
// a path whose parent is not a folder, gives an empty note with no problem. Every other failure
// leaves the text empty and sets problem to the path and a reason.
OpenedNote open_note_file(const fs::path& path) {
  OpenedNote note;
  auto bytes = tavlin_base::read_file(path, kLargestNote);
  std::string reason;
  if (bytes) {
    if (tavlin_base::is_valid_utf8(*bytes)) {
      note.text = std::move(*bytes);
      return note;
    }
    reason = "it is not UTF-8 text";
  } else {
    const std::error_code error = bytes.error();
    // Nothing there yet (or no folder): the note starts empty and the first save makes it.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
      return note;
    if (error == std::errc::file_too_large) {
      // Shifting by 20 gives whole MiB, rounded down: a limit of 8388608 bytes reads as 8.
      reason = "it is larger than " + std::to_string(kLargestNote >> 20) + " MiB";
    } else if (error == std::errc::is_a_directory || error == std::errc::invalid_argument) {
      reason = "it is not a regular file";
    } else {
      reason = error.message();
    }
  }
  note.problem = "Can't open " + path_text(path) + ": " + reason;
  return note;
}

// Clamps the offset, cuts out the line that holds it, then scans that line from its start. At each
// byte it tries a markdown link first, then a bare http(s) address. A byte that starts neither is
// stepped over one at a time.
std::optional<std::string> link_at(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  // At offset 0 there is nothing before, and offset - 1 would wrap. Searching from offset - 1
  // means a newline at the offset itself ends this line rather than starting the next one.
  const size_t before = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  const size_t start = before == std::string_view::npos ? 0 : before + 1;
  const size_t newline = text.find('\n', offset);
  const std::string_view line =
      text.substr(start, (newline == std::string_view::npos ? text.size() : newline) - start);
  const size_t at = offset - start;
  size_t i = 0;
  while (i < line.size()) {
    const std::string_view rest = line.substr(i);
    size_t length = 0;
    std::string_view address;
    if (auto link = markdown::link_len(rest)) {
      length = *link;
      const size_t open = rest.find("](");
      // Takes what lies between "](" and the final ')': for "[x](a)" the length is 6 and open is
      // 2, so the address starts at 4 and is 6 - 2 - 3 = 1 byte long, "a".
      address = rest.substr(open + 2, length - open - 3);
    } else if (rest.starts_with("https://") || rest.starts_with("http://")) {
      length = markdown::url_len(rest);
      address = rest.substr(0, length);
    }
    if (length == 0) {
      ++i;
      continue;
    }
    // The end is inclusive, so an offset just after the closing ')' still counts as on the link.
    if (at >= i && at <= i + length) return std::string(address);
    // Skipping the whole match keeps an address inside a link's text from being found again on its
    // own.
    i += length;
  }
  return std::nullopt;
}

// Returns true only if every event is of one of the listed kinds and names either the note itself
// or a name in the note's folder that is_own_temporary_name accepts for it. The file on disk must
// then also hold exactly saved_text. With no events, only the disk check decides.
bool only_own_save(const std::vector<FolderEvent>& events, const fs::path& note,
                   std::string_view saved_text) {
  const std::string name = note.filename().native();
  for (const FolderEvent& event : events) {
    switch (event.kind) {
      case FolderEvent::Kind::Created:
      case FolderEvent::Kind::Modified:
      case FolderEvent::Kind::Removed:
      case FolderEvent::Kind::MovedFrom:
      case FolderEvent::Kind::MovedTo:
        break;
      default:
        return false;
    }
    if (same_path(event.path, note)) continue;
    if (!same_path(event.path.parent_path(), note.parent_path()) ||
        !tavlin_base::is_own_temporary_name(event.path.filename().native(), name))
      return false;
  }
  // A write by another program right after ours leaves other text (or another file).
  struct stat status;
  // lstat makes a symlink at the note's path fail S_ISREG. The size test spares a read when the
  // lengths already differ.
  if (lstat(note.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) != saved_text.size())
    return false;
  auto bytes = tavlin_base::read_file(note, kLargestNote);
  // A failed or capped read gives false.
  return bytes && *bytes == saved_text;
}

}  // namespace tavlin::accessories::notepad
