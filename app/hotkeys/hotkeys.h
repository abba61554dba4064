// The global hot key: the app-wide `Hotkeys` singleton, the registration of a hot-key text
// with the X server, and the handler that turns a press into the app's toggle request.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/x11/hotkey.h"

namespace tavlin::hotkeys {

using Instant = std::chrono::steady_clock::time_point;
// Called on the main thread with the instant of each press. The app queues
// PanelCommand::Toggle carrying it; it must not block.
using PressHandler = std::function<void(Instant)>;

// What a successful registration leaves behind. Dropping it ends the grab.
struct HotkeyRegistration {
  std::unique_ptr<tavlin_platform::hotkey::Manager> manager;
  tavlin_platform::hotkey::Hotkey hotkey;

  HotkeyRegistration(std::unique_ptr<tavlin_platform::hotkey::Manager> m,
                     tavlin_platform::hotkey::Hotkey h)
      : manager(std::move(m)), hotkey(std::move(h)) {}
  HotkeyRegistration(HotkeyRegistration&&) = default;
  HotkeyRegistration& operator=(HotkeyRegistration&&) = default;
  ~HotkeyRegistration();
};

// App-wide singleton, set once at launch: set_global(Hotkeys{on_press}).
struct Hotkeys {
  PressHandler on_press;
  // Empty at launch, while the recorder runs, and after a failed registration.
  std::optional<HotkeyRegistration> current = std::nullopt;
};

// Registers `text` in place of the current hot key. On failure, the text to show
// unchanged: a parse error as the parser words it, or "can't register {text}: {why}".
// After a failure no hot key is registered, not even the one registered before.
tavlin_base::Status<std::string> register_hotkey(Hotkeys& hotkeys, std::string_view text);

// Ends the current registration, if any; the recorder calls it while it records.
void unregister_hotkey(Hotkeys& hotkeys);

// The handler of every hot-key event: a press calls `on_press` with the press's instant,
// a release does nothing. Which hot key it was does not matter.
void on_hotkey_event(const PressHandler& on_press,
                     const tavlin_platform::hotkey::HotkeyEvent& event);

}  // namespace tavlin::hotkeys
