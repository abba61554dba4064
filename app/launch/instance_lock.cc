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

namespace {

// A path as one line of text: C0 controls, DEL and the C1 controls as "\xHH".
std::string escaped(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  auto hex = [&](unsigned char c) {
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      hex(c);
      hex(next);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      hex(c);
    } else {
      out += text[i];
    }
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
    return "tavlin: Tavlin is already running with the data folder " +
           escaped(data_folder.string()) + "\n";
  if (const auto* failed = std::get_if<LockFailed>(&result))
    return "tavlin: can't lock " + escaped((data_folder / "tavlin.lock").string()) + ": " +
           failed->error + "\n";
  return std::nullopt;
}

}  // namespace tavlin
