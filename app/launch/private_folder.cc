#include "app/launch/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/descriptor.h"

namespace tavlin {

namespace {

constexpr const char* kPrivateFiles[] = {"tavlin.db", "tavlin.db-wal", "tavlin.db-shm",
                                         "tavlin.lock"};

// 0 when `fd` is private or was made so, 1 when it was closed now, -errno on failure.
int close_to_others(int fd, mode_t allowed, mode_t mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -errno;
  if ((st.st_mode & 07777 & ~allowed) == 0) return 0;
  if (::fchmod(fd, mode) != 0) return -errno;
  return 1;
}

}  // namespace

std::optional<std::string> make_data_folder_private(const std::filesystem::path& data_folder) {
  const bool working_folder = data_folder.empty();
  const std::string name = working_folder ? "." : data_folder.string();
  tavlin_base::Descriptor folder(
      ::open(working_folder ? "." : data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int error = folder.get() < 0 ? errno : 0;
  bool closed = false;
  if (!error && !working_folder) {
    int result = close_to_others(folder.get(), 0700, 0700);
    closed |= result > 0;
    if (result < 0) error = -result;
  }
  for (const char* file : kPrivateFiles) {
    if (error) break;
    // Missing, a link, or unreadable to its owner: nothing of ours to close.
    tavlin_base::Descriptor fd(
        ::openat(folder.get(), file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int result = close_to_others(fd.get(), 0600, 0600);
    closed |= result > 0;
    if (result < 0) error = -result;
  }
  if (error) return "can't make the data folder " + name + " private: " + std::strerror(error);
  if (closed)
    return "the data folder " + name +
           " was open to other users; it is private now (the folder 0700, its database and "
           "lock files 0600)";
  return std::nullopt;
}

}  // namespace tavlin
