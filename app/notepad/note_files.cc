#include "app/notepad/note_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "app/notepad/note_text.h"
#include "base/files.h"
#include "base/utf8.h"

namespace tavlin::accessories::notepad {

namespace fs = std::filesystem;

namespace {

constexpr size_t kTitleLength = 80;
constexpr size_t kStemLength = 60;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A status time as a wall-clock time; the epoch when it does not fit.
NoteTime note_time(const struct timespec& time) {
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  const auto seconds = static_cast<int64_t>(time.tv_sec);
  if (seconds > kLimit || seconds < -kLimit) return NoteTime{};
  return NoteTime{std::chrono::seconds(seconds) + std::chrono::nanoseconds(time.tv_nsec)};
}

// "md" in any ASCII case after a last '.' that does not open the name, and no
// leading '.' (a hidden file).
bool has_note_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot != 3) return false;
  const char m = name[dot + 1], d = name[dot + 2];
  return (m == 'm' || m == 'M') && (d == 'd' || d == 'D');
}

// The name without its last extension (a leading dot starts no extension).
std::string_view file_stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return name;
  return name.substr(0, dot);
}

bool note_before(const NoteEntry& a, const NoteEntry& b) {
  if (a.is_scratch != b.is_scratch) return a.is_scratch;
  if (a.modified != b.modified) return a.modified > b.modified;
  return a.title < b.title;
}

// Leading '.' would hide the note's file, so dots and white space go until
// neither starts the stem.
std::string_view strip_stem_start(std::string_view stem) {
  while (true) {
    stem = trim_white_space(stem);
    const size_t dots = stem.find_first_not_of('.');
    if (dots == 0) return stem;
    if (dots == std::string_view::npos) return {};
    stem.remove_prefix(dots);
  }
}

// Walks a path's lexical components without allocating: the root "/", then the
// names between slashes; empty names (repeated or trailing '/') and "." after
// the first component drop out.
class Components {
 public:
  explicit Components(std::string_view path) : rest_(path) {}

  std::optional<std::string_view> next() {
    if (first_ && rest_.starts_with('/')) {
      first_ = false;
      rest_.remove_prefix(1);
      return std::string_view("/");
    }
    while (!rest_.empty()) {
      const size_t slash = rest_.find('/');
      const std::string_view name = rest_.substr(0, slash);
      rest_.remove_prefix(slash == std::string_view::npos ? rest_.size() : slash + 1);
      if (name.empty() || (name == "." && !first_)) continue;
      first_ = false;
      return name;
    }
    return std::nullopt;
  }

 private:
  std::string_view rest_;
  bool first_ = true;
};

// The bytes without a UTF-8 sequence that the end of a prefix cut short.
std::string_view without_cut_sequence(std::string_view bytes) {
  for (size_t back = 1; back <= std::min<size_t>(3, bytes.size()); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if (byte < 0x80) return bytes;
    if (byte < 0xC0) continue;  // a continuation byte
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return length > back ? bytes.substr(0, bytes.size() - back) : bytes;
  }
  return bytes;
}

// The title of a note from the start of its file; none when that is not UTF-8 or
// holds no title.
std::optional<std::string> title_of_prefix(std::string_view bytes, bool whole) {
  const std::string_view text = whole ? bytes : without_cut_sequence(bytes);
  if (!tavlin_base::is_valid_utf8(text)) return std::nullopt;
  return note_title(text);
}

std::optional<std::string> listed_title(const fs::path& path) {
  const auto prefix = tavlin_base::read_file_prefix(path, kTitlePrefix);
  if (!prefix) return std::nullopt;
  return title_of_prefix(prefix->bytes, prefix->whole);
}

// What reading a whole note gave, as `read_note` tells it.
NoteRead note_read(const fs::path& path, tavlin_base::Expected<std::string, std::error_code> read) {
  NoteRead note;
  // Too large already, or grown past the bound while being read.
  note.too_large = !read && read.error() == std::errc::file_too_large;
  if (note.too_large) {
    note.status = "Can't open " + path_text(path) + ": it is larger than " +
                  std::to_string(kLargestNote >> 20) + " MiB";
  } else if (read && tavlin_base::is_valid_utf8(*read)) {
    note.text = std::move(*read);
  }
  return note;
}

// The whole note; a note that cannot be held counts as one that cannot be read.
tavlin_base::Expected<std::string, std::error_code> read_whole_note(const fs::path& path) {
  try {
    return tavlin_base::read_file(path, kLargestNote);
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
}

}  // namespace

std::error_code ensure_notes_folder(const fs::path& folder) {
  if (auto created = tavlin_base::create_private_folders(folder); !created) return created.error();
  const fs::path scratch = folder / kScratchFileName;
  struct stat status;
  if (stat(scratch.c_str(), &status) == 0) return {};
  // Exclusive creation: a lookup that failed for another reason than a missing
  // file must not end in replacing the user's scratch note.
  const std::error_code error = create_note_file(scratch);
  return error == std::errc::file_exists ? std::error_code() : error;
}

