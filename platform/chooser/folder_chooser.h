#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavlin_platform {

// Asks the user for a folder with the desktop's own chooser (through the portal
// where one runs), starting at `start`. Nothing when cancelled. Modal: returns
// once the user has answered. Main thread only; needs the widgets application.
std::optional<std::filesystem::path> choose_folder(const std::string& title,
                                                   const std::filesystem::path& start);

}  // namespace tavlin_platform
