#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace tavlin_base {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes on every path out of a function.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports a failed close, which can be a failed deferred write.
  std::error_code close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code() : last_error();
  }

 private:
  int fd_;
};

// A name no other writer picks: process id, a per-process counter and the clock.
std::string temporary_name(const std::string& target_name) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return "." + target_name + ".tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(ticks % 1000000007);
}

}  // namespace

Expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                 size_t max_bytes) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return last_error();
  if (S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(status.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (static_cast<uintmax_t>(status.st_size) > max_bytes)
    return std::make_error_code(std::errc::file_too_large);
  std::string text;
  // The size can change while reading; read until the end, one byte past the cap.
  text.resize(static_cast<size_t>(status.st_size) + 1);
  size_t used = 0;
  while (true) {
    if (used == text.size()) {
      if (used > max_bytes) return std::make_error_code(std::errc::file_too_large);
      text.resize(std::min(max_bytes + 1, std::max<size_t>(used * 2, 4096)));
    }
    const ssize_t n = ::read(fd.get(), text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > max_bytes) return std::make_error_code(std::errc::file_too_large);
  text.resize(used);
  return text;
}

Status<> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    // write(2) returns 0 only for a zero-byte request; treat it as a full disk
    // rather than loop forever.
    if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status<> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               const WriteOptions& options) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::optional<mode_t> mode = options.mode;
  if (!mode) {
    struct stat target {};
    if (::lstat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode))
      mode = target.st_mode & 07777;
  }
  const std::filesystem::path temporary = folder / temporary_name(path.filename().string());
  // O_EXCL refuses an existing name and never follows a link planted there.
  Descriptor fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666));
  if (fd.get() < 0) return last_error();
  auto fail = [&](std::error_code error) -> Status<> {
    ::unlink(temporary.c_str());
    return error;
  };
  // The umask does not apply to fchmod, so the mode asked for is the mode set.
  if (mode && ::fchmod(fd.get(), *mode) != 0) return fail(last_error());
  if (auto written = write_all(fd.get(), bytes); !written) return fail(written.error());
  if (options.durable && ::fsync(fd.get()) != 0) return fail(last_error());
  if (auto closed = fd.close()) return fail(closed);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(last_error());
  if (options.durable) {
    // The rename is durable once the folder's entry is on the disk.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return last_error();
    if (::fsync(dir.get()) != 0) return last_error();
  }
  return {};
}

}  // namespace tavlin_base
