#include "platform/x11/key_codes.h"

#include <linux/input-event-codes.h>

#include <array>

namespace tavlin_platform::hotkey {

namespace {

constexpr std::array kKeys = {
    KeyName{"KeyA", KEY_A},
    KeyName{"KeyB", KEY_B},
    KeyName{"KeyC", KEY_C},
    KeyName{"KeyD", KEY_D},
    KeyName{"KeyE", KEY_E},
    KeyName{"KeyF", KEY_F},
    KeyName{"KeyG", KEY_G},
    KeyName{"KeyH", KEY_H},
    KeyName{"KeyI", KEY_I},
    KeyName{"KeyJ", KEY_J},
    KeyName{"KeyK", KEY_K},
    KeyName{"KeyL", KEY_L},
    KeyName{"KeyM", KEY_M},
    KeyName{"KeyN", KEY_N},
    KeyName{"KeyO", KEY_O},
    KeyName{"KeyP", KEY_P},
    KeyName{"KeyQ", KEY_Q},
    KeyName{"KeyR", KEY_R},
    KeyName{"KeyS", KEY_S},
    KeyName{"KeyT", KEY_T},
    KeyName{"KeyU", KEY_U},
    KeyName{"KeyV", KEY_V},
    KeyName{"KeyW", KEY_W},
    KeyName{"KeyX", KEY_X},
    KeyName{"KeyY", KEY_Y},
    KeyName{"KeyZ", KEY_Z},
    KeyName{"Digit0", KEY_0},
    KeyName{"Digit1", KEY_1},
    KeyName{"Digit2", KEY_2},
    KeyName{"Digit3", KEY_3},
    KeyName{"Digit4", KEY_4},
    KeyName{"Digit5", KEY_5},
    KeyName{"Digit6", KEY_6},
    KeyName{"Digit7", KEY_7},
    KeyName{"Digit8", KEY_8},
    KeyName{"Digit9", KEY_9},
    KeyName{"F1", KEY_F1},
    KeyName{"F2", KEY_F2},
    KeyName{"F3", KEY_F3},
    KeyName{"F4", KEY_F4},
    KeyName{"F5", KEY_F5},
    KeyName{"F6", KEY_F6},
    KeyName{"F7", KEY_F7},
    KeyName{"F8", KEY_F8},
    KeyName{"F9", KEY_F9},
    KeyName{"F10", KEY_F10},
    KeyName{"F11", KEY_F11},
    KeyName{"F12", KEY_F12},
    KeyName{"F13", KEY_F13},
    KeyName{"F14", KEY_F14},
    KeyName{"F15", KEY_F15},
    KeyName{"F16", KEY_F16},
    KeyName{"F17", KEY_F17},
    KeyName{"F18", KEY_F18},
    KeyName{"F19", KEY_F19},
    KeyName{"F20", KEY_F20},
    KeyName{"F21", KEY_F21},
    KeyName{"F22", KEY_F22},
    KeyName{"F23", KEY_F23},
    KeyName{"F24", KEY_F24},
    KeyName{"Backquote", KEY_GRAVE},
    KeyName{"Backslash", KEY_BACKSLASH},
    KeyName{"BracketLeft", KEY_LEFTBRACE},
    KeyName{"BracketRight", KEY_RIGHTBRACE},
    KeyName{"Comma", KEY_COMMA},
    KeyName{"Equal", KEY_EQUAL},
    KeyName{"IntlBackslash", KEY_102ND},
    KeyName{"IntlRo", KEY_RO},
    KeyName{"IntlYen", KEY_YEN},
    KeyName{"Minus", KEY_MINUS},
    KeyName{"Period", KEY_DOT},
    KeyName{"Quote", KEY_APOSTROPHE},
    KeyName{"Semicolon", KEY_SEMICOLON},
    KeyName{"Slash", KEY_SLASH},
    KeyName{"Backspace", KEY_BACKSPACE},
    KeyName{"CapsLock", KEY_CAPSLOCK},
    KeyName{"ContextMenu", KEY_COMPOSE},
    KeyName{"Enter", KEY_ENTER},
    KeyName{"Space", KEY_SPACE},
    KeyName{"Tab", KEY_TAB},
    KeyName{"Delete", KEY_DELETE},
    KeyName{"End", KEY_END},
    KeyName{"Home", KEY_HOME},
    KeyName{"Insert", KEY_INSERT},
    KeyName{"PageDown", KEY_PAGEDOWN},
    KeyName{"PageUp", KEY_PAGEUP},
    KeyName{"ArrowDown", KEY_DOWN},
    KeyName{"ArrowLeft", KEY_LEFT},
    KeyName{"ArrowRight", KEY_RIGHT},
    KeyName{"ArrowUp", KEY_UP},
    KeyName{"Escape", KEY_ESC},
    KeyName{"PrintScreen", KEY_SYSRQ},
    KeyName{"ScrollLock", KEY_SCROLLLOCK},
    KeyName{"Pause", KEY_PAUSE},
    KeyName{"NumLock", KEY_NUMLOCK},
    KeyName{"Numpad0", KEY_KP0},
    KeyName{"Numpad1", KEY_KP1},
    KeyName{"Numpad2", KEY_KP2},
    KeyName{"Numpad3", KEY_KP3},
    KeyName{"Numpad4", KEY_KP4},
    KeyName{"Numpad5", KEY_KP5},
    KeyName{"Numpad6", KEY_KP6},
    KeyName{"Numpad7", KEY_KP7},
    KeyName{"Numpad8", KEY_KP8},
    KeyName{"Numpad9", KEY_KP9},
    KeyName{"NumpadAdd", KEY_KPPLUS},
    KeyName{"NumpadDecimal", KEY_KPDOT},
    KeyName{"NumpadDivide", KEY_KPSLASH},
    KeyName{"NumpadEnter", KEY_KPENTER},
    KeyName{"NumpadEqual", KEY_KPEQUAL},
    KeyName{"NumpadMultiply", KEY_KPASTERISK},
    KeyName{"NumpadSubtract", KEY_KPMINUS},
    KeyName{"AudioVolumeDown", KEY_VOLUMEDOWN},
    KeyName{"AudioVolumeMute", KEY_MUTE},
    KeyName{"AudioVolumeUp", KEY_VOLUMEUP},
    KeyName{"MediaPlayPause", KEY_PLAYPAUSE},
    KeyName{"MediaStop", KEY_STOPCD},
    KeyName{"MediaTrackNext", KEY_NEXTSONG},
    KeyName{"MediaTrackPrevious", KEY_PREVIOUSSONG},
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<KeyName> key_by_name(std::string_view name) {
  for (const KeyName& k : kKeys)
    if (equal_ignoring_case(k.name, name)) return k;
  return std::nullopt;
}

}  // namespace tavlin_platform::hotkey
