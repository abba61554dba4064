#include "platform/update/made_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"

namespace tavlin_platform::update {

namespace fs = std::filesystem;

namespace {

// A folder's identity: no other file on the system has its device and inode while it
// exists, and its time of birth tells it from a later one given the same inode (a folder
// removed and made again at once often gets it). Some file systems keep no time of birth
// (0 then), and their folders are told apart by the first two alone.
struct FolderId {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t born = 0;  // nanoseconds since the epoch
  friend bool operator==(const FolderId&, const FolderId&) = default;
};

// The identity of the folder at `path`, a folder and no link; the error otherwise.
std::error_code folder_id(const fs::path& path, FolderId& id) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME,
              &st) != 0)
    return std::error_code(errno, std::generic_category());
  if (!S_ISDIR(st.stx_mode)) return std::make_error_code(std::errc::not_a_directory);
  id.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  id.inode = st.stx_ino;
  id.born = (st.stx_mask & STATX_BTIME) != 0
                ? uint64_t(st.stx_btime.tv_sec) * 1000000000u + st.stx_btime.tv_nsec
                : 0;
  return std::error_code();
}

// One entry: "{device}:{inode}:{born} {path}" or "new {path}", each ended by a zero byte (a
// path may hold any other byte).
struct Entry {
  std::optional<FolderId> id;  // none: being made
  std::string path;
};

constexpr std::string_view kBeingMade = "new";
// The record stays small: an update records a few folders at a time.
constexpr size_t kMaxRecordBytes = 1 << 20;

std::optional<uint64_t> number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::optional<Entry> parse_entry(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos || space + 1 == text.size()) return std::nullopt;
  const std::string_view kind = text.substr(0, space);
  Entry entry{std::nullopt, std::string(text.substr(space + 1))};
  if (kind == kBeingMade) return entry;
  const size_t first = kind.find(':'), second = kind.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto device = number(kind.substr(0, first));
  const auto inode = number(kind.substr(first + 1, second - first - 1));
  const auto born = number(kind.substr(second + 1));
  if (!device || !inode || !born) return std::nullopt;
  entry.id = FolderId{*device, *inode, *born};
  return entry;
}

// The entries recorded; none when there is no record (an entry that does not read is
// dropped with it).
std::vector<Entry> read_record(const fs::path& work_folder) {
  std::vector<Entry> entries;
  const auto bytes = tavlin_base::read_file(made_folders_record(work_folder), kMaxRecordBytes);
  if (!bytes) return entries;
  std::string_view rest = *bytes;
  for (size_t end; (end = rest.find('\0')) != std::string_view::npos; rest.remove_prefix(end + 1))
    if (auto entry = parse_entry(rest.substr(0, end))) entries.push_back(std::move(*entry));
  return entries;
}

// Replaces the record with `entries`, on the disk before anything moves; no entries, no
// record.
std::error_code write_record(const fs::path& work_folder, const std::vector<Entry>& entries) {
  const fs::path record = made_folders_record(work_folder);
  if (entries.empty()) {
    std::error_code ec;
    fs::remove(record, ec);
    return ec;
  }
  std::string bytes;
  for (const Entry& entry : entries) {
    bytes += entry.id ? std::to_string(entry.id->device) + ":" + std::to_string(entry.id->inode) +
                            ":" + std::to_string(entry.id->born)
                      : std::string(kBeingMade);
    bytes += " " + entry.path;
    bytes.push_back('\0');
  }
  if (auto made = tavlin_base::create_private_folders(record.parent_path()); !made)
    return made.error();
  tavlin_base::WriteOptions options;
  options.mode = 0600;
  options.durable = true;
  const auto written = tavlin_base::write_file_atomically(record, bytes, options);
  return written ? std::error_code() : written.error();
}

std::error_code add_entry(const fs::path& work_folder, Entry entry) {
  std::vector<Entry> entries = read_record(work_folder);
  entries.push_back(std::move(entry));
  return write_record(work_folder, entries);
}

}  // namespace

fs::path made_folders_record(const fs::path& work_folder) {
  return work_folder.parent_path() / "update-folders";
}

std::error_code record_made_folder(const fs::path& work_folder, const fs::path& folder,
                                   const fs::path& at) {
  FolderId id;
  if (std::error_code error = folder_id(folder, id)) return error;
  return add_entry(work_folder, {id, at.string()});
}

std::error_code record_making_folder(const fs::path& work_folder, const fs::path& at) {
  return add_entry(work_folder, {std::nullopt, at.string()});
}

bool remove_made_folder(const fs::path& work_folder, const fs::path& at) {
  std::vector<Entry> entries = read_record(work_folder);
  // Component by component, as paths are compared.
  const auto of_at = [&](const Entry& entry) { return fs::path(entry.path) == at; };
  bool recorded = false, being_made = false;
  struct stat st {};
  const bool there = ::lstat(at.c_str(), &st) == 0;
  FolderId id;
  // Only a folder of this user, never a link to one, can be the update's.
  if (there && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && !folder_id(at, id)) {
    for (const Entry& entry : entries) {
      if (!of_at(entry)) continue;
      recorded = recorded || entry.id == id;
      being_made = being_made || !entry.id;
    }
  }
  bool gone = !there;
  if (recorded) {
    // Links in it are removed, not followed.
    std::error_code ec;
    fs::remove_all(at, ec);
    gone = !fs::exists(fs::symlink_status(at, ec));
    // Still there: its entries stay for the next try.
    if (!gone) return false;
  } else if (being_made) {
    // A folder made but not recorded yet holds nothing; anything in it is someone else's.
    gone = ::rmdir(at.c_str()) == 0;
  }
  if (std::any_of(entries.begin(), entries.end(), of_at)) {
    std::erase_if(entries, of_at);
    // Not written: the entries stay, and go at the next removal.
    (void)write_record(work_folder, entries);
  }
  return gone;
}

}  // namespace tavlin_platform::update
