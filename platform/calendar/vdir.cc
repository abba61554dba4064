#include "platform/calendar/vdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace tavlin_platform::calendar {

namespace {

bool ends_with_ics(std::string_view name) {
  if (name.size() < 5) return false;
  std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'i' && (ext[2] | 0x20) == 'c' &&
         (ext[3] | 0x20) == 's';
}

// Reads a whole small file; nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > limit) break;
  }
  ::close(fd);
  return text;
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
  if (auto name = read_file((folder / "displayname").string(), 4096)) {
    std::string_view text = trim(*name);
    text = text.substr(0, text.find('\n'));
    info.title = std::string(trim(text));
  }
  if (info.title.empty()) info.title = folder.filename().string();
  if (auto color = read_file((folder / "color").string(), 256)) info.color = parse_color(*color);
  return info;
}

}  // namespace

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

std::vector<std::string> list_ics_files(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.' || !ends_with_ics(name)) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
      continue;
    }
    names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<CalendarInfo> list_calendars(const std::filesystem::path& root) {
  std::vector<CalendarInfo> calendars;
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return calendars;
  std::vector<std::string> folders;
  bool root_has_items = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    if (ends_with_ics(name)) root_has_items = true;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::stat((root / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_dir) folders.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(folders.begin(), folders.end());
  if (root_has_items) calendars.push_back(describe(root));
  for (const std::string& name : folders) calendars.push_back(describe(root / name));
  return calendars;
}

void IcsCache::begin_load() {
  ++generation_;
  const char* tz = std::getenv("TZ");
  std::string zone = tz != nullptr ? tz : std::string("\x01system");
  if (zone_ != zone) {
    tzset();
    entries_.clear();
    zone_ = std::move(zone);
  }
}

void IcsCache::end_load() {
  std::erase_if(entries_, [this](const auto& item) { return item.second.seen != generation_; });
}

const IcsFile* IcsCache::get(const std::filesystem::path& folder, const std::string& name) {
  std::string path = (folder / name).string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const int64_t mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  const int64_t size = st.st_size;
  auto found = entries_.find(path);
  if (found != entries_.end() && found->second.mtime_ns == mtime_ns && found->second.size == size) {
    found->second.seen = generation_;
    return found->second.file ? &*found->second.file : nullptr;
  }
  Entry entry;
  entry.mtime_ns = mtime_ns;
  entry.size = size;
  entry.seen = generation_;
  if (auto text = read_file(path, static_cast<size_t>(-1))) entry.file = IcsFile::parse(*text);
  auto [it, inserted] = entries_.insert_or_assign(std::move(path), std::move(entry));
  return it->second.file ? &*it->second.file : nullptr;
}

}  // namespace tavlin_platform::calendar
