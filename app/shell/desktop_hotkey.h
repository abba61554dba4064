// The hot key of the desktop services, and what the texts about it read (HotkeyState).
//
// In an X11 session it is the X server's grab of the `hotkey` setting. In a Wayland session
// that grab sees keys only while an X11 window has the focus, so it is not presented as
// global there: where the session bus offers the portal's GlobalShortcuts, the desktop's
// global shortcut, with the setting as its preferred trigger, is the only registration (one
// press never toggles twice); where it does not, or the desktop ends the shortcut, the grab
// stays for X11 windows and the desktop's own keyboard settings are to run the toggle
// command. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/hotkeys/hotkey_state.h"
#include "app/panel/panel_commands.h"
#include "base/expected.h"
#include "ui/app.h"

namespace tavlin_platform::shortcuts {
class GlobalShortcut;
enum class Ended : uint8_t;
}  // namespace tavlin_platform::shortcuts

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
  // it; false when the desktop has none (the recorder records instead).
  bool configure(ui::App& app);

  // Drops the portal's connection; call before the QApplication goes.
  void close();

 private:
  void on_probed(uint32_t version);
  void on_trigger(std::string trigger);
  void on_ended(tavlin_platform::shortcuts::Ended why);
  // No shortcut from the desktop: the grab comes back for X11 windows, and the texts name
  // the command to bind.
  void fall_back(hotkeys::NoShortcut why);
  tavlin_base::Status<std::string> grab(const std::string& text);

  Desktop desktop_;
  ui::App* app_ = nullptr;
  bool portal_ = false;  // the desktop's shortcut is the registration
  std::optional<ui::Sender<PanelCommand>> commands_;
  std::unique_ptr<tavlin_platform::shortcuts::GlobalShortcut> shortcut_;
};

}  // namespace tavlin
