#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavlin_platform {

// Asks the user for a folder with the desktop's own chooser (through the portal
// where one runs), starting at `start`. Nothing when cancelled. Modal: returns
// once the user has answered. Main thread only; needs the widgets application.
std::optional<std::filesystem::path> choose_folder(const std::string& title,
                                                   const std::filesystem::path& start);

// The same chooser without waiting: returns at once, and `answer` runs later on the main
// thread with the folder, or nothing when cancelled. Starts where the desktop's chooser
// starts; `accept` labels its button.
void open_folder_chooser(const std::string& title, const std::string& accept,
                         std::function<void(std::optional<std::filesystem::path>)> answer);

}  // namespace tavlin_platform
