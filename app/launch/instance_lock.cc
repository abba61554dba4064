#include "app/launch/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace tavlin {

namespace {

// A path as one line of text: C0 controls, DEL and the C1 controls as "\xHH".
std::string escaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool c1 = c == 0xC2 && i + 1 < text.size() &&
              (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (c >= 0x20 && c != 0x7F && !c1) {
      out += text[i];
      continue;
    }
    size_t width = c1 ? 2 : 1;
    for (size_t k = 0; k < width; ++k) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i + k]));
      out += hex;
    }
    i += width - 1;
  }
  return out;
}

}  // namespace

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
  std::string path = (folder / "tavlin.lock").string();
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

std::optional<std::string> lock_refusal(const LockResult& result,
                                        const std::filesystem::path& data_folder) {
  if (std::holds_alternative<AlreadyRunning>(result))
    return "tavlin: Tavlin is already running with the data folder " +
           escaped(data_folder.string()) + "\n";
  if (const auto* failed = std::get_if<LockFailed>(&result))
    return "tavlin: can't lock " + escaped((data_folder / "tavlin.lock").string()) + ": " +
           failed->error + "\n";
  return std::nullopt;
}

}  // namespace tavlin
