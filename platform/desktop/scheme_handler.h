// Whether an application on this desktop opens links of a URL scheme, read from the files the
// freedesktop MIME applications specification lays out, as a desktop's own link opener
// (xdg-open through xdg-mime, GLib's GIO) reads them to pick the application for
// x-scheme-handler/SCHEME:
//
//  - the mimeapps.list files in each config folder, then in each data folder's
//    "applications", the desktop's own "$desktop-mimeapps.list" before each (its
//    [Default Applications] only);
//  - their [Default Applications] and [Added Associations], in that order, unless an earlier
//    file's [Removed Associations] took the application away from the type;
//  - then the desktop entries (.desktop files, in subfolders too) of each data folder and its
//    mimeinfo.cache, unless a list at that folder or before it removed them.
//
// An application counts only while its desktop entry is installed (and not Hidden): a default
// left behind by an uninstalled program opens nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin_platform {

// Where the lists and entries are read from.
struct MimeAppsDirs {
  std::vector<std::filesystem::path> config;  // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
  std::vector<std::filesystem::path> data;    // $XDG_DATA_HOME, then $XDG_DATA_DIRS
  std::vector<std::string> desktops;          // $XDG_CURRENT_DESKTOP's names, lower case
};

// The folders the environment names, with the XDG base directory defaults.
MimeAppsDirs mime_apps_dirs();

// Whether some installed application opens `scheme` links (x-scheme-handler/SCHEME). Reads
// files only, so it may run on any thread.
bool has_scheme_handler(std::string_view scheme, const MimeAppsDirs& dirs);

// The desktop file IDs one list file names for `mime`, by group: a mimeapps.list's three
// groups, or a mimeinfo.cache's [MIME Cache] in `cached`.
struct MimeListGroups {
  std::vector<std::string> defaults, added, removed, cached;
};
MimeListGroups parse_mime_list(std::string_view text, std::string_view mime);

// Whether a desktop entry's [Desktop Entry] group lists `mime` in its MimeType key and does
// not hide the entry (Hidden=true: uninstalled for this user).
bool desktop_entry_opens(std::string_view text, std::string_view mime);

}  // namespace tavlin_platform
