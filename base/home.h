// The account's home folder, for when HOME is unset or unusable, and the XDG base
// directories a user may move out of it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace tavlin_base {

// The home folder of the account running the program, from the password database (never
// $HOME); nothing when there is no entry or its folder is not an absolute path.
std::optional<std::filesystem::path> passwd_home();

// The home folder: $HOME when it is an absolute path, else `passwd_home`.
std::optional<std::filesystem::path> home_folder();

// The folder an XDG base-directory variable (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME)
// names; nothing when it is unset or not absolute: the base-directory rules say to ignore a
// relative value and use the default under the home folder instead. Inline, so that the
// program Tavlin, linked statically, takes it without the password database.
inline std::optional<std::filesystem::path> xdg_home(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace tavlin_base
