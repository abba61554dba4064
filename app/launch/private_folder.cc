#include "app/launch/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/descriptor.h"
#include "base/files.h"

namespace tavlin {

namespace {

constexpr const char* kPrivateFiles[] = {"tavlin.db", "tavlin.db-wal", "tavlin.db-shm",
                                         "tavlin.lock"};
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

std::string another_users(uid_t owner) {
  return "another user's (user id " + std::to_string(owner) + ")";
}

// What the check has found so far.
struct Findings {
  std::optional<std::string> refusal;  // the first reason not to use the folder
  int error = 0;                       // the first failure to close what others may only read
  bool folder_closed = false;
  std::vector<std::string> files_closed;

  void refuse(std::string reason) {
    if (!refusal) refusal = std::move(reason);
  }
};

// Takes from `fd` (whose status is `st`) every permission beyond `allowed`, giving none;
// true when it took any.
bool close_to_others(int fd, const struct stat& st, mode_t allowed, const std::string& what,
                     Findings& found) {
  const mode_t mode = st.st_mode & 07777;
  if ((mode & ~allowed) == 0) return false;
  if (::fchmod(fd, mode & allowed) == 0) return true;
  const int error = errno;
  if (mode & kOthersWrite)
    found.refuse("other users can change " + what +
                 ", and it can't be made private: " + std::strerror(error));
  else if (!found.error)
    found.error = error;
  return false;
}

// The folder itself, opened once; -1 when it is missing, no folder, or a link of another
// user's (then refused).
int open_folder(const std::string& name, Findings& found) {
  struct stat entry {};
  if (::lstat(name.c_str(), &entry) != 0) return -1;
  const bool link = S_ISLNK(entry.st_mode);
  if (link && entry.st_uid != ::geteuid()) {
    found.refuse("it is a link of " + another_users(entry.st_uid));
    return -1;
  }
  // Swapped for a link since: not followed.
  return ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
}

// One of the folder's own files, when it is there. Without blocking on a FIFO or taking a
// terminal; a link is followed only as the user's own.
void check_file(int folder, const std::string& file, Findings& found) {
  const std::string in_it = file + " in it";
  struct stat entry {};
  if (::fstatat(folder, file.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (entry.st_uid != ::geteuid())
    return found.refuse(in_it + " is " + another_users(entry.st_uid));
  const bool link = S_ISLNK(entry.st_mode);
  tavlin_base::Descriptor fd(
      ::openat(folder, file.c_str(),
               O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW)));
  struct stat target {};
  if (fd.get() < 0) {
    // A socket, a file its owner cannot read, a link to nothing: what a link leads to must
    // still be the user's.
    if (link && ::fstatat(folder, file.c_str(), &target, 0) == 0 && target.st_uid != ::geteuid())
      found.refuse(in_it + " leads to a file of " + another_users(target.st_uid));
    return;
  }
  if (::fstat(fd.get(), &target) != 0) return;
  if (target.st_uid != ::geteuid())
    return found.refuse(in_it + (link ? " leads to a file of " : " is ") +
                        another_users(target.st_uid));
  // The store says what else it is.
  if (S_ISREG(target.st_mode) && close_to_others(fd.get(), target, 0600, in_it, found))
    found.files_closed.push_back(file);
}

}  // namespace

DataFolderCheck check_data_folder(const std::filesystem::path& data_folder) {
  const bool working_folder = data_folder.empty();
  const std::string name = working_folder ? "." : data_folder.string();
  // Made here, before anyone else can make it for us; a failure is said by the lock.
  if (!working_folder) (void)tavlin_base::create_private_folders(data_folder);
  Findings found;
  tavlin_base::Descriptor folder(open_folder(name, found));
  struct stat st {};
  if (!found.refusal && folder.get() >= 0 && ::fstat(folder.get(), &st) == 0) {
    if (st.st_uid != ::geteuid())
      found.refuse("it is " + another_users(st.st_uid));
    else if (!working_folder)
      found.folder_closed = close_to_others(folder.get(), st, 0700, "it", found);
    else if (st.st_mode & kOthersWrite)
      found.refuse("other users can change it");
    // Once the folder is closed, only the user can change what is in it.
    for (const char* file : kPrivateFiles)
      if (!found.refusal) check_file(folder.get(), file, found);
  }
  if (found.refusal) return {true, "won't use the data folder " + name + ": " + *found.refusal};
  if (found.error)
    return {false,
            "can't make the data folder " + name + " private: " + std::strerror(found.error)};
  if (found.folder_closed)
    return {false,
            "the data folder " + name + " was open to other users; it is closed to them now"};
  if (!found.files_closed.empty()) {
    std::string files;
    for (const std::string& file : found.files_closed)
      files += (files.empty() ? "" : ", ") + file;
    const bool one = found.files_closed.size() == 1;
    return {false, files + " in the data folder " + name +
                       (one ? " was open to other users; it is closed to them now"
                            : " were open to other users; they are closed to them now")};
  }
  return {};
}

}  // namespace tavlin
