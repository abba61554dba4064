// Putting a verified install folder in place of the running one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "base/expected.h"
#include "platform/update/install_folder.h"

namespace tavlin_platform::update {

// The file-system steps of a swap, replaceable so tests can make one fail.
struct SwapOps {
  RenameOp rename;
  // Swaps two existing paths in one step (renameat2 with RENAME_EXCHANGE); the error, or
  // none. EINVAL, ENOSYS or EOPNOTSUPP when the file system (or the kernel) offers no such
  // step.
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>
      exchange;
  // Copies what the folder `from` holds (files, folders and their modes) into the empty
  // folder `to`.
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>
      copy_folder;
};

// The real ones.
SwapOps system_swap_ops();

// Replaces the folder `installed` with the folder `new_app`. The new folder first becomes
// a hidden sibling of `installed` (".NAME.new"): by a rename, or, when `new_app` lies on
// another file system, by a copy into a folder made there. The two folders then swap names
// in one step, so that a crash or a power cut leaves one whole installation at `installed`,
// and the old one, now the sibling, is removed. Where the file system cannot swap in one
// step, `installed` moves aside to ".NAME.previous" and the sibling takes its name; a swap
// that stopped between those two renames is undone at the start of the next one, which puts
// the aside folder back when it holds an install and `installed` is missing (as the program
// Tavlin does when started from it). When any step fails, `installed` is (back) in place as
// it was and the sibling is gone.
//
// Every folder it makes or moves there is recorded first in the record of `work_folder`
// (made_folders.h), so that what a stop at any step leaves there is removed later, and
// nothing else: a hidden folder of those names that an update did not make (a copy of the
// user's, say) stays, and the update stops at once. A hidden folder of an update
// (".NAME.new", ".NAME.previous") is never installed into: "This Tavlin runs from {folder's
// name}, a copy an update set aside, not from {NAME}". Nothing on success; otherwise that,
// "The app has no folder", "Could not put the old Tavlin back: {}", "Could not move the old
// Tavlin aside: {}" or "Could not put the new Tavlin in place: {}" with io_error_text of the
// error ("File exists" for a hidden folder not the update's). Call it holding the install
// lock.
std::optional<std::string> install_app(const std::filesystem::path& new_app,
                                       const std::filesystem::path& installed,
                                       const std::filesystem::path& work_folder,
                                       const SwapOps& ops = system_swap_ops());

// Removes what an update that stopped midway left behind: the work folder, and what the
// record of `work_folder` names in ".NAME.new" or ".NAME.previous" beside `installed`
// (whatever it still holds), when `installed` holds an install and is no such hidden folder
// itself. A folder there that no update recorded is never removed, nor a link; nothing at
// all while an install runs (InstallLock). Failures are ignored: the next check tries again.
void remove_update_leftovers(const std::filesystem::path& installed,
                             const std::filesystem::path& work_folder);

}  // namespace tavlin_platform::update
