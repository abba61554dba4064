/*
 * Moves a file, link or folder into a Trash folder that has files and info subfolders.
 * move_to_trash resolves the item's path and uses the home Trash when the item is on the same
 * device. Otherwise it walks up to the top folder of the item's file system and asks topdir_trash
 * for a Trash there. trash_into then exclusively creates a .trashinfo record under a free
 * candidate name and renames the item into files under that same name. Because the record exists
 * first it reserves the name, and it is removed again if the move fails.
 */
#include "platform/trash/trash.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "base/files.h"
#include "base/home.h"
#include "base/utf8.h"
#include "platform/trash/trash_dirs.h"

namespace tavlin_platform {

namespace fs = std::filesystem;

namespace trash {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Caps the numbering, so names go up to "name 10000.ext" before giving up.
constexpr unsigned kMaxAttempts = 10000;

std::string error_text(int error) { return std::generic_category().message(error); }

// Creates each missing folder of the path private (0700), as the base
// directory rules ask for data folders.
tavlin_base::Status<std::string> make_private_folders(const fs::path& path) {
  auto created = tavlin_base::create_private_folders(path);
  if (created) return {};
  // Reports a path component that is not a folder in plainer words than the system message.
  if (created.error() == std::errc::not_a_directory) return path.string() + " is not a folder";
  return "can't make the folder " + path.string() + ": " + created.error().message();
}

}  // namespace

// Uses XDG_DATA_HOME through xdg_home, otherwise $HOME/.local/share/Trash, but only for an
// absolute HOME. With neither, move_to_trash goes straight to the top-folder Trash.
std::optional<fs::path> home_trash_root() {
  if (auto data_home = tavlin_base::xdg_home("XDG_DATA_HOME")) return *data_home / "Trash";
  const char* home = std::getenv("HOME");
  if (home != nullptr && fs::path(home).is_absolute()) return fs::path(home) / ".local/share/Trash";
  return std::nullopt;
}

tavlin_base::Expected<TrashDir, std::string> topdir_trash(const fs::path& topdir, uid_t uid) {
  const std::string id = std::to_string(uid);
  struct stat status;
  // A shared ".Trash" counts only as a real folder with the sticky bit, so that
  // nobody can swap another user's subfolder for a link.
  const fs::path shared = topdir / ".Trash";
  // lstat rather than stat, so a link named .Trash fails S_ISDIR even if it points at a sticky
  // folder.
  if (lstat(shared.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
      (status.st_mode & S_ISVTX) != 0) {
    const fs::path mine = shared / id;
    // EEXIST lets an existing subfolder be reused, but only as a real folder owned by uid. Any
    // other outcome falls through to .Trash-UID instead of failing.
    if ((mkdir(mine.c_str(), 0700) == 0 || errno == EEXIST) && lstat(mine.c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode) && status.st_uid == uid)
      return TrashDir{mine, topdir};
  }
  const fs::path own = topdir / (".Trash-" + id);
  // An existing .Trash-UID is accepted here and then checked to be a folder owned by uid.
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
    return "can't make the Trash folder " + own.string() + ": " + error_text(errno);
  if (lstat(own.c_str(), &status) != 0) return own.string() + ": " + error_text(errno);
  if (!S_ISDIR(status.st_mode) || status.st_uid != uid)
    return own.string() + " is not a Trash folder of yours";
  return TrashDir{own, topdir};
}

// Percent-encodes each byte outside letters, digits and "-_.~/", so multibyte characters become
// one %XX per byte. For example, "/a b" becomes "/a%20b".
std::string escape_trash_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                       byte == '~' || byte == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high and low four bits of the byte each pick an uppercase hex digit.
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

// Builds the record text, with the deletion time in local time and no zone suffix.
std::string trash_info(std::string_view escaped_path, std::chrono::system_clock::time_point when) {
  const time_t seconds = std::chrono::system_clock::to_time_t(when);
  struct tm local;
  localtime_r(&seconds, &local);
  char date[32];
  strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + std::string(escaped_path) + "\nDeletionDate=" + date + "\n";
}

// Example: "a.md" at attempt 1 gives stem "a", extension ".md" and counter " 2", so the result is
// "a 2.md". Attempt 0 adds no counter, and a leading dot is never taken as the extension.
std::string trash_name(std::string_view name, unsigned attempt) {
  std::string stem(name), extension;
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  std::string counter;
  if (attempt > 0) counter = ' ' + std::to_string(attempt + 1);
  // Leave room for the record's name, "{name}.trashinfo".
  const size_t room = NAME_MAX - kInfoSuffix.size();
  // If the extension plus counter would fill the room, the extension is dropped rather than leave
  // no stem.
  if (extension.size() + counter.size() >= room) extension.clear();
  // utf8_cut keeps the cut from splitting a multibyte sequence, as the tests show.
  stem.resize(tavlin_base::utf8_cut(stem, room - extension.size() - counter.size()));
  return stem + counter + extension;
}

tavlin_base::Status<std::string> trash_into(const TrashDir& trash, const fs::path& item) {
  const fs::path files = trash.root / "files";
  const fs::path info = trash.root / "info";
  for (const fs::path& folder : {files, info}) {
    if (auto made = make_private_folders(folder); !made) return made;
  }
  // The home Trash records the full path. A top-folder Trash records the path from its top folder,
  // so /dev/shm/x/far.md becomes "x/far.md".
  const fs::path original =
      trash.relative_to.empty() ? item : item.lexically_relative(trash.relative_to);
  const std::string record =
      trash_info(escape_trash_path(original.native()), std::chrono::system_clock::now());
  const std::string name = item.filename().native();
  for (unsigned attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const std::string candidate = trash_name(name, attempt);
    const fs::path info_path = info / (candidate + std::string(kInfoSuffix));
    // The record is made first and exclusively: it reserves the name.
    const int fd = open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "can't write to the Trash: " + error_text(errno);
    }
    const tavlin_base::Status<> written = tavlin_base::write_all(fd, record);
    // A failed close also aborts. The error reported is the write's error if the write failed, and
    // close's errno otherwise.
    if (close(fd) != 0 || !written) {
      const int error = written ? errno : written.error().value();
      unlink(info_path.c_str());
      return "can't write to the Trash: " + error_text(error);
    }
    const fs::path target = files / candidate;
    // RENAME_NOREPLACE fails with EEXIST instead of overwriting an item already in files.
    int result = renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // No exclusive rename on this file system: the record already reserves
      // the name, so only a stray file without a record can be in the way.
      struct stat status;
      if (lstat(target.c_str(), &status) == 0) {
        // Setting EEXIST sends this case to the retry below, just like the exclusive rename's own
        // refusal.
        errno = EEXIST;
      } else {
        result = rename(item.c_str(), target.c_str());
      }
    }
    if (result == 0) return {};
    const int rename_error = errno;
    // The record is removed after any failed move, so it never outlives the name it reserved.
    unlink(info_path.c_str());
    if (rename_error == EEXIST) continue;
    return error_text(rename_error);
  }
  return "the Trash holds too many items named " + name;
}

}  // namespace trash

