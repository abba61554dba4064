/*
 * Table tests of hotkey_label and keystroke_label. The first covers modifier synonyms, blanks
 * around tokens, empty pieces and the Key/Digit/Arrow prefixes. The second covers the panel's
 * key-table forms, where cmd shows as Ctrl and arrow keys as arrow glyphs.
 */
#include "app/hotkeys/hotkey_label.h"

#include <gtest/gtest.h>

namespace tavlin::hotkeys {
namespace {

TEST(HotkeyLabel, Table) {
  // Modifier names match in any case ("ALT") and through synonyms ("Option", "Command",
  // "Control"), while "opt" is kept as written. Modifier order is kept, not sorted.
  const std::pair<const char*, const char*> cases[] = {
      {"alt+Space", "Alt+Space"},
      {"cmd+shift+KeyK", "Super+Shift+K"},
      {"shift+cmd+KeyK", "Shift+Super+K"},
      {"ctrl+alt+Digit1", "Ctrl+Alt+1"},
      {"ctrl+ArrowUp", "Ctrl+Up"},
      {"alt+F5", "Alt+F5"},
      {"alt + Space", "Alt+Space"},
      {"alt+keyk", "Alt+keyk"},  // prefixes are removed in their exact case only
      {"ALT+KeyK", "Alt+K"},
      {"Option+Command+Control+super", "Alt+Super+Ctrl+Super"},
      {"opt+KeyK", "opt+K"},
      {"F5", "F5"},
      {"alt", "Alt"},
      {"alt+", "Alt"},  // an empty piece adds nothing, not even its "+"
      {"+alt", "Alt"},
      {"alt++Space", "Alt+Space"},
      {" + ", ""},
      {"", ""},
      {"+", ""},
      {"NumpadKeyA", "NumpadKeyA"},
      {"KeyDigit1", "Digit1"},  // one prefix at most
  };
  // The streamed text names the failing input.
  for (auto [text, label] : cases) EXPECT_EQ(hotkey_label(text), label) << text;
}

TEST(KeystrokeLabel, NamesThePanelKeysAsALinuxKeyboardDoes) {
  // "cmd--" and "cmd-," show that the key after the last "-" may itself be "-" or punctuation.
  // Single letters are upper-cased, as in "cmd-f".
  const std::pair<const char*, const char*> cases[] = {
      {"cmd-enter", "Ctrl+Enter"},
      {"cmd-shift-enter", "Ctrl+Shift+Enter"},
      {"cmd-shift-backspace", "Ctrl+Shift+Backspace"},
      {"ctrl-shift-tab", "Ctrl+Shift+Tab"},
      {"cmd-alt-up", "Ctrl+Alt+\u2191"},
      {"cmd-,", "Ctrl+,"},
      {"cmd-shift-]", "Ctrl+Shift+]"},
      {"cmd--", "Ctrl+-"},
      {"cmd-1", "Ctrl+1"},
      {"cmd-f", "Ctrl+F"},
      {"cmd-pagedown", "Ctrl+PageDown"},
      {"super-space", "Super+Space"},
      {"enter", "Enter"},
      {"escape", "Esc"},
      {"delete", "Delete"},
      {"tab", "Tab"},
      {"up", "\u2191"},
      {"down", "\u2193"},
      {"left", "\u2190"},
      {"right", "\u2192"},
      {"f5", "F5"},
      {"not a key", "not a key"},  // not a keystroke: shown as it is
  };
  for (auto [keystroke, label] : cases) EXPECT_EQ(keystroke_label(keystroke), label) << keystroke;
}

}  // namespace
}  // namespace tavlin::hotkeys
