#include "app/hotkeys/desktop_shortcut.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "app/launch/launch_args.h"
#include "platform/x11/hotkey.h"
#include "platform/x11/key_codes.h"

namespace tavlin::hotkeys {

namespace {

namespace fs = std::filesystem;
namespace hk = tavlin_platform::hotkey;

// Characters that neither a shell nor the desktops' command parsers treat specially: ASCII
// only, whatever the locale says of other bytes. Not the comma, which separates commands in
// sway's configuration.
bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '.' || c == '_' || c == '-' || c == '+' || c == ':' || c == '@' || c == '=';
}

std::string shell_quoted(const std::string& word) {
  bool needs = word.empty();
  for (char c : word) needs = needs || !plain(c);
  if (!needs) return word;
  // An apostrophe ends the quotes and comes double-quoted: sway's configuration reads a
  // backslash as an escape, so the usual '\'' would reach the shell as ''' there.
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return out + "'";
}

bool executable(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// The data folder as the desktop must name it: from its own working folder, an empty or
// relative TAVLIN_DATA_DIR would name another.
fs::path absolute_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = folder.empty() ? fs::current_path(ec) : fs::absolute(folder, ec);
  return ec ? folder : absolute;
}

// The program's word and "--toggle".
std::string program_command(const fs::path& program, std::string_view path_env) {
  const fs::path name = program.filename();
  // The desktop runs the command from a folder of its own: relative entries find nothing
  // there that they find here.
  for (size_t start = 0; start <= path_env.size();) {
    size_t colon = path_env.find(':', start);
    if (colon == std::string_view::npos) colon = path_env.size();
    const std::string_view folder = path_env.substr(start, colon - start);
    start = colon + 1;
    if (folder.empty() || folder[0] != '/') continue;
    const fs::path found = fs::path(folder) / name;
    if (!executable(found)) continue;
    std::error_code ec;
    if (fs::equivalent(found, program, ec)) return shell_quoted(name.string()) + " --toggle";
    break;  // another Tavlin comes first on PATH
  }
  return shell_quoted(program.string()) + " --toggle";
}

}  // namespace

std::optional<std::string> portal_trigger(std::string_view hotkey) {
  auto parsed = hk::parse_hotkey(hotkey);
  if (!parsed) return std::nullopt;
  auto key = hk::key_by_name(parsed->key);
  if (!key || key->keysym.empty()) return std::nullopt;
  std::string trigger;
  if (parsed->modifiers & hk::Control) trigger += "CTRL+";
  if (parsed->modifiers & hk::Alt) trigger += "ALT+";
  if (parsed->modifiers & hk::Shift) trigger += "SHIFT+";
  if (parsed->modifiers & hk::Command) trigger += "LOGO+";
  return trigger + std::string(key->keysym);
}

std::string toggle_command(const fs::path& program, std::string_view path_env,
                           const std::optional<fs::path>& data_folder) {
  std::string command = program_command(program, path_env);
  if (!data_folder) return command;
  return std::string("env ") + kDataFolderVariable + "=" +
         shell_quoted(absolute_folder(*data_folder).string()) + " " + command;
}

fs::path running_program() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "Tavlin";
  const fs::path beside = self.parent_path() / "Tavlin";
  return executable(beside) ? beside : self;
}

}  // namespace tavlin::hotkeys
