/*
 * Maps the standard UI Events code names of keys to Linux evdev key codes through one constant
 * table, searched by name without regard to ASCII letter case. parse_hotkey uses the match's name
 * and code to build a Hotkey, whose id packs the modifiers above the evdev code, and
 * register_hotkey grabs the X keycode evdev + 8.
 */
#include "platform/x11/key_codes.h"

#include <linux/input-event-codes.h>

#include <array>

namespace tavlin_platform::hotkey {

namespace {

// Searched front to back, so an entry earlier in the list wins over a later one whose name
// compares equal. The key codes come from linux/input-event-codes.h, and the names are what
// key_by_name hands back: the spelling here is the one stored in Hotkey::key and checked by the
// fuzz target. The array's size is deduced from the initializers, so adding a key needs only a new
// entry.
constexpr std::array kKeys = {
    KeyName{"KeyA", KEY_A, "a"},
    KeyName{"KeyB", KEY_B, "b"},
    KeyName{"KeyC", KEY_C, "c"},
    KeyName{"KeyD", KEY_D, "d"},
    KeyName{"KeyE", KEY_E, "e"},
    KeyName{"KeyF", KEY_F, "f"},
    KeyName{"KeyG", KEY_G, "g"},
    KeyName{"KeyH", KEY_H, "h"},
    KeyName{"KeyI", KEY_I, "i"},
    KeyName{"KeyJ", KEY_J, "j"},
    KeyName{"KeyK", KEY_K, "k"},
    KeyName{"KeyL", KEY_L, "l"},
    KeyName{"KeyM", KEY_M, "m"},
    KeyName{"KeyN", KEY_N, "n"},
    KeyName{"KeyO", KEY_O, "o"},
    KeyName{"KeyP", KEY_P, "p"},
    KeyName{"KeyQ", KEY_Q, "q"},
    KeyName{"KeyR", KEY_R, "r"},
    KeyName{"KeyS", KEY_S, "s"},
    KeyName{"KeyT", KEY_T, "t"},
    KeyName{"KeyU", KEY_U, "u"},
    KeyName{"KeyV", KEY_V, "v"},
    KeyName{"KeyW", KEY_W, "w"},
    KeyName{"KeyX", KEY_X, "x"},
    KeyName{"KeyY", KEY_Y, "y"},
    KeyName{"KeyZ", KEY_Z, "z"},
    KeyName{"Digit0", KEY_0, "0"},
    KeyName{"Digit1", KEY_1, "1"},
    KeyName{"Digit2", KEY_2, "2"},
    KeyName{"Digit3", KEY_3, "3"},
    KeyName{"Digit4", KEY_4, "4"},
    KeyName{"Digit5", KEY_5, "5"},
    KeyName{"Digit6", KEY_6, "6"},
    KeyName{"Digit7", KEY_7, "7"},
    KeyName{"Digit8", KEY_8, "8"},
    KeyName{"Digit9", KEY_9, "9"},
    KeyName{"F1", KEY_F1, "F1"},
    KeyName{"F2", KEY_F2, "F2"},
    KeyName{"F3", KEY_F3, "F3"},
    KeyName{"F4", KEY_F4, "F4"},
    KeyName{"F5", KEY_F5, "F5"},
    KeyName{"F6", KEY_F6, "F6"},
    KeyName{"F7", KEY_F7, "F7"},
    KeyName{"F8", KEY_F8, "F8"},
    KeyName{"F9", KEY_F9, "F9"},
    KeyName{"F10", KEY_F10, "F10"},
    KeyName{"F11", KEY_F11, "F11"},
    KeyName{"F12", KEY_F12, "F12"},
    KeyName{"F13", KEY_F13, "F13"},
    KeyName{"F14", KEY_F14, "F14"},
    KeyName{"F15", KEY_F15, "F15"},
    KeyName{"F16", KEY_F16, "F16"},
    KeyName{"F17", KEY_F17, "F17"},
    KeyName{"F18", KEY_F18, "F18"},
    KeyName{"F19", KEY_F19, "F19"},
    KeyName{"F20", KEY_F20, "F20"},
    KeyName{"F21", KEY_F21, "F21"},
    KeyName{"F22", KEY_F22, "F22"},
    KeyName{"F23", KEY_F23, "F23"},
    KeyName{"F24", KEY_F24, "F24"},
    KeyName{"Backquote", KEY_GRAVE, "grave"},
    KeyName{"Backslash", KEY_BACKSLASH, "backslash"},
    KeyName{"BracketLeft", KEY_LEFTBRACE, "bracketleft"},
    KeyName{"BracketRight", KEY_RIGHTBRACE, "bracketright"},
    KeyName{"Comma", KEY_COMMA, "comma"},
    KeyName{"Equal", KEY_EQUAL, "equal"},
    KeyName{"IntlBackslash", KEY_102ND, "less"},
    KeyName{"IntlRo", KEY_RO, ""},
    KeyName{"IntlYen", KEY_YEN, ""},
    KeyName{"Minus", KEY_MINUS, "minus"},
    KeyName{"Period", KEY_DOT, "period"},
    KeyName{"Quote", KEY_APOSTROPHE, "apostrophe"},
    KeyName{"Semicolon", KEY_SEMICOLON, "semicolon"},
    KeyName{"Slash", KEY_SLASH, "slash"},
    KeyName{"Backspace", KEY_BACKSPACE, "BackSpace"},
    KeyName{"CapsLock", KEY_CAPSLOCK, "Caps_Lock"},
    KeyName{"ContextMenu", KEY_COMPOSE, "Menu"},
    KeyName{"Enter", KEY_ENTER, "Return"},
    KeyName{"Space", KEY_SPACE, "space"},
    KeyName{"Tab", KEY_TAB, "Tab"},
    KeyName{"Delete", KEY_DELETE, "Delete"},
    KeyName{"End", KEY_END, "End"},
    KeyName{"Home", KEY_HOME, "Home"},
    KeyName{"Insert", KEY_INSERT, "Insert"},
    KeyName{"PageDown", KEY_PAGEDOWN, "Page_Down"},
    KeyName{"PageUp", KEY_PAGEUP, "Page_Up"},
    KeyName{"ArrowDown", KEY_DOWN, "Down"},
    KeyName{"ArrowLeft", KEY_LEFT, "Left"},
    KeyName{"ArrowRight", KEY_RIGHT, "Right"},
    KeyName{"ArrowUp", KEY_UP, "Up"},
    KeyName{"Escape", KEY_ESC, "Escape"},
    KeyName{"PrintScreen", KEY_SYSRQ, "Print"},
    KeyName{"ScrollLock", KEY_SCROLLLOCK, "Scroll_Lock"},
    KeyName{"Pause", KEY_PAUSE, "Pause"},
    KeyName{"NumLock", KEY_NUMLOCK, "Num_Lock"},
    KeyName{"Numpad0", KEY_KP0, "KP_0"},
    KeyName{"Numpad1", KEY_KP1, "KP_1"},
    KeyName{"Numpad2", KEY_KP2, "KP_2"},
    KeyName{"Numpad3", KEY_KP3, "KP_3"},
    KeyName{"Numpad4", KEY_KP4, "KP_4"},
    KeyName{"Numpad5", KEY_KP5, "KP_5"},
    KeyName{"Numpad6", KEY_KP6, "KP_6"},
    KeyName{"Numpad7", KEY_KP7, "KP_7"},
    KeyName{"Numpad8", KEY_KP8, "KP_8"},
    KeyName{"Numpad9", KEY_KP9, "KP_9"},
    KeyName{"NumpadAdd", KEY_KPPLUS, "KP_Add"},
    KeyName{"NumpadDecimal", KEY_KPDOT, "KP_Decimal"},
    KeyName{"NumpadDivide", KEY_KPSLASH, "KP_Divide"},
    KeyName{"NumpadEnter", KEY_KPENTER, "KP_Enter"},
    KeyName{"NumpadEqual", KEY_KPEQUAL, "KP_Equal"},
    KeyName{"NumpadMultiply", KEY_KPASTERISK, "KP_Multiply"},
    KeyName{"NumpadSubtract", KEY_KPMINUS, "KP_Subtract"},
    KeyName{"AudioVolumeDown", KEY_VOLUMEDOWN, "XF86AudioLowerVolume"},
    KeyName{"AudioVolumeMute", KEY_MUTE, "XF86AudioMute"},
    KeyName{"AudioVolumeUp", KEY_VOLUMEUP, "XF86AudioRaiseVolume"},
    KeyName{"MediaPlayPause", KEY_PLAYPAUSE, "XF86AudioPlay"},
    KeyName{"MediaStop", KEY_STOPCD, "XF86AudioStop"},
    KeyName{"MediaTrackNext", KEY_NEXTSONG, "XF86AudioNext"},
    KeyName{"MediaTrackPrevious", KEY_PREVIOUSSONG, "XF86AudioPrev"},
};

// Folds only A to Z by arithmetic, so the result does not depend on the locale, and bytes outside
// ASCII, UTF-8 sequences included, must match exactly. "Numpad1" and "NUMPAD1" compare equal,
// while "Numpad1" and "Numpad10" fail at once on size, which also keeps the index below in range
// for both.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // 'K' is 0x4B, and 0x4B - 0x41 + 0x61 gives 0x6B, 'k'.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// A linear scan of the whole table that returns a copy carrying the table's spelling, not the
// caller's: "arrowup" yields the name "ArrowUp" with KEY_UP. A name with surrounding white space
// or any other difference finds nothing and gives nullopt, which parse_hotkey reports as an
// unrecognised key.
std::optional<KeyName> key_by_name(std::string_view name) {
  for (const KeyName& k : kKeys)
    if (equal_ignoring_case(k.name, name)) return k;
  return std::nullopt;
}

}  // namespace tavlin_platform::hotkey
