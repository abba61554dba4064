#include "app/launch/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

namespace tavlin {

LockResult lock_instance(const std::filesystem::path& data_folder) {
  std::filesystem::path folder = data_folder.empty() ? std::filesystem::path(".") : data_folder;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return UnusableFolder{ec.message()};
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  if (!std::filesystem::is_directory(folder, ec))
    return UnusableFolder{std::strerror(ec ? ec.value() : ENOTDIR)};
  std::string path = (folder / kInstanceLockFile).string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockFailed{std::strerror(errno)};
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return AlreadyRunning{};
    return LockFailed{std::strerror(error)};
  }
  return InstanceLock{fd};
}

LockResult lock_instance_waiting(const std::filesystem::path& data_folder,
                                 std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    LockResult result = lock_instance(data_folder);
    if (!std::holds_alternative<AlreadyRunning>(result) ||
        std::chrono::steady_clock::now() >= deadline)
      return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<std::string> lock_refusal(const LockResult& result,
                                        const std::filesystem::path& data_folder) {
  if (std::holds_alternative<AlreadyRunning>(result))
    return "Tavlin is already running with the data folder " + data_folder.string();
  if (const auto* failed = std::get_if<LockFailed>(&result))
    return "can't lock " + (data_folder / kInstanceLockFile).string() + ": " + failed->error;
  return std::nullopt;
}

}  // namespace tavlin
