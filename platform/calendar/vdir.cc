/*
 * Sorts the folders under a vdir root into calendars and caches each calendar folder's parsed .ics
 * files between loads. `count_entry` classifies each visible directory entry into
 * `FolderContents`, `list_calendars` applies it to the root and, through a `ContentsReader`, to
 * each subfolder, and `describe` reads a calendar's `displayname` and `color`. `IcsCache` keeps
 * one `Folder` per path: `begin_load` advances the generation, empties the cache on a TZ change
 * and drains inotify events that mark folders dirty. `visit` rescans a folder only when it is
 * dirty, or when it is unwatched and not yet scanned in this load. `end_load` drops folders this
 * load did not visit, so a load is `begin_load`, then visits, then `end_load`.
 */
#include "platform/calendar/vdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "base/files.h"

namespace tavlin_platform::calendar {

namespace {

// Needs at least one character before ".ics", so a bare ".ics" is no item; OR-ing 0x20 lowercases
// ASCII letters, so "a.ICS" matches because 'I' | 0x20 is 'i'.
bool ends_with_ics(std::string_view name) {
  if (name.size() < 5) return false;
  std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'i' && (ext[2] | 0x20) == 'c' &&
         (ext[3] | 0x20) == 's';
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

CalendarInfo describe(const std::filesystem::path& folder) {
  CalendarInfo info;
  info.folder = folder;
  // Small files; one past the cap is no name or colour.
  if (auto name = tavlin_base::read_file(folder / "displayname", 4096)) {
    std::string_view text = trim(*name);
    text = text.substr(0, text.find('\n'));
    info.title = to_valid_utf8(trim(text));
  }
  // A missing, oversized or blank `displayname` falls back to the folder's own name.
  if (info.title.empty()) info.title = to_valid_utf8(folder.filename().string());
  if (auto color = tavlin_base::read_file(folder / "color", 256)) info.color = parse_color(*color);
  return info;
}

// The vdir format's metadata files and the temporary files it lets writers leave.
bool is_vdir_file(std::string_view name) {
  // The ".tmp" test needs a character before the suffix; "b.ics.tmp" fails `ends_with_ics`, so it
  // lands here and is ignored rather than counted as an item.
  return name == "displayname" || name == "color" || name == "description" || name == "order" ||
         (name.size() > 4 && name.substr(name.size() - 4) == ".tmp");
}

// Counts one visible entry of the open folder `dir_fd` into `contents`; true when it is a
// folder (followed through a link).
bool count_entry(int dir_fd, const dirent& entry, FolderContents& contents) {
  bool folder = entry.d_type == DT_DIR;
  // For links and file systems that report no type, `fstatat` without flags follows the link; a
  // broken link counts as a file and is then judged by its name.
  if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
    struct stat st {};
    folder = ::fstatat(dir_fd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }
  const std::string_view name = entry.d_name;
  // Being a folder wins over the name, so a folder called "x.ics" counts as a folder, not an item.
  if (folder)
    contents.folders = true;
  else if (ends_with_ics(name))
    contents.items = true;
  else if (!is_vdir_file(name))
    contents.others = true;
  return folder;
}

}  // namespace

// Example: "#1E90FF" gives 30/255, 144/255 and 255/255, about 0.118, 0.565 and 1.0; an
// eighth-digit pair is checked as hex but not stored.
std::optional<std::array<float, 3>> parse_color(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  std::array<float, 3> rgb{};
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_value(text[i]);
    const int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    if (i < 6) rgb[i / 2] = static_cast<float>(high * 16 + low) / 255.0f;
  }
  return rgb;
}

std::optional<FolderContents> read_contents(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  FolderContents contents;
  while (const dirent* entry = ::readdir(dir)) {
    // Skipping names that begin with '.' also skips "." and "..".
    if (entry->d_name[0] != '.') count_entry(::dirfd(dir), *entry, contents);
  }
  ::closedir(dir);
  return contents;
}

std::vector<CalendarInfo> list_calendars(const std::filesystem::path& root,
                                         const ContentsReader& contents) {
  std::vector<CalendarInfo> calendars;
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return calendars;
  FolderContents own;
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.' && count_entry(::dirfd(dir), *entry, own))
      folders.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // Byte order of `std::string`, so "Arbeid" sorts before "home".
  std::sort(folders.begin(), folders.end());
  // The root's folders may be calendars themselves, so only other files stop it being clean; root
  // files "a.ics" and "work/b.ics" make both the root and "work" clean calendars.
  if (own.items || (!own.others && !own.folders)) {
    calendars.push_back(describe(root));
    calendars.back().clean = !own.others;
  }
  for (const std::string& name : folders) {
    const std::filesystem::path folder = root / name;
    const std::optional<FolderContents> held = contents(folder);
    // Skipped when the reader cannot open it, or when it has no items but has other entries or
    // folders.
    if (!held || (!held->items && (held->others || held->folders))) continue;
    calendars.push_back(describe(folder));
    calendars.back().clean = !held->others && !held->folders;
  }
  return calendars;
}

IcsCache::IcsCache(IcsCache&& other) noexcept
    : folders_(std::move(other.folders_)),
      generation_(other.generation_),
      zone_(std::move(other.zone_)),
      notify_(std::exchange(other.notify_, -1)),
      notify_failed_(other.notify_failed_) {}

IcsCache& IcsCache::operator=(IcsCache&& other) noexcept {
  if (this != &other) {
    // Closes this cache's own descriptor before taking over the other's.
    reset();
    folders_ = std::move(other.folders_);
    generation_ = other.generation_;
    zone_ = std::move(other.zone_);
    notify_ = std::exchange(other.notify_, -1);
    notify_failed_ = other.notify_failed_;
  }
  return *this;
}

IcsCache::~IcsCache() { reset(); }

void IcsCache::reset() {
  folders_.clear();
  if (notify_ >= 0) ::close(notify_);
  notify_ = -1;
}

void IcsCache::drain_events() {
  if (notify_ < 0) return;
  alignas(inotify_event) char buffer[16384];
  while (true) {
    const ssize_t n = ::read(notify_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so an empty queue ends the loop with -1 instead of waiting.
    if (n <= 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Each record is the fixed header followed by `len` bytes of name.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      for (auto& [path, folder] : folders_) {
        // An overflow means events were lost, so every folder is rescanned; folders sharing a
        // watch are all marked by its events.
        if ((event->mask & IN_Q_OVERFLOW) != 0 || folder.watch == event->wd) folder.dirty = true;
        // The kernel dropped this watch, so the folder falls back to one scan per load.
        if ((event->mask & IN_IGNORED) != 0 && folder.watch == event->wd) folder.watch = -1;
      }
    }
  }
}

void IcsCache::begin_load() {
  ++generation_;
  const char* tz = std::getenv("TZ");
  std::string zone = tz != nullptr ? tz : std::string("\x01system");
  // `zone_` starts empty, so the first load always calls `tzset` and resets.
  if (zone_ != zone) {
    tzset();
    reset();
    zone_ = std::move(zone);
  }
  // After a reset `notify_` is -1 and this returns at once.
  drain_events();
}

void IcsCache::end_load() {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (it->second.seen == generation_) {
      ++it;
      continue;
    }
    const int watch = it->second.watch;
    // `erase` returns the next element, so the loop continues from there without incrementing.
    it = folders_.erase(it);
    // Two paths to one folder share a watch.
    const bool shared = std::any_of(folders_.begin(), folders_.end(), [watch](const auto& item) {
      return item.second.watch == watch;
    });
    // The same folder reached by two paths gets the same watch descriptor, so removing it would
    // leave the other path unwatched.
    if (watch >= 0 && !shared) ::inotify_rm_watch(notify_, watch);
  }
}

size_t IcsCache::size() const {
  size_t count = 0;
  // Counts entries whose read or parse failed too.
  for (const auto& [name, folder] : folders_) count += folder.files.size();
  return count;
}

void IcsCache::scan(const std::filesystem::path& path, Folder& folder) {
  // Cleared first because the pointers refer to `files`, which this scan replaces.
  folder.parsed.clear();
  folder.scanned = generation_;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    folder.files.clear();
    // With no contents, `contents()` returns nothing and `list_calendars` skips the folder.
    folder.contents.reset();
    return;
  }
  const int dir_fd = ::dirfd(dir);
  FolderContents contents;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    if (count_entry(dir_fd, *entry, contents) || !ends_with_ics(name)) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
      continue;
    }
    names.emplace_back(name);
  }
  folder.contents = contents;
  std::sort(names.begin(), names.end());

  std::unordered_map<std::string, Entry> files;
  files.reserve(names.size());
  std::vector<std::string> names_kept;
  for (std::string& name : names) {
    // Looked up relative to the open folder: one path component per file.
    struct stat st {};
    // Only regular files, after following links, are kept.
    if (::fstatat(dir_fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    const int64_t mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    const int64_t size = st.st_size;
    auto found = folder.files.find(name);
    Entry entry;
    // Reused only when both modification time and size match; an entry whose read failed is kept
    // too, so an unchanged unreadable file is not read again.
    if (found != folder.files.end() && found->second.mtime_ns == mtime_ns &&
        found->second.size == size) {
      entry = std::move(found->second);
    } else {
      entry.mtime_ns = mtime_ns;
      entry.size = size;
      if (auto text = tavlin_base::read_file_at(dir_fd, name, tavlin_base::kNoSizeLimit))
        entry.file = IcsFile::parse(*text);
    }
    names_kept.push_back(name);
    files.emplace(std::move(name), std::move(entry));
  }
  ::closedir(dir);
  folder.files = std::move(files);
  // Map nodes stay where they are until the next scan replaces the map.
  for (const std::string& name : names_kept) {
    const Entry& entry = folder.files.at(name);
    if (entry.file) folder.parsed.push_back(&*entry.file);
  }
}

IcsCache::Folder& IcsCache::visit(const std::filesystem::path& path) {
  // A failed `inotify_init1` is remembered and never retried; every folder then stays unwatched.
  if (notify_ < 0 && !notify_failed_) {
    notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    notify_failed_ = notify_ < 0;
  }
  Folder& folder = folders_[path.string()];
  folder.seen = generation_;
  if (folder.watch < 0 && notify_ >= 0) {
    // Watched before the scan, so that no change can fall between the two.
    folder.watch = ::inotify_add_watch(notify_, path.c_str(),
                                       IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                           IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    // A new watch forces a scan, since changes before it went unseen.
    folder.dirty = true;
  }
  // Unwatched, a folder is looked at once a load.
  if (folder.dirty || (folder.watch < 0 && folder.scanned != generation_)) {
    scan(path, folder);
    folder.dirty = false;
  }
  return folder;
}

void IcsCache::folder_files(const std::filesystem::path& path, std::vector<const IcsFile*>& out) {
  const Folder& folder = visit(path);
  // The pointers stay valid until this folder's next scan or its removal by `end_load` or a reset.
  out.insert(out.end(), folder.parsed.begin(), folder.parsed.end());
}

std::optional<FolderContents> IcsCache::contents(const std::filesystem::path& path) {
  return visit(path).contents;
}

}  // namespace tavlin_platform::calendar
