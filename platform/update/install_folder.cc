/*
 * Builds the paths of an install folder's two hidden siblings, decides what counts as an install,
 * and guards installs with a per-user lock file. try_lock_install and put_back_aside_install share
 * open_install_lock and take: the first takes the lock exclusively, the second shared, neither
 * waiting. A start from an aside folder renames it back only when left_aside finds an install
 * aside and nothing at the install path.
 */
#include "platform/update/install_folder.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/home.h"

namespace tavlin_platform::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIncoming = ".new";
constexpr std::string_view kAside = ".previous";

fs::path hidden_beside(const fs::path& installed, std::string_view suffix) {
  return installed.parent_path() / ("." + installed.filename().string() + std::string(suffix));
}

// The lock file, opened (and made, with the folders above it): the descriptor, or the error.
tavlin_base::Expected<InstallLock, std::error_code> open_install_lock(const fs::path& work_folder) {
  std::error_code ec;
  // Only the parent is made: the lock file sits beside the work folder, not in it, so removing the
  // work folder while the lock is held (remove_update_leftovers) leaves the lock file alone.
  fs::create_directories(work_folder.parent_path(), ec);
  if (ec) return ec;
  const fs::path path = work_folder.parent_path() / "update.lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::error_code(errno, std::generic_category());
  return std::make_unique<tavlin_base::Descriptor>(fd);
}

std::error_code take(const InstallLock& lock, int how) {
  // A signal can interrupt flock before it returns; only EINTR retries, so with LOCK_NB a lock
  // held elsewhere fails at once with EWOULDBLOCK.
  while (::flock(lock->get(), how) != 0)
    if (errno != EINTR) return std::error_code(errno, std::generic_category());
  return std::error_code();
}

}  // namespace

bool holds_install(const fs::path& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_regular_file(folder / "share/tavlin/manifest.json", ec);
}

fs::path incoming_folder(const fs::path& installed) { return hidden_beside(installed, kIncoming); }

fs::path aside_folder(const fs::path& installed) { return hidden_beside(installed, kAside); }

std::optional<fs::path> installed_beside(const fs::path& folder) {
  const std::string name = folder.filename().string();
  for (std::string_view suffix : {kIncoming, kAside}) {
    // The name must be longer than the dot and suffix together: ".tavlin.new" (11 characters)
    // drops 1 + 4 and gives "tavlin", while a bare ".new" or ".previous" gives nothing.
    if (name.size() > 1 + suffix.size() && name.front() == '.' && name.ends_with(suffix))
      return folder.parent_path() / name.substr(1, name.size() - 1 - suffix.size());
  }
  return std::nullopt;
}

bool is_install_folder(const fs::path& folder) {
  std::error_code ec;
  // symlink_status keeps a link to a folder from passing, while holds_install follows links inside
  // it, so both checks are needed.
  return fs::is_directory(fs::symlink_status(folder, ec)) && holds_install(folder);
}

bool left_aside(const fs::path& aside, const fs::path& installed) {
  std::error_code ec;
  return !fs::exists(fs::symlink_status(installed, ec)) && is_install_folder(aside);
}

std::optional<fs::path> work_folder() {
  if (auto cache = tavlin_base::xdg_home("XDG_CACHE_HOME")) return *cache / "tavlin/update";
  const char* home = std::getenv("HOME");
  if (!home || home[0] == '\0') return std::nullopt;
  return fs::path(home) / ".cache/tavlin/update";
}

tavlin_base::Expected<InstallLock, std::error_code> try_lock_install(const fs::path& work_folder) {
  auto opened = open_install_lock(work_folder);
  if (!opened) return opened;
  if (std::error_code error = take(*opened, LOCK_EX | LOCK_NB)) return error;
  return opened;
}

std::error_code system_rename(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    return std::error_code(errno, std::generic_category());
  return std::error_code();
}

tavlin_base::Expected<std::optional<fs::path>, std::string> put_back_aside_install(
    const fs::path& executable, const std::optional<fs::path>& work_folder,
    const RenameOp& rename) {
  // The program sits in a bin folder of the install, so two steps up reach the install folder: for
  // ~/.local/opt/.tavlin.previous/bin/Tavlin, the aside folder and then ~/.local/opt/tavlin. A
  // ".new" folder passes installed_beside but fails the aside_folder comparison, so it is never
  // put back.
  const fs::path aside = executable.parent_path().parent_path();
  const std::optional<fs::path> installed = installed_beside(aside);
  if (!installed || aside_folder(*installed) != aside) return std::optional<fs::path>();
  const fs::path there = *installed / executable.lexically_relative(aside);
  // Put back already by another start, or by an install, which puts it back first.
  const auto where_now = [&]() -> std::optional<fs::path> {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(aside, ec)) && holds_install(*installed)) return there;
    return std::nullopt;
  };
  InstallLock held;  // until the folder is back
  if (work_folder) {
    if (auto opened = open_install_lock(*work_folder)) {
      const std::error_code taken = take(*opened, LOCK_SH | LOCK_NB);
      // A shared lock conflicts only with an exclusive one, so EWOULDBLOCK means an install runs
      // and only a folder already back is reported; any other failure to open or lock goes on
      // without the lock.
      if (taken == std::errc::operation_would_block) return where_now();
      if (!taken) held = std::move(*opened);
    }
  }
  if (!left_aside(aside, *installed)) return where_now();
  if (std::error_code error = rename(aside, *installed)) {
    if (auto back = where_now()) return back;
    return tavlin_base::unexpected("can't put " + aside.string() + " back as " +
                                   installed->string() + ": " + error.message());
  }
  return std::optional<fs::path>(there);
}

}  // namespace tavlin_platform::update
