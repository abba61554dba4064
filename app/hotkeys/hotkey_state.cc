/*
 * Reads and writes the app-wide HotkeyState global, and derives from it whether some key opens the
 * panel from anywhere and which label to show. Every query goes through hotkey_state, so an absent
 * global reads as an unregistered grab. Every write goes through set_hotkey_state, which skips an
 * equal state so that observers hear only of real changes.
 */
#include "app/hotkeys/hotkey_state.h"

#include "app/hotkeys/hotkey_label.h"

namespace tavlin::hotkeys {

HotkeyState hotkey_state(ui::App& app) {
  const auto* state = app.try_global<HotkeyState>();
  return state ? *state : HotkeyState{};
}

void set_hotkey_state(ui::App& app, HotkeyState state) {
  // The defaulted operator== compares every field, so a state that differs only in, say, trigger
  // or toggle_command still reaches set_global.
  if (const auto* now = app.try_global<HotkeyState>(); now && *now == state) return;
  app.set_global(std::move(state));
}

bool hotkey_registered(ui::App& app) {
  const HotkeyState state = hotkey_state(app);
  switch (state.reach) {
    case HotkeyReach::Grab:
      return state.registered;
    case HotkeyReach::Portal:
      // A portal shortcut counts only once the desktop has named a key for it; an empty trigger
      // means it set none.
      return !state.trigger.empty();
    case HotkeyReach::Asking:
    case HotkeyReach::Command:
      return false;
  }
  return false;
}

bool hotkey_settled(ui::App& app) { return hotkey_state(app).reach != HotkeyReach::Asking; }

void set_hotkey_registered(ui::App& app, bool registered) {
  HotkeyState state = hotkey_state(app);
  // Under Portal, Asking or Command the grab's outcome is dropped, so a late grab result cannot
  // overwrite the desktop's state.
  if (state.reach != HotkeyReach::Grab) return;
  state.registered = registered;
  set_hotkey_state(app, std::move(state));
}

std::string registered_hotkey_label(ui::App& app, std::string_view hotkey) {
  const HotkeyState state = hotkey_state(app);
  if (state.reach == HotkeyReach::Portal) return state.trigger;
  return hotkey_registered(app) ? hotkey_label(hotkey) : std::string();
}

}  // namespace tavlin::hotkeys
