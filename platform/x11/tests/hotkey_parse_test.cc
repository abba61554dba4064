/*
 * Tests the hotkey parser and the key-name table. parse_hotkey turns a text of '+'-joined tokens
 * into a modifier bit set, a key name spelled as the table spells it, and an id, or it returns an
 * error text. key_by_name maps the recorder's key names to evdev codes. The accepted cases show
 * that modifier words and key names match without regard to case, and that aliases fold into one
 * modifier bit. The rejected cases fix the exact error texts, so a change to any message must
 * change them here too.
 */
#include <gtest/gtest.h>

#include "platform/x11/hotkey.h"
#include "platform/x11/key_codes.h"

namespace tavlin_platform::hotkey {
namespace {

// One accepted case: the text, the expected modifier bits (0 for none), and the key name in the
// table's spelling, whatever the case of the input.
struct Parsed {
  std::string_view text;
  uint8_t modifiers;
  std::string_view key;
};

TEST(ParseHotkey, AcceptsModifiersThenOneKey) {
  // 'super' sets the same bit as 'command', so that case yields only Control|Command. 'CmdOrCtrl'
  // and 'commandorcontrol' give Command alone, never Control.
  const Parsed cases[] = {
      {"alt+Space", Alt, "Space"},
      {"alt + Space", Alt, "Space"},  // blanks around tokens of a longer text
      {"ALT+space", Alt, "Space"},
      {"alt+keyk", Alt, "KeyK"},
      {"option+KeyK", Alt, "KeyK"},
      {"ctrl+alt+shift+cmd+Digit1", Control | Alt | Shift | Command, "Digit1"},
      {"control+command+super+ArrowUp", Control | Command, "ArrowUp"},
      {"CmdOrCtrl+Comma", Command, "Comma"},
      {"commandorcontrol+BracketLeft", Command, "BracketLeft"},
      {"shift+F5", Shift, "F5"},
      {"F5", 0, "F5"},
      {"pagedown", 0, "PageDown"},
      {"cmd+Backquote", Command, "Backquote"},
  };
  // ASSERT leaves the test at the first text that fails to parse, since *r holds no value then and
  // only r.error() is left to report.
  for (const auto& c : cases) {
    auto r = parse_hotkey(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    const auto& h = *r;
    EXPECT_EQ(h.modifiers, c.modifiers) << c.text;
    EXPECT_EQ(h.key, c.key) << c.text;
  }
}

// There are three kinds of failure: an empty token from a leading, trailing or doubled '+'; an
// unknown token, quoted exactly as given; and known tokens in the wrong order. A lone token is
// judged as the main key, so 'alt' alone is an unknown key rather than an order error, and
// 'AltLeft' is no key for a hot key.
TEST(ParseHotkey, RejectsWithTheLibraryTexts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"alt+", "Found empty token while parsing hotkey: alt+"},
      {"+KeyK", "Found empty token while parsing hotkey: +KeyK"},
      {"alt++KeyK", "Found empty token while parsing hotkey: alt++KeyK"},
      {"opt+KeyK", "\"opt\" is not a recognised key for a hot key"},
      {"alt", "\"alt\" is not a recognised key for a hot key"},
      {"", "\"\" is not a recognised key for a hot key"},
      // A text of one token is not trimmed.
      {" F5", "\" F5\" is not a recognised key for a hot key"},
      {"alt+shift",
       "invalid hot key \"alt+shift\": modifiers come first, then exactly one main key"},
      {"KeyK+alt", "invalid hot key \"KeyK+alt\": modifiers come first, then exactly one main key"},
      {"alt+KeyK+KeyJ",
       "invalid hot key \"alt+KeyK+KeyJ\": modifiers come first, then exactly one main key"},
      {"alt+AltLeft", "\"AltLeft\" is not a recognised key for a hot key"},
  };
  // The whole message is compared, so these texts must match character for character.
  for (const auto& [text, error] : cases) {
    auto r = parse_hotkey(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), error);
  }
}

TEST(ParseHotkey, IdsTellKeysAndModifiersApart) {
  // The lambda dereferences without a check, so every text passed to it must parse.
  auto id = [](std::string_view t) { return parse_hotkey(t)->id; };
  EXPECT_EQ(id("alt+Space"), id("Alt + space"));
  EXPECT_NE(id("alt+Space"), id("ctrl+Space"));
  EXPECT_NE(id("alt+Space"), id("alt+KeyK"));
}

// The key names the settings recorder writes, and their evdev codes (key positions on a
// US keyboard, numbered as the Linux input layer does).
TEST(KeyNames, MapRecorderNamesToEvdevCodes) {
  // Letters follow keyboard rows, not the alphabet: KeyQ is 16, KeyA 30, KeyZ 44. Digit1 is 2 and
  // Digit0 is 11. F11 and F12 (87, 88) and F13 (183) do not continue from F10's 68.
  const std::pair<std::string_view, int> cases[] = {
      {"KeyA", 30},        {"KeyQ", 16},       {"KeyZ", 44},         {"KeyM", 50},
      {"Digit0", 11},      {"Digit1", 2},      {"Digit9", 10},       {"F1", 59},
      {"F10", 68},         {"F11", 87},        {"F12", 88},          {"F13", 183},
      {"F20", 190},        {"Quote", 40},      {"Comma", 51},        {"Minus", 12},
      {"Period", 52},      {"Slash", 53},      {"Semicolon", 39},    {"Equal", 13},
      {"BracketLeft", 26}, {"Backslash", 43},  {"BracketRight", 27}, {"Backquote", 41},
      {"ArrowUp", 103},    {"ArrowDown", 108}, {"ArrowLeft", 105},   {"ArrowRight", 106},
      {"Home", 102},       {"End", 107},       {"PageUp", 104},      {"PageDown", 109},
      {"Tab", 15},         {"Space", 57},      {"Enter", 28},        {"Delete", 111},
      {"Backspace", 14},   {"Escape", 1},
  };
  // k->name equals the queried name, so a lookup hands back the table's own spelling.
  for (const auto& [name, code] : cases) {
    auto k = key_by_name(name);
    ASSERT_TRUE(k) << name;
    EXPECT_EQ(k->evdev, code) << name;
    EXPECT_EQ(k->name, name);
  }
  // A bare prefix, a number beyond the function keys listed and an extra letter are all refused,
  // so names match whole.
  EXPECT_FALSE(key_by_name("Key"));
  EXPECT_FALSE(key_by_name("F25"));
  EXPECT_FALSE(key_by_name("KeyKK"));
}

}  // namespace
}  // namespace tavlin_platform::hotkey
