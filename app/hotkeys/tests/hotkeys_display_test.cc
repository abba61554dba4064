// Runs on Xvfb with openbox (platform/x11/tests/on_xvfb.sh).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "app/hotkeys/hotkeys.h"
#include "platform/x11/connection.h"
#include "testing/error_of.h"

namespace tavlin::hotkeys {
namespace {

using tavlin_testing::error_of;

using namespace std::chrono_literals;

// Each test gets a fresh Hotkeys whose handler captures this and appends each press's instant to
// presses.
class RegisterHotkeyTest : public ::testing::Test {
 protected:
  Hotkeys hotkeys{[this](Instant at) { presses.push_back(at); }};
  std::vector<Instant> presses;

  // Reads hot-key events until `n` presses arrived (bounded).
  bool wait_for_presses(size_t n) {
    // Events are polled here, not taken from an event loop. The 10-second bound keeps a lost press
    // from hanging the test, and the false result lets the ASSERT report it.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      // With no registration there is nothing to dispatch, and the loop just waits out the
      // deadline.
      if (hotkeys.current) hotkeys.current->manager->dispatch_events();
      if (presses.size() >= n) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Whether another client could grab the key now, that is, we do not hold it.
  static bool free_for_others(uint16_t mods, uint8_t evdev) {
    // A second X connection acts as another client; the server refuses its grab while this process
    // holds the same key and modifiers.
    auto other = tavlin_platform::x11::Connection::open();
    // X keycodes are the evdev codes plus 8, hence evdev + 8.
    auto cookie = xcb_grab_key_checked(other->get(), 0, other->root(), mods, evdev + 8,
                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* e = xcb_request_check(other->get(), cookie);
    // Only the pointer's nullness is used after the free; the error is never read.
    std::free(e);
    return e == nullptr;
  }
};

TEST_F(RegisterHotkeyTest, TheDefaultKeyTogglesOnEachPress) {
  ASSERT_EQ(error_of(register_hotkey(hotkeys, "alt+Space")), std::nullopt);
  const Instant before = std::chrono::steady_clock::now();
  ASSERT_EQ(std::system("xdotool key alt+space"), 0);
  ASSERT_TRUE(wait_for_presses(1));
  // The instant comes from the press, so it cannot be earlier than just before xdotool ran.
  EXPECT_GE(presses[0], before);
  ASSERT_EQ(std::system("xdotool key alt+space"), 0);
  ASSERT_TRUE(wait_for_presses(2));
}

TEST_F(RegisterHotkeyTest, BlanksAroundTokensRegisterTheSameKey) {
  ASSERT_EQ(error_of(register_hotkey(hotkeys, "alt + Space")), std::nullopt);
  ASSERT_EQ(std::system("xdotool key alt+space"), 0);
  EXPECT_TRUE(wait_for_presses(1));
}

TEST_F(RegisterHotkeyTest, AFailedRegistrationLeavesNoKeyRegistered) {
  ASSERT_EQ(error_of(register_hotkey(hotkeys, "alt+KeyK")), std::nullopt);
  // The tests pair XCB_MOD_MASK_1 with alt and 37 with KeyK, so while alt+KeyK is registered
  // another client's grab of it must fail.
  EXPECT_FALSE(free_for_others(XCB_MOD_MASK_1, 37));

  // "opt" fails to parse, yet the earlier alt+KeyK grab is gone as well, because register_hotkey
  // drops it first.
  EXPECT_TRUE(error_of(register_hotkey(hotkeys, "opt+KeyK")));
  EXPECT_FALSE(hotkeys.current);
  EXPECT_TRUE(free_for_others(XCB_MOD_MASK_1, 37));
}

TEST_F(RegisterHotkeyTest, AKeyHeldByAnotherProgramIsRefused) {
  auto other = tavlin_platform::x11::Connection::open();
  auto cookie =
      xcb_grab_key_checked(other->get(), 0, other->root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                           34 + 8, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  // The other client holds ctrl+alt on this key before register_hotkey tries it.
  ASSERT_EQ(xcb_request_check(other->get(), cookie), nullptr);

  // The manager's error text arrives wrapped in the "can't register {text}:" prefix.
  EXPECT_EQ(error_of(register_hotkey(hotkeys, "ctrl+alt+KeyG")),
            std::optional<std::string>(
                "can't register ctrl+alt+KeyG: another program already uses this key"));
  EXPECT_FALSE(hotkeys.current);
}

TEST_F(RegisterHotkeyTest, RegisteringAgainReplacesTheKey) {
  ASSERT_EQ(error_of(register_hotkey(hotkeys, "alt+KeyK")), std::nullopt);
  // Registering the same text again must not clash with its own earlier grab, since that grab is
  // released first.
  ASSERT_EQ(error_of(register_hotkey(hotkeys, "alt+KeyK")), std::nullopt);  // the same text again
  ASSERT_EQ(error_of(register_hotkey(hotkeys, "ctrl+shift+F5")), std::nullopt);
  // The replaced alt+KeyK grab was released, and the new key still delivers presses.
  EXPECT_TRUE(free_for_others(XCB_MOD_MASK_1, 37));
  ASSERT_EQ(std::system("xdotool key ctrl+shift+F5"), 0);
  EXPECT_TRUE(wait_for_presses(1));
}

}  // namespace
}  // namespace tavlin::hotkeys
