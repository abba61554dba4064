// The global hot-key library: hot-key texts parsed into keys, and a manager that grabs them
// on the root window of the X server and reports their presses and releases.
//
// Text syntax: tokens separated by "+", modifiers first, then exactly one key; names compare
// without regard to letter case; around the tokens of a text of two or more tokens white
// space is ignored, a text of one token is taken as it stands. Modifiers: "alt"/"option",
// "ctrl"/"control", "cmd"/"command"/"super" (and "cmdorctrl", "cmdorcontrol",
// "commandorctrl", "commandorcontrol"), all the Super key, and "shift". Keys: the UI Events
// code names of key_codes.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

class QSocketNotifier;

namespace tavlin_platform::x11 {
class Connection;
}

namespace tavlin_platform::hotkey {

enum Modifier : uint8_t { Alt = 1, Control = 2, Command = 4, Shift = 8 };

struct Hotkey {
  uint8_t modifiers = 0;  // Modifier bits
  std::string key;        // the key's code name, as the standard spells it
  int evdev = 0;          // Linux evdev key code
  uint32_t id = 0;        // modifiers and key code together

  bool operator==(const Hotkey&) const = default;
};

// A hot key, or the parse error's text.
tavlin_base::Expected<Hotkey, std::string> parse_hotkey(std::string_view text);

struct HotkeyEvent {
  uint32_t id;
  bool pressed;  // false: released
  std::chrono::steady_clock::time_point at;
};

// What the server's events of one grabbed key mean to the user. The server reports each
// auto-repeat of a held key as a release and a press with the same timestamp (detectable
// auto-repeat stays off for the manager's connection), so a press at the time of the
// release before it is a repeat. Any other press is a new one, also while the key seems
// held: its last release may never have reached us (a window that takes the focus before
// the release, as the panel does under XWayland, can end the grab and take the release).
class KeyState {
 public:
  // A press at server time `time`: whether the user pressed the key (not a repeat).
  bool press(uint32_t time);
  // A release at server time `time`; `next_press` is the time of the press of the same key
  // queued right behind it, if any. Whether the user let go of the key (not a repeat).
  bool release(uint32_t time, std::optional<uint32_t> next_press);
  bool down() const { return down_; }

 private:
  bool down_ = false;
  std::optional<uint32_t> repeat_at_;  // a press at this time repeats the key
};

// Owns a connection to the X server, the passive grabs of its keys on the root window, and
// the handler of their events. A held key is one press and one release: the manager drops
// the server's repeats (see KeyState).
//
// With a Qt application running, events are read on the main thread as they arrive;
// otherwise call dispatch_events() when fd() is readable.
class Manager {
 public:
  using Handler = std::function<void(const HotkeyEvent&)>;

  // Connects to `display` (nullptr: $DISPLAY); the error's text when there is no server.
  static tavlin_base::Expected<std::unique_ptr<Manager>, std::string> create(
      Handler handler, const char* display = nullptr);
  ~Manager();  // ends every grab
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Grabs the key with every combination of the lock modifiers (Caps, Num and Scroll Lock).
  // Fails with "Unknown scancode for {}" (no such key on this server, with the key's name)
  // or "another program already uses this key" (another client holds it).
  tavlin_base::Status<std::string> register_hotkey(const Hotkey& hotkey);
  void unregister_hotkey(const Hotkey& hotkey);

  int fd() const;
  // Reads every event that has arrived and calls the handler for the grabbed keys.
  void dispatch_events();

 private:
  struct Grab {
    Hotkey hotkey;
    uint8_t keycode;
    uint16_t mask;
    KeyState state;
  };

  Manager(std::unique_ptr<x11::Connection> conn, Handler handler);
  void read_modifier_mapping();
  void ungrab(const Grab& grab);
  // Every combination of the lock modifiers this keymap has, none included.
  std::vector<uint16_t> lock_combinations() const;

  std::unique_ptr<x11::Connection> conn_;
  Handler handler_;
  std::vector<Grab> grabs_;
  uint16_t alt_mask_ = 0, super_mask_ = 0, num_lock_mask_ = 0, scroll_lock_mask_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavlin_platform::hotkey
