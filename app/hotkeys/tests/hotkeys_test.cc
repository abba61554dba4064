/*
 * Covers what runs without an X server. on_hotkey_event passes presses on and ignores releases.
 * register_hotkey's parse failures return before any manager is created.
 */
#include "app/hotkeys/hotkeys.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/error_of.h"

namespace tavlin::hotkeys {
namespace {

using tavlin_testing::error_of;

TEST(OnHotkeyEvent, OnlyPressesReachTheHandlerWithTheirInstant) {
  std::vector<Instant> presses;
  PressHandler on_press = [&](Instant at) { presses.push_back(at); };
  const Instant t0 = std::chrono::steady_clock::now();
  const Instant t1 = t0 + std::chrono::milliseconds(5);
  // The braces fill a key id, the pressed flag and the instant. The release at t1 adds nothing,
  // and the press of key 7 is recorded like that of key 1.
  on_hotkey_event(on_press, {1, true, t0});
  on_hotkey_event(on_press, {1, false, t1});
  on_hotkey_event(on_press, {7, true, t1});  // any registered key toggles
  EXPECT_EQ(presses, (std::vector<Instant>{t0, t1}));
}

// Parse failures come back unchanged and need no display.
TEST(RegisterHotkey, ParseErrorsAreReturnedAsTheParserWordsThem) {
  // The handler is never called: every case fails at parsing.
  Hotkeys hotkeys{[](Instant) {}};
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"alt+", "Found empty token while parsing hotkey: alt+"},
      {"opt+KeyK", "\"opt\" is not a recognised key for a hot key"},
      {"", "\"\" is not a recognised key for a hot key"},
      {"KeyK+alt", "invalid hot key \"KeyK+alt\": modifiers come first, then exactly one main key"},
  };
  for (const auto& [text, error] : cases) {
    // The same error text is expected, and a parse failure also leaves current empty.
    EXPECT_EQ(error_of(register_hotkey(hotkeys, text)), std::optional<std::string>(error)) << text;
    EXPECT_FALSE(hotkeys.current);
  }
}

}  // namespace
}  // namespace tavlin::hotkeys
