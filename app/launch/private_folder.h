// The data folder holds the clipboard history, so only its owner may read or change it. A
// start that may become the instance looks at the folder before it takes the lock or opens
// the database, and either makes it safe to use or refuses it, as ssh refuses keys that
// others can read:
// - the folder is made when it is missing, private (0700);
// - the folder, and "tavlin.db", "tavlin.db-wal", "tavlin.db-shm" and "tavlin.lock" in it,
//   must be the user's own: one of another user's is refused, a link too (a link of the
//   user's own is followed to the file it names, which must be theirs as well);
// - one that is open to other users is closed: what others may do is taken away (the
//   folder to 0700 at most, the files to 0600 at most), and nothing is given, so a
//   database its owner made read-only stays read-only. Where others may write it and it
//   cannot be closed, it is refused; where they may only read it, that is said and the
//   start goes on.
// Everything is looked at through descriptors of the folder and files opened once, never
// by path again. Nothing else is walked: the folder's other files stay as they are, and so
// do the notes, even when the notes folder lies inside the data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavlin {

struct DataFolderCheck {
  // The folder must not be used: the start says so and ends, having written nothing there.
  bool refused = false;
  // The one line to print, for print_diagnostic: why it was refused, what was closed, or why
  // it could not be; nothing when all was private already.
  std::optional<std::string> said;
};

// Checks `data_folder` as above. The empty path is the working folder, whose own mode is not
// ours to change: it is refused when others may write it. A folder that cannot be made or
// opened is left to the lock and the store, which say why.
DataFolderCheck check_data_folder(const std::filesystem::path& data_folder);

}  // namespace tavlin
