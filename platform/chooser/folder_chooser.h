#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWindow;

namespace tavlin_platform {

// Asks the user for a folder and returns at once; `answer` runs later on the main thread
// with the folder, or nothing when cancelled. The chooser is the desktop's own through
// xdg-desktop-portal where the session's portal offers one, else Qt's dialog (the desktop
// theme's where Qt has one). `accept` labels its button (empty: the chooser's own word); it
// opens in `start`, or without one where the chooser starts.
//
// With an `owner` the chooser is that window's dialog: transient for it and modal to it.
// Qt's dialog is kept above other windows itself, so that it comes up in front of an owner
// that floats above them (the panel); the portal's is the desktop's to stack, so callers
// lower such an owner while it is open. Main thread only; without the widgets application
// the answer is nothing, at once.
void open_folder_chooser(const std::string& title, const std::string& accept,
                         const std::optional<std::filesystem::path>& start, QWindow* owner,
                         std::function<void(std::optional<std::filesystem::path>)> answer);

}  // namespace tavlin_platform
