/*
 * Keeps one instance per data folder with an advisory flock on tavlin.lock. lock_instance makes
 * the folder, opens the file, takes an exclusive non-blocking lock, and only then writes "{pid}
 * {start}" into it. lock_is_free probes the same file with a shared lock. lock_holder reads the
 * record back and keeps it only while running_user finds that process. The waiting variants repeat
 * lock_instance, and the refusal functions turn results and holders into messages.
 */
#include "app/launch/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/descriptor.h"
#include "base/files.h"

namespace tavlin {

namespace {

// The data folder as a path to open: "" is the working folder.
std::filesystem::path folder_of(const std::filesystem::path& data_folder) {
  return data_folder.empty() ? std::filesystem::path(".") : data_folder;
}

// Names this process in the lock file it holds. Without a name (no /proc, a full disk) the
// lock still holds; a second start then cannot say which process it is.
void name_holder(int fd) {
  auto self = this_process();
  if (!self) return;
  // The file is truncated only after a complete write at offset 0. A shorter record than an
  // earlier holder's therefore loses the old tail, and a partial write leaves the length
  // unchanged.
  const std::string record = process_id_text(*self) + "\n";
  if (::pwrite(fd, record.data(), record.size(), 0) == ssize_t(record.size()))
    (void)::ftruncate(fd, off_t(record.size()));
}

}  // namespace

LockResult lock_instance(const std::filesystem::path& data_folder) {
  const std::filesystem::path folder = folder_of(data_folder);
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return UnusableFolder{ec.message()};
    // Only a folder made here is set to owner-only; an existing folder keeps its permissions, and
    // a failure to set them is not reported.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  if (!std::filesystem::is_directory(folder, ec))
    return UnusableFolder{std::strerror(ec ? ec.value() : ENOTDIR)};
  std::string path = (folder / kInstanceLockFile).string();
  // O_NOFOLLOW makes a link at the lock path fail to open, which is reported as LockFailed.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockFailed{std::strerror(errno)};
  // A lock held elsewhere fails at once with EWOULDBLOCK instead of blocking. Only EINTR retries,
  // and every other outcome closes the descriptor before returning.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return AlreadyRunning{};
    return LockFailed{std::strerror(error)};
  }
  // The holder is named only after the lock is held, and O_CREAT does not truncate, so a start
  // that loses the race never disturbs the holder's record.
  name_holder(fd);
  return InstanceLock{fd};
}

bool lock_is_free(const std::filesystem::path& data_folder) {
  const std::filesystem::path folder = folder_of(data_folder);
  tavlin_base::Descriptor fd(
      ::open((folder / kInstanceLockFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return true;
  while (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
    if (errno != EINTR) return errno != EWOULDBLOCK;
  return true;
}

std::optional<LockHolder> lock_holder(const std::filesystem::path& data_folder) {
  const std::filesystem::path folder = folder_of(data_folder);
  auto record = tavlin_base::read_file_prefix(folder / kInstanceLockFile, 64);
  // A record larger than 64 bytes, not read whole, or without its closing line feed (as while it
  // is still being written) names no holder.
  if (!record || !record->whole || !record->bytes.ends_with('\n')) return std::nullopt;
  record->bytes.pop_back();
  auto holder = parse_process_id(record->bytes);
  if (!holder) return std::nullopt;
  auto user = running_user(*holder);
  if (!user) return std::nullopt;
  return LockHolder{*holder, *user};
}

std::string relaunch_assignment() {
  auto self = this_process();
  // Without this_process the value is "1", which lock_instance_after takes as naming no process.
  return std::string(kRelaunchVariable) + "=" + (self ? process_id_text(*self) : "1");
}

LockResult lock_instance_after(const std::filesystem::path& data_folder,
                               std::string_view relaunched) {
  auto quitting = parse_process_id(relaunched);
  // A value that does not parse waits up to 5 seconds for the lock instead.
  if (!quitting) return lock_instance_waiting(data_folder, std::chrono::seconds(5));
  wait_until_ended(*quitting);
  return lock_instance(data_folder);
}

LockResult lock_instance_waiting(const std::filesystem::path& data_folder,
                                 std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    LockResult result = lock_instance(data_folder);
    // Only AlreadyRunning is retried, every 50 ms, so a 5 s patience gives about 100 tries. Every
    // other result returns at once.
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
  // InstanceLock and UnusableFolder give nothing: the caller goes on.
  return std::nullopt;
}

std::string holder_refusal(const std::optional<LockHolder>& holder,
                           const std::filesystem::path& data_folder) {
  if (!holder)
    return "Tavlin is running with the data folder " + data_folder.string() +
           " but is not answering";
  const std::string pid = std::to_string(holder->process.pid);
  if (holder->user != ::geteuid())
    return "the data folder " + data_folder.string() + " is in use by another user's process " +
           "(process " + pid + ", user id " + std::to_string(holder->user) + ")";
  return "Tavlin (process " + pid + ") is running with the data folder " + data_folder.string() +
         " but is not answering";
}

}  // namespace tavlin
