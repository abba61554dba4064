// The data folder holds the clipboard history, so only its owner may read it. New folders
// and files are made private (instance_lock.h, the store); one made or copied in open to
// others is closed again at start, by the instance that holds the lock: the folder to 0700,
// and "tavlin.db", "tavlin.db-wal", "tavlin.db-shm" and "tavlin.lock" to 0600, each only
// where it is more open than that. Nothing is walked: the folder's other files stay as they
// are, and so do the notes, even when the notes folder lies inside the data folder. A file
// that is a link, or no regular file, is left alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavlin {

// Closes what is open (see above). The empty path is the working folder, whose own mode is
// not ours to change: only the files in it are closed. Returns the one line to print: what
// was closed, or why it could not be; nothing when all was private already.
std::optional<std::string> make_data_folder_private(const std::filesystem::path& data_folder);

}  // namespace tavlin
