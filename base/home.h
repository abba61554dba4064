// The account's home folder, for when HOME is unset or unusable.
#pragma once

#include <filesystem>
#include <optional>

namespace tavlin_base {

// The home folder of the account running the program, from the password database (never
// $HOME); nothing when there is no entry or its folder is not an absolute path.
std::optional<std::filesystem::path> passwd_home();

}  // namespace tavlin_base
