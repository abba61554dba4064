// An install folder of Tavlin and the hidden folders an update makes beside it.
//
//   ~/.local/opt/tavlin            the install folder: bin/Tavlin, share/tavlin/manifest.json, …
//   ~/.local/opt/.tavlin.new       the new folder, brought in beside it; once the two have
//                                  swapped names, the old folder until it is removed
//   ~/.local/opt/.tavlin.previous  the old folder, moved aside where the file system cannot
//                                  swap two folders in one step
//
// An update that stops midway (a crash, a kill, a power cut) can leave either behind, and
// with .tavlin.previous, nothing at the install path. The program Tavlin, started from
// .tavlin.previous then, moves it back first (put_back_aside_install), so that the user
// still has a Tavlin to run. Installs and such starts keep out of each other's way through
// the install lock (InstallLock).
//
// Only the C++ library and system calls are used here: the program Tavlin links this
// without the rest of the updater.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/descriptor.h"
#include "base/expected.h"

namespace tavlin_platform::update {

// Whether `folder` holds an install of Tavlin: share/tavlin/manifest.json as a regular
// file (links followed). Nothing else is ever moved or removed as one.
bool holds_install(const std::filesystem::path& folder);

// ".NAME.new" and ".NAME.previous" beside the install folder `installed` (a path whose
// last name is NAME).
std::filesystem::path incoming_folder(const std::filesystem::path& installed);
std::filesystem::path aside_folder(const std::filesystem::path& installed);

// The install folder whose hidden folder `folder` is, when its name is ".NAME.new" or
// ".NAME.previous" with some NAME; nothing for any other name.
std::optional<std::filesystem::path> installed_beside(const std::filesystem::path& folder);

// Whether `folder` is a folder, not a link to one, that holds an install: only such a folder
// is moved or removed as an update's own.
bool is_install_folder(const std::filesystem::path& folder);

// Whether `aside` is an install folder and nothing at all is at `installed`, not even a
// dangling link: what an update leaves when it stops between its two renames.
bool left_aside(const std::filesystem::path& aside, const std::filesystem::path& installed);

// The update's work folder, "tavlin/update" in $XDG_CACHE_HOME when that is absolute,
// else in ~/.cache; nothing when no home folder is known.
std::optional<std::filesystem::path> work_folder();

// Held by whichever Tavlin of this user installs an update, from its first step to its
// last: an exclusive lock on "update.lock" beside the work folder (which it creates), for
// as long as the descriptor stays open. A start that puts a folder back (below) holds it
// shared for that moment.
using InstallLock = std::unique_ptr<tavlin_base::Descriptor>;
// Takes it without waiting: a Tavlin stopped while it installs holds it until it ends. The
// error is EWOULDBLOCK while another holds it, otherwise the system's.
tavlin_base::Expected<InstallLock, std::error_code> try_lock_install(
    const std::filesystem::path& work_folder);

// rename(2) of one path to another; the error, or none.
using RenameOp =
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
std::error_code system_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// For the program at `executable`, in the bin folder of an install left aside (above):
// renames that folder back to the install path, and gives the same program's path there,
// also when another start has put it back meanwhile. Never while an update installs: the
// install lock beside `work_folder` is taken without waiting, shared, so that starts at once
// do not keep each other out, while an install holds it alone; when an install holds it, or
// when there is nothing to do (another folder, something at the install path, or no install
// of Tavlin), nothing. Without a lock file to take (no home folder, a cache folder that
// cannot be written: no install here can take it either) the folder goes back all the same.
// When the rename fails, "can't put {aside} back as {installed}: {error}".
tavlin_base::Expected<std::optional<std::filesystem::path>, std::string> put_back_aside_install(
    const std::filesystem::path& executable,
    const std::optional<std::filesystem::path>& work_folder,
    const RenameOp& rename = system_rename);

}  // namespace tavlin_platform::update
