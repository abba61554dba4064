#include "app/hotkeys/hotkey_state.h"

#include "app/hotkeys/hotkey_label.h"

namespace tavlin::hotkeys {

bool hotkey_registered(ui::App& app) {
  const auto* state = app.try_global<HotkeyState>();
  return state && state->registered;
}

void set_hotkey_registered(ui::App& app, bool registered) {
  if (app.has_global<HotkeyState>() && hotkey_registered(app) == registered) return;
  app.set_global(HotkeyState{registered});
}

std::string registered_hotkey_label(ui::App& app, std::string_view hotkey) {
  return hotkey_registered(app) ? hotkey_label(hotkey) : std::string();
}

}  // namespace tavlin::hotkeys
