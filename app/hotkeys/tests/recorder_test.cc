/*
 * Checks record_keystroke_text against keystrokes parsed from the toolkit's text form. It also
 * checks that every accepted text parses as a hot key and labels as shown, and that lone modifier
 * keys pass through even with a modifier held. Finally it covers recorder_key_name's table and the
 * names it rejects.
 */
#include "app/hotkeys/recorder.h"

#include <gtest/gtest.h>

#include "app/hotkeys/hotkey_label.h"
#include "platform/x11/hotkey.h"

namespace tavlin::hotkeys {
namespace {

using R = RecordedKeystroke;

TEST(Recorder, KeystrokesBecomeHotKeyTexts) {
  // The toolkit's text form: "ctrl" is Control, "super" the platform (Super) key.
  const struct {
    // In the expected texts "super" becomes cmd, always after shift, and "fn" contributes nothing.
    const char* keystroke;
    R::Kind kind;
    const char* text;
  } cases[] = {
      {"super-shift-k", R::Accept, "shift+cmd+KeyK"},
      {"ctrl-alt-space", R::Accept, "ctrl+alt+Space"},
      {"alt-1", R::Accept, "alt+Digit1"},
      {"super-,", R::Accept, "cmd+Comma"},
      {"super-up", R::Accept, "cmd+ArrowUp"},
      {"ctrl-alt-shift-super-fn-'", R::Accept, "ctrl+alt+shift+cmd+Quote"},
      {"ctrl-enter", R::Accept, "ctrl+Enter"},
      {"alt-pagedown", R::Accept, "alt+PageDown"},
      {"ctrl-`", R::Accept, "ctrl+Backquote"},
      {"f5", R::Accept, "F5"},
      {"shift-f5", R::Accept, "shift+F5"},
      {"f20", R::Accept, "F20"},
      {"f21", R::Swallow, ""},
      {"shift-f21", R::Swallow, ""},
      {"k", R::Swallow, ""},
      {"shift-k", R::Swallow, ""},
      {"tab", R::Swallow, ""},
      {"enter", R::Swallow, ""},
      {"ctrl-insert", R::Swallow, ""},
      {"ctrl-menu", R::Swallow, ""},
      {"escape", R::Cancel, ""},
      {"shift-escape", R::Swallow, ""},
      {"super-escape", R::Swallow, ""},
  };
  for (const auto& c : cases) {
    // A keystroke that fails to parse stops the test at that case.
    auto k = ui::Keystroke::parse(c.keystroke);
    ASSERT_TRUE(k) << c.keystroke;
    R got = record_keystroke_text(*k);
    EXPECT_EQ(got.kind, c.kind) << c.keystroke;
    EXPECT_EQ(got.text, c.text) << c.keystroke;
    // Whatever the recorder makes, the hot-key parser reads.
    if (got.kind == R::Accept) {
      // This is a round trip: a recorded text the hot-key parser refused could never be
      // registered.
      EXPECT_TRUE(tavlin_platform::hotkey::parse_hotkey(got.text)) << got.text;
    }
  }
  // The label keeps the recorder's order, so Shift comes before Super.
  EXPECT_EQ(hotkey_label(record_keystroke_text(*ui::Keystroke::parse("super-shift-k")).text),
            "Shift+Super+K");
}

TEST(Recorder, LoneModifiersPassThrough) {
  for (const char* key : {"shift", "platform", "function", "alt", "control"}) {
    ui::Keystroke k;
    k.key = key;
    // Platform is set so that a held modifier is shown not to turn a modifier key into a hot key.
    k.modifiers.platform = true;
    EXPECT_EQ(record_keystroke_text(k).kind, R::PassThrough) << key;
  }
}

TEST(Recorder, KeyNames) {
  const std::pair<const char*, const char*> named[] = {
      {"a", "KeyA"},         {"Z", "KeyZ"},
      {"0", "Digit0"},       {"f1", "F1"},
      {"f05", "F5"},         {"f020", "F20"},
      {"/", "Slash"},        {";", "Semicolon"},
      {"=", "Equal"},        {"[", "BracketLeft"},
      {"\\", "Backslash"},   {"]", "BracketRight"},
      {"-", "Minus"},        {".", "Period"},
      {"home", "Home"},      {"end", "End"},
      {"left", "ArrowLeft"}, {"right", "ArrowRight"},
      {"down", "ArrowDown"}, {"pageup", "PageUp"},
      {"delete", "Delete"},  {"backspace", "Backspace"}};
  for (auto [key, name] : named) EXPECT_EQ(recorder_key_name(key), name) << key;
  for (const char* key :
       {"f0", "f21", "f256", "f99999999999", "fx", "escape", "\u00e6", "insert", "menu", "ab", ""})
    EXPECT_EQ(recorder_key_name(key), std::nullopt) << key;
}

}  // namespace
}  // namespace tavlin::hotkeys