std::vector<NoteEntry> list_notes(const fs::path& folder) {
  NoteTexts none;
  return list_notes(folder, nullptr, none, 0);
}

std::vector<NoteEntry> list_notes(
    const fs::path& folder,
    const std::function<bool(const std::string& path, NoteTime modified)>& read_whole,
    NoteTexts& texts, size_t kept_bytes) {
  std::vector<NoteEntry> notes;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return notes;
  size_t kept = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!has_note_name(name)) continue;
    fs::path path = folder / name;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    NoteEntry note;
    note.is_scratch = name == kScratchFileName;
    note.modified = note_time(status.st_mtim);
    std::optional<std::string> title;
    if (read_whole && kept < kept_bytes && read_whole(path.native(), note.modified)) {
      auto read = read_whole_note(path);
      if (read) {
        const bool whole = read->size() <= kTitlePrefix;
        title = title_of_prefix(std::string_view(*read).substr(0, kTitlePrefix), whole);
      } else {
        title = listed_title(path);
      }
      NoteRead kept_read = note_read(path, std::move(read));
      kept += kept_read.text ? kept_read.text->size() : 0;
      texts.insert_or_assign(path.native(), std::move(kept_read));
    } else if (!note.is_scratch) {
      title = listed_title(path);
    }
    if (note.is_scratch) {
      note.title = kScratchTitle;
    } else {
      note.title = title ? std::move(*title) : lossy_text(file_stem(name));
    }
    note.path = std::move(path);
    notes.push_back(std::move(note));
  }
  closedir(dir);
  std::stable_sort(notes.begin(), notes.end(), note_before);
  return notes;
}

std::optional<NoteEntry> list_note(const fs::path& path) {
  const std::string name = path.filename().native();
  struct stat status;
  if (!has_note_name(name) || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  NoteEntry note;
  note.is_scratch = name == kScratchFileName;
  note.modified = note_time(status.st_mtim);
  if (note.is_scratch) {
    note.title = kScratchTitle;
  } else {
    std::optional<std::string> title = listed_title(path);
    note.title = title ? std::move(*title) : lossy_text(file_stem(name));
  }
  note.path = path;
  return note;
}

void sort_notes(std::vector<NoteEntry>& notes) {
  std::stable_sort(notes.begin(), notes.end(), note_before);
}

std::optional<std::string> note_title(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  while (true) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (!line.empty()) {
      line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
      line = trim_white_space(line);
      if (line.empty()) return std::nullopt;
      return std::string(first_scalars(line, kTitleLength));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string note_file_stem(std::string_view title) {
  const std::string text = lossy_text(title);
  std::string cleaned;
  cleaned.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      cleaned.push_back(' ');
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      cleaned.push_back(' ');  // U+0080..U+009F
      ++i;
    } else if (std::string_view("\"*/:<>?\\|").find(text[i]) != std::string_view::npos) {
      cleaned.push_back('-');
    } else {
      cleaned.push_back(text[i]);
    }
  }
  std::string_view stem = strip_stem_start(cleaned);
  stem = trim_white_space(first_scalars(stem, kStemLength));
  return stem.empty() ? std::string("Untitled") : std::string(stem);
}

fs::path new_note_path(const fs::path& folder, std::string_view base,
                       const std::optional<fs::path>& current) {
  fs::path candidate = folder / (std::string(base) + ".md");
  for (uint64_t counter = 2;; ++counter) {
    // Any entry of that name, a dangling link included, makes the name taken:
    // creating a note there would fail.
    struct stat status;
    if (lstat(candidate.c_str(), &status) != 0) return candidate;
    if (current && same_path(candidate, *current)) return candidate;
    candidate = folder / (std::string(base) + " " + std::to_string(counter) + ".md");
  }
}

NoteRead read_note(const fs::path& path) { return note_read(path, read_whole_note(path)); }

std::optional<std::string> read_note_text(const fs::path& path) { return read_note(path).text; }

std::error_code create_note_file(const fs::path& path) {
  tavlin_base::WriteOptions options;
  options.mode = 0600;
  options.exclusive = true;
  auto written = tavlin_base::write_file_atomically(path, "", options);
  return written ? std::error_code() : written.error();
}

std::error_code rename_note_file(const fs::path& from, const fs::path& to) {
  auto renamed = tavlin_base::rename_without_replacing(from, to);
  return renamed ? std::error_code() : renamed.error();
}

bool same_path(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  Components left(a.native()), right(b.native());
  while (true) {
    const auto x = left.next(), y = right.next();
    if (x != y) return false;
    if (!x) return true;
  }
}

bool path_is_inside(const fs::path& path, const fs::path& folder) {
  Components inner(path.native()), outer(folder.native());
  while (const auto part = outer.next()) {
    if (inner.next() != part) return false;
  }
  return true;
}

}  // namespace tavlin::accessories::notepad
