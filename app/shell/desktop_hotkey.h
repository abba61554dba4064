// The hot key of the desktop services, and what the texts about it read (HotkeyState).
//
// In an X11 session it is the X server's grab of the `hotkey` setting. In a Wayland session
// that grab sees keys only while an X11 window has the focus, so it is not presented as
// global there: where the session bus offers the portal's GlobalShortcuts, the desktop's
// global shortcut, with the setting as its preferred trigger, is the only registration (one
// press never toggles twice); where it does not, or the desktop ends the shortcut, the grab
// stays for X11 windows and the desktop's own keyboard settings are to run the toggle
// command. A portal that has not answered within a short wait counts as none until its
// answer comes, so that a start is never left with no way to the panel; the answer is taken
// then, whatever it is. A portal that left the session and comes back (restarted after a
// crash or an upgrade) is asked to bind the shortcut again, and its answer taken the same
// way. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/hotkeys/hotkey_state.h"
#include "app/panel/panel_commands.h"
#include "base/expected.h"
#include "platform/shortcuts/global_shortcut.h"
#include "ui/app.h"

namespace tavlin {

// The application id the portal is told: the name of the desktop file the README gives, and
// of the autostart entry.
inline constexpr const char* kApplicationId = "tavlin";

class DesktopHotkey {
 public:
  struct Desktop {
    bool wayland_session = false;
    // Whether the session names its bus; without one there is no portal to ask.
    bool session_bus = false;
    // Lets the panel take the keyboard at the next show, for a press the desktop reported
    // (its activation token, empty when it gave none).
    std::function<void(const std::string& activation_token)> hand_focus;
    // The panel's window identifier for the desktop's dialogs ("x11:1a00003"); empty when
    // there is none yet.
    std::function<std::string()> parent_window;
    // What the desktop's keyboard settings should run.
    std::string toggle_command;
    // How long the portal's answer is waited for before the texts and the first start go
    // on without it; also the bound of its dialog's answer.
    std::chrono::milliseconds answer_wait = tavlin_platform::shortcuts::kAnswerWait;
  };

  explicit DesktopHotkey(Desktop desktop);
  ~DesktopHotkey();
  DesktopHotkey(const DesktopHotkey&) = delete;
  DesktopHotkey& operator=(const DesktopHotkey&) = delete;

  // Launch: sets the Hotkeys singleton, registers `text`, and in a Wayland session starts
  // asking the portal (the answer comes later). The grab's error text on failure.
  tavlin_base::Status<std::string> start(ui::App& app, ui::Sender<PanelCommand> commands,
                                         const std::string& text);
  // The Settings page's registration of a new or the old text; with the desktop's shortcut,
  // a bind in a new session whose answer comes later.
  tavlin_base::Status<std::string> reregister(ui::App& app, const std::string& text);
  // While the recorder records: no key toggles the panel.
  void unregister(ui::App& app);
  // Opens the desktop's own dialog for the shortcut and hides the panel, which would cover
  // it; false when the desktop has none (the recorder records instead). Should the dialog
  // not open, the panel comes back, and its Hotkey row says so and records on Enter.
  bool configure(ui::App& app);

  // Drops the portal's connection; call before the QApplication goes.
  void close();

 private:
  void on_probed(uint32_t version);
  void on_returned(uint32_t version);
  void on_trigger(std::string trigger);
  void on_ended(tavlin_platform::shortcuts::Ended why);
  void on_not_configured(const std::string& why);
  // The desktop is asked (again): its answer is waited for.
  void wait_for_answer();
  void on_unanswered();
  // No shortcut from the desktop: the grab comes back for X11 windows, and the texts name
  // the command to bind.
  void fall_back(hotkeys::NoShortcut why);
  // What the texts read while the desktop's shortcut, with this key, is the registration.
  hotkeys::HotkeyState portal_state(std::string trigger) const;
  tavlin_base::Status<std::string> grab(const std::string& text);
  void ungrab();

  Desktop desktop_;
  ui::App* app_ = nullptr;
  bool portal_ = false;  // the desktop's shortcut is the registration
  // The texts are those without a portal while its answer is still to come, and that answer,
  // a binding or a no, is taken when it comes: the wait went by without it (Late), or the
  // portal that left came back and was asked again (Back).
  enum class Awaiting : uint8_t { None, Late, Back };
  Awaiting awaiting_ = Awaiting::None;
  // Its dialog failed to open: the recorder serves from then on. The texts learn it from
  // portal_state() alone.
  bool dialog_failed_ = false;
  ui::Task<void> waiting_;  // the wait for the desktop's answer, while it is asked
  std::optional<ui::Sender<PanelCommand>> commands_;
  std::unique_ptr<tavlin_platform::shortcuts::GlobalShortcut> shortcut_;
};

}  // namespace tavlin
