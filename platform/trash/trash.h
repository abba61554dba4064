#pragma once

#include <filesystem>
#include <string>

#include "base/expected.h"

namespace tavlin_platform {

// Moves one file (or folder, or link) to the user's Trash, the freedesktop way:
// into "files" of the home Trash ($XDG_DATA_HOME/Trash) with a ".trashinfo"
// record in "info", or into the Trash at the top of the item's own file system
// when it lies on another one. Never deletes: when no Trash can take the item,
// it stays where it is. On failure, a sentence for the user.
tavlin_base::Status<std::string> move_to_trash(const std::filesystem::path& path);

}  // namespace tavlin_platform
