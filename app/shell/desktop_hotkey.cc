#include "app/shell/desktop_hotkey.h"

#include "app/hotkeys/desktop_shortcut.h"
#include "app/hotkeys/hotkeys.h"
#include "base/diagnostic.h"
#include "core/settings/global.h"
#include "platform/shortcuts/global_shortcut.h"

namespace tavlin {

namespace {

namespace shortcuts = tavlin_platform::shortcuts;
using hotkeys::HotkeyReach;
using hotkeys::HotkeyState;
using hotkeys::NoShortcut;

// Said once on standard error, for those who start Tavlin from a terminal.
std::string fallback_note(NoShortcut why, const std::string& command) {
  std::string first;
  switch (why) {
    case NoShortcut::Offered:
      first =
          "this desktop offers Tavlin no global shortcut, and the hot key reaches Tavlin only "
          "while an X11 window has focus";
      break;
    case NoShortcut::Refused:
      first = "the desktop did not set up Tavlin's global shortcut";
      break;
    case NoShortcut::Closed:
      first = "the desktop ended Tavlin's global shortcut";
      break;
    case NoShortcut::Gone:
      first = "the desktop's portal left the session, and Tavlin's global shortcut with it";
      break;
  }
  return first + "; to open the panel from anywhere, bind \"" + command +
         "\" to a key in the desktop's keyboard shortcuts";
}

}  // namespace

DesktopHotkey::DesktopHotkey(Desktop desktop) : desktop_(std::move(desktop)) {}

DesktopHotkey::~DesktopHotkey() = default;

void DesktopHotkey::close() {
  portal_ = false;
  shortcut_.reset();
}

tavlin_base::Status<std::string> DesktopHotkey::grab(const std::string& text) {
  auto* keys = app_ ? app_->try_global<hotkeys::Hotkeys>() : nullptr;
  if (!keys) return "can't register " + text + ": no hot-key service";
  return hotkeys::register_hotkey(*keys, text);
}

tavlin_base::Status<std::string> DesktopHotkey::start(ui::App& app,
                                                      ui::Sender<PanelCommand> commands,
                                                      const std::string& text) {
  app_ = &app;
  commands_ = commands;
  app.set_global(hotkeys::Hotkeys{
      [commands](hotkeys::Instant at) { commands.send(PanelCommand::toggle(at)); }});
  if (desktop_.wayland_session) {
    if (desktop_.session_bus) {
      hotkeys::set_hotkey_state(app, HotkeyState{.reach = HotkeyReach::Asking});
      shortcuts::ShortcutEvents events;
      events.probed = [this](uint32_t version) { on_probed(version); };
      events.trigger = [this](std::string trigger) { on_trigger(std::move(trigger)); };
      events.activated = [this](std::string token) {
        if (desktop_.hand_focus) desktop_.hand_focus(token);
        // Toggle exactly as the hot key does.
        if (commands_) commands_->send(PanelCommand::toggle(ui::Clock::now()));
      };
      events.ended = [this](shortcuts::Ended why) { on_ended(why); };
      shortcut_ = std::make_unique<shortcuts::GlobalShortcut>(
          kApplicationId, std::string(hotkeys::kShortcutId),
          std::string(hotkeys::kShortcutDescription), std::move(events));
      shortcut_->probe();
    } else {
      fall_back(NoShortcut::Offered);
    }
  }
  // Until the portal answers, and for good where it offers nothing, the grab serves X11
  // windows.
  return grab(text);
}

void DesktopHotkey::on_probed(uint32_t version) {
  if (version == 0) return fall_back(NoShortcut::Offered);
  // The desktop's shortcut is the only registration from here on.
  portal_ = true;
  if (auto* keys = app_->try_global<hotkeys::Hotkeys>()) hotkeys::unregister_hotkey(*keys);
  const std::string& text = tavlin_core::settings::global_settings(*app_).hotkey;
  if (!shortcut_->bind(hotkeys::portal_trigger(text).value_or(""))) fall_back(NoShortcut::Gone);
}

void DesktopHotkey::on_trigger(std::string trigger) {
  hotkeys::set_hotkey_state(*app_, HotkeyState{.reach = HotkeyReach::Portal,
                                               .trigger = std::move(trigger),
                                               .configurable = shortcut_->version() >= 2});
}

void DesktopHotkey::on_ended(shortcuts::Ended why) {
  switch (why) {
    case shortcuts::Ended::Refused:
      return fall_back(NoShortcut::Refused);
    case shortcuts::Ended::Closed:
      return fall_back(NoShortcut::Closed);
    case shortcuts::Ended::Gone:
      return fall_back(NoShortcut::Gone);
  }
}

void DesktopHotkey::fall_back(NoShortcut why) {
  const bool was_portal = portal_;
  portal_ = false;
  // Before the state's observers, which may say what follows from it.
  tavlin_base::print_diagnostic(fallback_note(why, desktop_.toggle_command));
  hotkeys::set_hotkey_state(*app_, HotkeyState{.reach = HotkeyReach::Command,
                                               .why = why,
                                               .toggle_command = desktop_.toggle_command});
  // For X11 windows only, and not presented anywhere: a refusal is not worth a word.
  if (was_portal) (void)grab(tavlin_core::settings::global_settings(*app_).hotkey);
}

tavlin_base::Status<std::string> DesktopHotkey::reregister(ui::App& app, const std::string& text) {
  app_ = &app;
  if (!portal_) return grab(text);
  if (!shortcut_->bind(hotkeys::portal_trigger(text).value_or("")))
    return "can't register " + text + ": the desktop's shortcut service has gone";
  hotkeys::set_hotkey_state(app, HotkeyState{.reach = HotkeyReach::Asking});
  return {};
}

void DesktopHotkey::unregister(ui::App& app) {
  if (portal_) {
    shortcut_->close();
    return;
  }
  if (auto* keys = app.try_global<hotkeys::Hotkeys>()) hotkeys::unregister_hotkey(*keys);
}

bool DesktopHotkey::configure(ui::App& app) {
  if (!portal_ || hotkeys::hotkey_state(app).reach != HotkeyReach::Portal) return false;
  const std::string parent = desktop_.parent_window ? desktop_.parent_window() : std::string();
  if (!shortcut_->configure(parent)) return false;
  // The panel stays on top of every window: the desktop's dialog would be under it.
  if (commands_) commands_->send(PanelCommand::hide());
  return true;
}

}  // namespace tavlin
