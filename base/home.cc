/*
 * Finds the home folder: $HOME when it starts with "/", else the password entry of the real user
 * id, read with the reentrant getpwuid_r into a buffer sized by sysconf.
 */
#include "base/home.h"

#include <pwd.h>
#include <unistd.h>

#include <string>

namespace tavlin_base {

std::optional<std::filesystem::path> passwd_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it sets no size, so 16384 bytes is used then; a lookup that fails for
  // any reason gives nothing.
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home);
  return passwd_home();
}

}  // namespace tavlin_base