tavlin_base::Status<std::string> move_to_trash(const fs::path& path) {
  std::error_code error;
  // Makes the path absolute and lexically resolves "." and "..", without touching the disk.
  fs::path item = fs::absolute(path, error).lexically_normal();
  if (error) return error.message();
  // A trailing slash, as in "notes/folder/", leaves an empty filename, so the folder itself is
  // used.
  if (!item.has_filename()) item = item.parent_path();
  if (!item.has_filename() || item.filename() == "..")
    return path.string() + " can't be moved to the Trash";
  // Links in the folders above are resolved; the item itself (a link too) is
  // what moves.
  const fs::path folder = fs::canonical(item.parent_path(), error);
  if (error) return error.message();
  item = folder / item.filename();
  struct stat status;
  // The item's own device, from lstat, decides which Trash it goes to.
  if (lstat(item.c_str(), &status) != 0) return trash::error_text(errno);

  if (const auto home = trash::home_trash_root()) {
    // The home Trash is created first because canonical needs it to exist.
    if (auto made = trash::make_private_folders(*home); !made) return made;
    const fs::path home_folder = fs::canonical(*home, error);
    if (error) return error.message();
    auto relative = item.lexically_relative(home_folder);
    // A path relative to the Trash that doesn't start with ".." lies inside it, for example
    // "files/a.md".
    if (!relative.empty() && *relative.begin() != "..")
      return item.string() + " is already in the Trash";
    struct stat home_status;
    if (stat(home_folder.c_str(), &home_status) != 0) return trash::error_text(errno);
    if (home_status.st_dev == status.st_dev)
      return trash::trash_into(trash::TrashDir{home_folder, {}}, item);
  }

  // Another file system: its own Trash at its top folder.
  fs::path topdir = folder;
  // Climbs while the parent is on the item's device, stopping at the root or at a mount point.
  // /dev/shm/x/far.md stops at /dev/shm when / is a different device.
  while (topdir != topdir.root_path()) {
    struct stat above;
    if (stat(topdir.parent_path().c_str(), &above) != 0 || above.st_dev != status.st_dev) break;
    topdir = topdir.parent_path();
  }
  auto trash = trash::topdir_trash(topdir, getuid());
  if (!trash) return trash.error();
  return trash::trash_into(*trash, item);
}

}  // namespace tavlin_platform
