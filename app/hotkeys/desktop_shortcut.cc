#include "app/hotkeys/desktop_shortcut.h"

#include <unistd.h>

#include <cctype>
#include <system_error>
#include <utility>

#include "platform/x11/hotkey.h"

namespace tavlin::hotkeys {

namespace {

namespace fs = std::filesystem;
namespace hk = tavlin_platform::hotkey;

// The keysym a US layout gives the key at each position the hot key can name, for the keys
// whose code name is not simply a letter, a digit or a function key.
constexpr std::pair<std::string_view, std::string_view> kKeysyms[] = {
    {"Backquote", "grave"},
    {"Backslash", "backslash"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"Comma", "comma"},
    {"Equal", "equal"},
    {"IntlBackslash", "less"},
    {"Minus", "minus"},
    {"Period", "period"},
    {"Quote", "apostrophe"},
    {"Semicolon", "semicolon"},
    {"Slash", "slash"},
    {"Backspace", "BackSpace"},
    {"CapsLock", "Caps_Lock"},
    {"ContextMenu", "Menu"},
    {"Enter", "Return"},
    {"Space", "space"},
    {"Tab", "Tab"},
    {"Delete", "Delete"},
    {"End", "End"},
    {"Home", "Home"},
    {"Insert", "Insert"},
    {"PageDown", "Page_Down"},
    {"PageUp", "Page_Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"ArrowUp", "Up"},
    {"Escape", "Escape"},
    {"PrintScreen", "Print"},
    {"ScrollLock", "Scroll_Lock"},
    {"Pause", "Pause"},
    {"NumLock", "Num_Lock"},
    {"Numpad0", "KP_0"},
    {"Numpad1", "KP_1"},
    {"Numpad2", "KP_2"},
    {"Numpad3", "KP_3"},
    {"Numpad4", "KP_4"},
    {"Numpad5", "KP_5"},
    {"Numpad6", "KP_6"},
    {"Numpad7", "KP_7"},
    {"Numpad8", "KP_8"},
    {"Numpad9", "KP_9"},
    {"NumpadAdd", "KP_Add"},
    {"NumpadDecimal", "KP_Decimal"},
    {"NumpadDivide", "KP_Divide"},
    {"NumpadEnter", "KP_Enter"},
    {"NumpadEqual", "KP_Equal"},
    {"NumpadMultiply", "KP_Multiply"},
    {"NumpadSubtract", "KP_Subtract"},
    {"AudioVolumeDown", "XF86AudioLowerVolume"},
    {"AudioVolumeMute", "XF86AudioMute"},
    {"AudioVolumeUp", "XF86AudioRaiseVolume"},
    {"MediaPlayPause", "XF86AudioPlay"},
    {"MediaStop", "XF86AudioStop"},
    {"MediaTrackNext", "XF86AudioNext"},
    {"MediaTrackPrevious", "XF86AudioPrev"},
};

std::optional<std::string> keysym_of(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key"))
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(code[3]))));
  if (code.size() == 6 && code.starts_with("Digit")) return std::string(1, code[5]);
  if (code.size() >= 2 && code[0] == 'F' && std::isdigit(static_cast<unsigned char>(code[1])))
    return std::string(code);
  for (auto [name, keysym] : kKeysyms)
    if (name == code) return std::string(keysym);
  return std::nullopt;  // IntlRo, IntlYen: no keysym of their own on a US layout
}

// Characters that neither a shell nor the desktops' command parsers treat specially.
bool plain(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' ||
         c == '-' || c == '+' || c == ',' || c == ':' || c == '@' || c == '=';
}

std::string shell_quoted(const std::string& word) {
  bool needs = word.empty();
  for (char c : word) needs = needs || !plain(c);
  if (!needs) return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool executable(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> portal_trigger(std::string_view hotkey) {
  auto parsed = hk::parse_hotkey(hotkey);
  if (!parsed) return std::nullopt;
  auto keysym = keysym_of(parsed->key);
  if (!keysym) return std::nullopt;
  std::string trigger;
  if (parsed->modifiers & hk::Control) trigger += "CTRL+";
  if (parsed->modifiers & hk::Alt) trigger += "ALT+";
  if (parsed->modifiers & hk::Shift) trigger += "SHIFT+";
  if (parsed->modifiers & hk::Command) trigger += "LOGO+";
  return trigger + *keysym;
}

std::string toggle_command(const fs::path& program, std::string_view path_env) {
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

fs::path running_program() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "Tavlin";
  const fs::path beside = self.parent_path() / "Tavlin";
  return executable(beside) ? beside : self;
}

}  // namespace tavlin::hotkeys
