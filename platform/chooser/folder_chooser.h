#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWindow;

namespace tavlin_platform {

// Asks the user for a folder with the desktop's own chooser (through the portal where one
// runs) and returns at once; `answer` runs later on the main thread with the folder, or
// nothing when cancelled. `accept` labels its button (empty: the chooser's own word); it
// starts at `start`, or without one where the desktop's chooser starts.
//
// With an `owner` the chooser is that window's dialog: transient for it and modal to it,
// and kept above other windows itself, so that it comes up in front of an owner that
// floats above them (the panel) and takes the keyboard. Main thread only; without the
// widgets application the answer is nothing, at once.
void open_folder_chooser(const std::string& title, const std::string& accept,
                         const std::optional<std::filesystem::path>& start, QWindow* owner,
                         std::function<void(std::optional<std::filesystem::path>)> answer);

}  // namespace tavlin_platform
