/*
 * Registers a hot-key text with the X server through a platform Manager and keeps the pair in
 * Hotkeys::current, whose destructor ends the grab. register_hotkey drops the old registration,
 * parses the text, creates a manager whose callback forwards presses to a copy of on_press,
 * registers the key, and only then stores the pair.
 */
#include "app/hotkeys/hotkeys.h"

namespace tavlin::hotkeys {

namespace hk = tavlin_platform::hotkey;

HotkeyRegistration::~HotkeyRegistration() {
  if (manager) manager->unregister_hotkey(hotkey);
}

void unregister_hotkey(Hotkeys& hotkeys) { hotkeys.current.reset(); }

void on_hotkey_event(const PressHandler& on_press, const hk::HotkeyEvent& event) {
  if (!event.pressed) return;
  if (on_press) on_press(event.at);
}

tavlin_base::Status<std::string> register_hotkey(Hotkeys& hotkeys, std::string_view text) {
  // This is done before parsing, so every failure below leaves no key registered.
  unregister_hotkey(hotkeys);
  // The lambda moves in this local copy, so the callback keeps no reference to hotkeys.
  PressHandler on_press = hotkeys.on_press;

  auto parsed = hk::parse_hotkey(text);
  // Parse errors are returned as they are, without the "can't register" prefix.
  if (!parsed) return std::move(parsed).error();
  hk::Hotkey hotkey = std::move(parsed).value();

  auto fail = [&](const std::string& why) {
    return "can't register " + std::string(text) + ": " + why;
  };
  auto created = hk::Manager::create(
      [on_press = std::move(on_press)](const hk::HotkeyEvent& e) { on_hotkey_event(on_press, e); });
  if (!created) return fail(created.error());
  auto manager = std::move(created).value();
  if (auto registered = manager->register_hotkey(hotkey); !registered)
    return fail(registered.error());

  hotkeys.current.emplace(std::move(manager), std::move(hotkey));
  return {};
}

}  // namespace tavlin::hotkeys
