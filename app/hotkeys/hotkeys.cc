#include "app/hotkeys/hotkeys.h"

#include <variant>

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

std::optional<std::string> register_hotkey(Hotkeys& hotkeys, std::string_view text) {
  unregister_hotkey(hotkeys);
  PressHandler on_press = hotkeys.on_press;

  auto parsed = hk::parse_hotkey(text);
  if (auto* error = std::get_if<std::string>(&parsed)) return *error;
  hk::Hotkey hotkey = std::get<hk::Hotkey>(std::move(parsed));

  auto fail = [&](const std::string& why) {
    return "can't register " + std::string(text) + ": " + why;
  };
  auto created = hk::Manager::create(
      [on_press = std::move(on_press)](const hk::HotkeyEvent& e) { on_hotkey_event(on_press, e); });
  if (auto* error = std::get_if<std::string>(&created)) return fail(*error);
  auto manager = std::get<std::unique_ptr<hk::Manager>>(std::move(created));
  if (auto error = manager->register_hotkey(hotkey)) return fail(*error);

  hotkeys.current.emplace(std::move(manager), std::move(hotkey));
  return std::nullopt;
}

}  // namespace tavlin::hotkeys
