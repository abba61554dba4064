// Opening Tavlin at login, the freedesktop way: an autostart entry
// "$XDG_CONFIG_HOME/autostart/tavlin.desktop" (default ~/.config/autostart) whose Exec
// line names the installed program. The desktop session starts what the entry names; we
// keep no state of our own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/expected.h"

namespace tavlin_platform {

enum class LoginItemStatus : uint8_t {
  Enabled = 0,           // the entry exists, names `program` and is not Hidden=true
  Disabled = 1,          // no such entry, a hidden one, or one naming another program
  RequiresApproval = 2,  // never on Linux; kept so the page's states stay complete
  NoBundle = 3,          // not an installed program: nothing to start at login
};

// The state for `program`, the installed program's absolute path (none when this Tavlin
// runs from a build). An entry that can't be read counts as absent.
LoginItemStatus login_item_status(const std::optional<std::filesystem::path>& program);

// Writes (atomically) or removes the entry. The program's path is quoted as the Desktop
// Entry specification asks, so that no character of it can add an argument or a field
// code. On failure, the system's error text; a path that is not UTF-8, not absolute or
// holds a control character other than tab and line breaks is refused, as no entry can
// name it exactly.
tavlin_base::Status<std::string> set_open_at_login(const std::filesystem::path& program, bool open);

// Where the entry lives; none when neither XDG_CONFIG_HOME nor a home folder is known.
std::optional<std::filesystem::path> autostart_entry_path();

}  // namespace tavlin_platform
