#include "app/launch/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tavlin {

LockResult lock_instance(const std::filesystem::path& data_folder) {
  std::filesystem::path folder = data_folder.empty() ? std::filesystem::path(".") : data_folder;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return LockUnavailable{ec.message()};
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  std::string path = (folder / "tavlin.lock").string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockUnavailable{std::strerror(errno)};
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return AlreadyRunning{};
    return LockUnavailable{std::strerror(error)};
  }
  return InstanceLock{fd};
}

}  // namespace tavlin
