// How the global hot key reaches Tavlin, and whether it works from anywhere. In an X11
// session it is the X server's grab of the `hotkey` setting; in a Wayland session that grab
// sees keys only while an X11 window has the focus, so there the key is the desktop's own
// global shortcut, bound through its portal, or, where the desktop offers none, a shortcut
// the user adds in the desktop's keyboard settings to run `Tavlin --toggle`.
//
// A key that does not open the panel from anywhere is never shown as if it did: the status
// menu, the hint line and the Settings page's Hotkey row read this. Kept apart from the
// registration itself, so that they need no X client and no session bus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/app.h"

namespace tavlin::hotkeys {

enum class HotkeyReach : uint8_t {
  Grab,     // an X11 session: the X server's grab of the setting
  Asking,   // a Wayland session: the desktop's portal has not answered yet
  Portal,   // a Wayland session: the desktop's global shortcut
  Command,  // a Wayland session without one: the desktop's keyboard settings run a command
};

// Why a Wayland session has no global shortcut from the desktop.
enum class NoShortcut : uint8_t {
  Offered,  // the desktop offers none (no portal, or one without global shortcuts)
  Refused,  // the desktop did not set it up
  Closed,   // the desktop ended it
  Gone,     // the desktop's portal left the session
  // The desktop's portal has not answered in time: the texts are those without one, and
  // its binding is taken should it still come.
  Unanswered,
};

// App-wide; absent until launch has tried to register the key, which reads as an X11 grab
// that is not registered.
struct HotkeyState {
  HotkeyReach reach = HotkeyReach::Grab;
  bool registered = false;  // Grab: the key is grabbed
  // Portal: the key as the desktop names it ("Ctrl+Alt+J"); empty when it set none.
  std::string trigger = {};
  // Portal: the desktop's own dialog can change the key.
  bool configurable = false;
  // Portal: the desktop's dialog did not open when asked; the recorder serves instead.
  bool dialog_failed = false;
  NoShortcut why = NoShortcut::Offered;  // Command
  // Command: what the desktop's keyboard settings should run ("Tavlin --toggle").
  std::string toggle_command = {};

  bool operator==(const HotkeyState&) const = default;
};

// The state, or an unregistered grab while none is set.
HotkeyState hotkey_state(ui::App& app);
// Sets the state, telling its observers only when it changes.
void set_hotkey_state(ui::App& app, HotkeyState state);

// Whether some key shows and hides the panel from any program: a grab that registered, or
// the desktop's shortcut with a key.
bool hotkey_registered(ui::App& app);
// False while the desktop's answer is awaited.
bool hotkey_settled(ui::App& app);
// The outcome of the grab's registration (at launch, and on the Settings page after a
// recording or "Reset"). Nothing changes while the desktop's shortcut is what counts.
void set_hotkey_registered(ui::App& app, bool registered);

// The label of the key that opens the panel from anywhere: `hotkey` (the setting) while its
// grab is registered, the desktop's name for its shortcut's key; empty when there is none.
std::string registered_hotkey_label(ui::App& app, std::string_view hotkey);

}  // namespace tavlin::hotkeys
