#include "app/shell/desktop_hotkey.h"

#include <utility>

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
    case NoShortcut::Unanswered:
      first =
          "the desktop's portal has not answered Tavlin's request for a global shortcut, and "
          "the hot key reaches Tavlin only while an X11 window has focus";
      break;
  }
  return first + "; to open the panel from anywhere, bind \"" + command +
         "\" to a key in the desktop's keyboard shortcuts";
}

ui::Task<void> after(ui::App& app, std::chrono::milliseconds wait, std::function<void()> then) {
  auto timer = app.timer(wait);
  co_await timer;
  then();
}

}  // namespace

DesktopHotkey::DesktopHotkey(Desktop desktop) : desktop_(std::move(desktop)) {}

DesktopHotkey::~DesktopHotkey() = default;

void DesktopHotkey::close() {
  portal_ = false;
  waiting_ = {};
  shortcut_.reset();
}

tavlin_base::Status<std::string> DesktopHotkey::grab(const std::string& text) {
  auto* keys = app_ ? app_->try_global<hotkeys::Hotkeys>() : nullptr;
  if (!keys) return "can't register " + text + ": no hot-key service";
  return hotkeys::register_hotkey(*keys, text);
}

void DesktopHotkey::ungrab() {
  if (auto* keys = app_->try_global<hotkeys::Hotkeys>()) hotkeys::unregister_hotkey(*keys);
}

void DesktopHotkey::wait_for_answer() {
  hotkeys::set_hotkey_state(*app_, HotkeyState{.reach = HotkeyReach::Asking});
  waiting_ = app_->spawn(after(*app_, desktop_.answer_wait, [this] { on_unanswered(); }));
}

void DesktopHotkey::on_unanswered() {
  if (hotkeys::hotkey_settled(*app_)) return;
  fall_back(NoShortcut::Unanswered);
  awaiting_ = Awaiting::Late;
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
      wait_for_answer();
      shortcuts::ShortcutEvents events;
      events.probed = [this](uint32_t version) { on_probed(version); };
      events.returned = [this](uint32_t version) { on_returned(version); };
      events.trigger = [this](std::string trigger) { on_trigger(std::move(trigger)); };
      events.activated = [this](std::string token) {
        if (desktop_.hand_focus) desktop_.hand_focus(token);
        // Toggle exactly as the hot key does.
        if (commands_) commands_->send(PanelCommand::toggle(ui::Clock::now()));
      };
      events.ended = [this](shortcuts::Ended why) { on_ended(why); };
      events.not_configured = [this](std::string why) { on_not_configured(why); };
      shortcut_ = std::make_unique<shortcuts::GlobalShortcut>(
          kApplicationId, std::string(hotkeys::kShortcutId),
          std::string(hotkeys::kShortcutDescription), std::move(events), desktop_.answer_wait);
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
  if (version == 0) {
    waiting_ = {};
    return fall_back(NoShortcut::Offered);
  }
  // The desktop's shortcut is the only registration from here on; after the wait, from
  // its binding on.
  if (awaiting_ == Awaiting::None) {
    portal_ = true;
    ungrab();
  }
  const std::string& text = tavlin_core::settings::global_settings(*app_).hotkey;
  if (shortcut_->bind(hotkeys::portal_trigger(text).value_or(""))) return;
  waiting_ = {};
  fall_back(NoShortcut::Gone);
}

void DesktopHotkey::on_returned(uint32_t version) {
  // Only the shortcut its leaving ended is bound again: a desktop that said no, or ended it,
  // is not asked again.
  const HotkeyState state = hotkeys::hotkey_state(*app_);
  if (portal_ || awaiting_ != Awaiting::None || state.reach != HotkeyReach::Command ||
      state.why != NoShortcut::Gone)
    return;
  if (version == 0) return fall_back(NoShortcut::Offered);
  const std::string& text = tavlin_core::settings::global_settings(*app_).hotkey;
  // Until it binds, the grab still serves X11 windows and the texts stay.
  if (shortcut_->bind(hotkeys::portal_trigger(text).value_or(""))) awaiting_ = Awaiting::Back;
}

void DesktopHotkey::on_trigger(std::string trigger) {
  waiting_ = {};
  if (!portal_) {
    // The binding came after the wait, or from a portal that came back: it replaces the
    // grab, so that a press over an X11 window does not toggle twice.
    if (awaiting_ == Awaiting::None) return;
    const std::string answered = awaiting_ == Awaiting::Late
                                     ? "the desktop's portal answered after all"
                                     : "the desktop's portal is back";
    awaiting_ = Awaiting::None;
    portal_ = true;
    ungrab();
    tavlin_base::print_diagnostic(trigger.empty()
                                      ? answered + ", but gave Tavlin's global shortcut no key"
                                      : answered + ": its global shortcut " + trigger +
                                            " now shows and hides the panel");
  }
  hotkeys::set_hotkey_state(*app_, portal_state(std::move(trigger)));
}

HotkeyState DesktopHotkey::portal_state(std::string trigger) const {
  return HotkeyState{.reach = HotkeyReach::Portal,
                     .trigger = std::move(trigger),
                     .configurable = shortcut_->version() >= 2 && !dialog_failed_,
                     .dialog_failed = dialog_failed_};
}

void DesktopHotkey::on_ended(shortcuts::Ended why) {
  waiting_ = {};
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
  // The desktop's answer after the wait is taken as it is, but said again only where the
  // texts then read otherwise: those of a portal that has not answered are those of none.
  const bool late = std::exchange(awaiting_, Awaiting::None) != Awaiting::None;
  // Before the state's observers, which may say what follows from it.
  if (!late || why != NoShortcut::Offered)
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
  wait_for_answer();
  return {};
}

void DesktopHotkey::unregister(ui::App& app) {
  if (portal_) {
    waiting_ = {};
    shortcut_->close();
    return;
  }
  if (auto* keys = app.try_global<hotkeys::Hotkeys>()) hotkeys::unregister_hotkey(*keys);
}

bool DesktopHotkey::configure(ui::App& app) {
  const HotkeyState state = hotkeys::hotkey_state(app);
  if (!portal_ || state.reach != HotkeyReach::Portal || dialog_failed_) return false;
  const std::string parent = desktop_.parent_window ? desktop_.parent_window() : std::string();
  if (!shortcut_->configure(parent)) return false;
  // The panel stays on top of every window: the desktop's dialog would be under it.
  if (commands_) commands_->send(PanelCommand::hide());
  return true;
}

void DesktopHotkey::on_not_configured(const std::string& why) {
  tavlin_base::print_diagnostic("the desktop's shortcut settings did not open: " + why);
  // Not offered again: the recorder asks the desktop for a new key instead.
  dialog_failed_ = true;
  const HotkeyState state = hotkeys::hotkey_state(*app_);
  if (state.reach == HotkeyReach::Portal)
    hotkeys::set_hotkey_state(*app_, portal_state(state.trigger));
  // Hidden for a dialog that is not coming: the user is back where they asked for it.
  if (commands_) commands_->send(PanelCommand::show(app_->now()));
}

}  // namespace tavlin
