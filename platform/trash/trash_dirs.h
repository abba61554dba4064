#pragma once

#include "base/expected.h"

// The pieces of `move_to_trash`, exposed for its tests.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin_platform::trash {

// One Trash folder: where trashed items go, and the folder their recorded
// original paths are relative to (empty for absolute paths).
struct TrashDir {
  std::filesystem::path root;  // holds "files" and "info"
  std::filesystem::path relative_to;
};

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash; none when neither variable
// names an absolute folder.
std::optional<std::filesystem::path> home_trash_root();

// The Trash of the file system whose top folder is `topdir`: "$topdir/.Trash/$uid"
// when ".Trash" is a real folder with the sticky bit, else "$topdir/.Trash-$uid"
// (created private when missing, and only used when it is a folder of ours).
tavlin_base::Expected<TrashDir, std::string> topdir_trash(const std::filesystem::path& topdir,
                                                          uid_t uid);

// The path written after "Path=": every byte but ASCII letters, digits,
// "-_.~" and '/' as %XX.
std::string escape_trash_path(std::string_view path);

// The ".trashinfo" record for an item.
std::string trash_info(std::string_view escaped_path, std::chrono::system_clock::time_point when);

// The name to try for the `attempt`-th collision (0 is the name itself, then
// "name 2.ext", "name 3.ext"...), short enough for its ".trashinfo" record.
std::string trash_name(std::string_view name, unsigned attempt);

// Moves the item (an absolute path) into the Trash folder, creating its
// "files" and "info" when missing; on failure, a sentence.
tavlin_base::Status<std::string> trash_into(const TrashDir& trash,
                                            const std::filesystem::path& item);

}  // namespace tavlin_platform::trash
