#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/descriptor.h"

namespace tavlin_base {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::string temporary_prefix(std::string_view target_name) {
  std::string prefix = ".";
  prefix += target_name;
  prefix += ".tmp-";
  prefix += std::to_string(::getpid());
  prefix += '-';
  return prefix;
}

// A name no other writer picks: process id, a per-process counter and the clock.
std::string temporary_name(const std::string& target_name) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return temporary_prefix(target_name) + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(ticks % 1000000007);
}

// Opens a regular file for reading: never blocking on a FIFO, never taking a
// terminal, whatever the path has become by the time it is opened.
Expected<int, std::error_code> open_regular(int dir_fd, const std::filesystem::path& path,
                                            struct stat& status) {
  const int fd = ::openat(dir_fd, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return last_error();
  if (::fstat(fd, &status) != 0) {
    const std::error_code error = last_error();
    ::close(fd);
    return error;
  }
  if (S_ISREG(status.st_mode)) return fd;
  ::close(fd);
  return std::make_error_code(S_ISDIR(status.st_mode) ? std::errc::is_a_directory
                                                      : std::errc::invalid_argument);
}

// Reads to the end or to one byte past `max_bytes`, whichever comes first; the
// size can change while reading, so `size_hint` only sizes the first buffer.
Expected<std::string, std::error_code> read_up_to(int fd, size_t max_bytes, off_t size_hint) {
  // Without a cap (SIZE_MAX) the end of the file is the only stop.
  const size_t stop = max_bytes == SIZE_MAX ? SIZE_MAX : max_bytes + 1;
  std::string text;
  text.resize(std::min<uintmax_t>(static_cast<uintmax_t>(std::max<off_t>(size_hint, 0)), stop - 1) +
              1);
  size_t used = 0;
  while (used < stop) {
    if (used == text.size()) text.resize(std::min(stop, std::max<size_t>(used * 2, 4096)));
    const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  text.resize(used);
  return text;
}

}  // namespace

Expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                 size_t max_bytes) {
  return read_file_at(AT_FDCWD, path, max_bytes);
}

Expected<std::string, std::error_code> read_file_at(int dir_fd, const std::filesystem::path& path,
                                                    size_t max_bytes) {
  struct stat status {};
  auto opened = open_regular(dir_fd, path, status);
  if (!opened) return opened.error();
  Descriptor fd(*opened);
  if (static_cast<uintmax_t>(status.st_size) > max_bytes)
    return std::make_error_code(std::errc::file_too_large);
  auto text = read_up_to(fd.get(), max_bytes, status.st_size);
  if (text && text->size() > max_bytes) return std::make_error_code(std::errc::file_too_large);
  return text;
}

Expected<FilePrefix, std::error_code> read_file_prefix(const std::filesystem::path& path,
                                                       size_t max_bytes) {
  struct stat status {};
  auto opened = open_regular(AT_FDCWD, path, status);
  if (!opened) return opened.error();
  Descriptor fd(*opened);
  auto text = read_up_to(fd.get(), max_bytes, status.st_size);
  if (!text) return text.error();
  FilePrefix prefix{std::move(*text), true};
  if (prefix.bytes.size() > max_bytes) {
    prefix.bytes.resize(max_bytes);
    prefix.whole = false;
  }
  return prefix;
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
  if (options.exclusive) {
    if (auto renamed = rename_without_replacing(temporary, path); !renamed)
      return fail(renamed.error());
  } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return fail(last_error());
  }
  if (options.durable) {
    // The rename is durable once the folder's entry is on the disk.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return last_error();
    if (::fsync(dir.get()) != 0) return last_error();
  }
  return {};
}

bool is_own_temporary_name(std::string_view name, std::string_view target_name) {
  return name.starts_with(temporary_prefix(target_name));
}

Status<> rename_without_replacing(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // File systems without RENAME_NOREPLACE: a hard link refuses an existing target.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  if (::unlink(from.c_str()) != 0) {
    const std::error_code error = last_error();
    ::unlink(to.c_str());
    return error;
  }
  return {};
}

Status<> create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const std::filesystem::path& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return last_error();
  if (!S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace tavlin_base
