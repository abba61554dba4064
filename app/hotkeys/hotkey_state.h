// Whether the global hot key works: the outcome of the last registration of the `hotkey`
// setting (at launch, and on the Settings page after a recording or "Reset"). A key that
// another program holds is never shown as if it opened the panel: the status menu, the
// hint line and the Settings page's Hotkey row read this. Kept apart from the registration
// itself, so that they need no X client.
#pragma once

#include <string>
#include <string_view>

#include "ui/app.h"

namespace tavlin::hotkeys {

// App-wide; absent until launch has tried to register the key, which reads as not
// registered.
struct HotkeyState {
  bool registered = false;
};

bool hotkey_registered(ui::App& app);
// Sets the state, telling its observers only when it changes.
void set_hotkey_registered(ui::App& app, bool registered);

// The label of `hotkey` (hotkey_label) while it is registered; empty while it is not.
std::string registered_hotkey_label(ui::App& app, std::string_view hotkey);

}  // namespace tavlin::hotkeys
