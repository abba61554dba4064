// Putting a verified install folder in place of the running one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace tavlin_platform::update {

// The file-system steps of a swap, replaceable so tests can make one fail.
struct SwapOps {
  // rename(2) of one path to another; the error, or none.
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> rename;
  // Copies the folder `from` (files, folders and their modes) to `to`, which does not exist.
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>
      copy_folder;
};

// The real ones.
SwapOps system_swap_ops();

// Replaces the folder `installed` with the folder `new_app`. The new folder first becomes
// a hidden sibling of `installed` (".NAME.new"): by a rename, or, when `new_app` lies on
// another file system, by a copy. Only then does `installed` move aside to
// ".NAME.previous" and the sibling take its name; the aside folder is then removed. So
// the installation is never left half-copied: when any step fails, `installed` is (back)
// in place as it was and the sibling is gone. Nothing on success; otherwise "The app has
// no folder", "Could not move the old Tavlin aside: {}" or "Could not put the new Tavlin
// in place: {}" with io_error_text of the error.
std::optional<std::string> install_app(const std::filesystem::path& new_app,
                                       const std::filesystem::path& installed,
                                       const SwapOps& ops = system_swap_ops());

}  // namespace tavlin_platform::update
