#include "platform/update/install.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>

#include "platform/update/made_folders.h"
#include "platform/update/update.h"

namespace tavlin_platform::update {

namespace fs = std::filesystem;

SwapOps system_swap_ops() {
  return {
      system_rename,
      [](const fs::path& a, const fs::path& b) {
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
          return std::error_code(errno, std::generic_category());
        return std::error_code();
      },
      [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        // Into the folder made for it. Links are copied as links; a verified folder holds none.
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        return ec;
      },
  };
}

std::optional<std::string> install_app(const fs::path& new_app, const fs::path& installed,
                                       const fs::path& work_folder, const SwapOps& ops) {
  const fs::path target = installed.lexically_normal();
  fs::path folder = target.parent_path();
  std::string name = target.filename().string();
  if (name.empty() && target.has_parent_path()) {  // a trailing slash
    name = folder.filename().string();
    folder = folder.parent_path();
  }
  if (folder.empty() || name.empty()) return "The app has no folder";
  const fs::path place = folder / name;
  // Installed there, the update would leave the install path as it is, or missing.
  if (const auto real_place = installed_beside(place))
    return "This Tavlin runs from " + name + ", a copy an update set aside, not from " +
           real_place->filename().string();
  const fs::path incoming = incoming_folder(place);
  const fs::path aside = aside_folder(place);
  const auto not_in_place = [&](std::error_code error) {
    remove_made_folder(work_folder, incoming);
    return "Could not put the new Tavlin in place: " + io_error_text(error);
  };
  // A swap that stopped between its two renames left the installation aside and nothing
  // in its place: it goes back before anything here removes it.
  if (left_aside(aside, place)) {
    if (std::error_code error = ops.rename(aside, place))
      return "Could not put the old Tavlin back: " + io_error_text(error);
  }
  // What an earlier update left there goes. Anything else of those names is not the
  // update's to remove, and keeps it from using them.
  for (const fs::path& hidden : {incoming, aside})
    if (!remove_made_folder(work_folder, hidden))
      return "Could not put the new Tavlin in place: " +
             io_error_text(std::make_error_code(std::errc::file_exists));

  // Each folder is recorded as the update's before it moves, or as soon as it is made.
  if (std::error_code error = record_made_folder(work_folder, new_app, incoming))
    return not_in_place(error);
  if (std::error_code moved = ops.rename(new_app, incoming)) {
    if (moved != std::errc::cross_device_link) return not_in_place(moved);
    std::error_code made = record_making_folder(work_folder, incoming);
    if (!made) fs::create_directory(incoming, new_app, made);
    if (!made) made = record_made_folder(work_folder, incoming, incoming);
    if (!made) made = ops.copy_folder(new_app, incoming);
    if (made) return not_in_place(made);
    std::error_code ignored;
    fs::remove_all(new_app, ignored);
  }
  // The old installation is the update's too, once it has left the install path.
  if (std::error_code error = record_made_folder(work_folder, place, incoming))
    return not_in_place(error);
  const std::error_code swapped = ops.exchange(incoming, place);
  if (!swapped) {
    remove_made_folder(work_folder, incoming);  // the old installation, by now
    return std::nullopt;
  }
  if (swapped != std::errc::invalid_argument && swapped != std::errc::function_not_supported &&
      swapped != std::errc::operation_not_supported)
    return not_in_place(swapped);
  // No swap in one step here: two renames, with no installation in place between them.
  if (std::error_code error = record_made_folder(work_folder, place, aside))
    return not_in_place(error);
  if (std::error_code error = ops.rename(place, aside)) {
    remove_made_folder(work_folder, incoming);
    return "Could not move the old Tavlin aside: " + io_error_text(error);
  }
  if (std::error_code error = ops.rename(incoming, place)) {
    ops.rename(aside, place);
    return not_in_place(error);
  }
  remove_made_folder(work_folder, aside);
  remove_made_folder(work_folder, incoming);  // its entries: the new installation is in place
  return std::nullopt;
}

void remove_update_leftovers(const fs::path& installed, const fs::path& work_folder) {
  const auto held = try_lock_install(work_folder);
  if (!held) return;
  std::error_code ignored;
  fs::remove_all(work_folder, ignored);
  const fs::path place = installed.lexically_normal();
  if (place.filename().empty() || installed_beside(place) || !holds_install(place)) return;
  for (const fs::path& folder : {incoming_folder(place), aside_folder(place)})
    remove_made_folder(work_folder, folder);
}

}  // namespace tavlin_platform::update
