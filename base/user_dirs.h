// The freedesktop user-dirs setting ($XDG_CONFIG_HOME/user-dirs.dirs, written by
// xdg-user-dirs-update): where the desktop keeps documents, pictures and so on, named in the
// user's language (a Norwegian desktop's documents are in ~/Dokumenter).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavlin_base {

// The folder that the setting's text names for `name` ("DOCUMENTS" for the line
// `XDG_DOCUMENTS_DIR="$HOME/Dokumenter"`), with `home` in place of "$HOME". A value is in
// double quotes, a backslash taking the next character as it is, and is either "$HOME", or
// "$HOME/" followed by a relative path, or an absolute path; other lines are skipped, and
// of several the last counts. Nothing without such a line, and for a line that names the
// home folder itself: that is how the setting turns a folder off.
std::optional<std::filesystem::path> parse_user_dir(std::string_view text, std::string_view name,
                                                    const std::filesystem::path& home);

// The folder the user's setting names for `name`: the file in $XDG_CONFIG_HOME when that is
// an absolute path, else in `home`/.config. Nothing when the file or its line is missing or
// unusable.
std::optional<std::filesystem::path> user_dir(std::string_view name,
                                              const std::filesystem::path& home);

}  // namespace tavlin_base
