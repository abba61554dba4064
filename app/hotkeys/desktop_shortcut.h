// What a Wayland desktop is given for Tavlin's key: the `hotkey` setting as the preferred
// trigger of its global shortcut, and, where it offers none, the command its own keyboard
// settings should run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin::hotkeys {

// The shortcut's id and its description in the desktop's shortcut settings.
inline constexpr std::string_view kShortcutId = "toggle-panel";
inline constexpr std::string_view kShortcutDescription = "Show and hide the Tavlin panel";

// The hot-key text in the freedesktop shortcuts format: the modifiers
// CTRL, ALT, SHIFT and LOGO, then the key's xkb keysym name as a US keyboard has it there
// ("ctrl+alt+KeyJ" gives "CTRL+ALT+j", "alt+Space" "ALT+space", "cmd+KeyK" "LOGO+k"). None
// for a text that does not parse, or a key without such a name.
std::optional<std::string> portal_trigger(std::string_view hotkey);

// The command that toggles this instance's panel, for the desktop's keyboard settings:
// "Tavlin --toggle" when the first "Tavlin" that `path_env` (PATH) finds is `program`, else
// `program`'s full path. When `data_folder` (TAVLIN_DATA_DIR's value) is given, the command
// names it, made absolute, since the desktop runs commands from a folder of its own:
// "env TAVLIN_DATA_DIR=/srv/work Tavlin --toggle" (without it, the desktop's shortcut would
// start another Tavlin on the default data folder). Each word is quoted where a POSIX shell
// would read it otherwise, so that `sh -c` runs exactly it; the desktops' command parsers
// (GLib's, KDE's) read the same quoting, and so does sway's configuration after
// `bindsym … exec`, which rewrites backslashes and splits commands at commas: an apostrophe
// is written '"'"' and a comma is quoted. (A backslash in the folder's name, or a `$` that
// names one of the user's sway variables, sway still rewrites.)
std::string toggle_command(const std::filesystem::path& program, std::string_view path_env,
                           const std::optional<std::filesystem::path>& data_folder = std::nullopt);

// The Tavlin program beside the running one (this process's executable when there is none).
std::filesystem::path running_program();

}  // namespace tavlin::hotkeys
