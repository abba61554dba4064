// The X11 CLIPBOARD selection as the clip history needs it: a change counter bumped on
// every change of owner (XFixes events on a connection of our own), the program whose window
// owned the selection at that change, bounded reads of another owner's targets and text,
// and writing our own text through QClipboard (to PRIMARY as well for a paste, for terminals).
//
// Needs a QGuiApplication on the xcb platform; lives and is used on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlin_platform::clipboard {

// Who made a copy: the program whose window owned the selection.
struct CopySource {
  std::optional<std::string> id;    // GTK application id, desktop file id, else WM_CLASS class
  std::optional<std::string> name;  // WM_CLASS class
  bool own = false;                 // a window of this process
  // The window manager's: in a Wayland session, the compositor's bridge from the Wayland
  // clipboard.
  bool bridged = false;
  // Nobody's: the clipboard was cleared, as the compositor's bridge does once the Wayland
  // clipboard goes empty.
  bool unowned = false;
  // The bridge's, taken as an X11 window took the focus, with no change between: wlroots
  // compositors hand X11 what the Wayland clipboard holds then, copied maybe long before.
  bool at_focus = false;
  bool operator==(const CopySource&) const = default;
};

class X11Clipboard {
 public:
  // Nullptr off X11.
  static std::unique_ptr<X11Clipboard> create();
  ~X11Clipboard();

  // Called on the main thread after each change counted; the count has moved by then.
  void on_change(std::function<void()> changed);
  // Takes in the changes the X server has already sent, without waiting for more.
  void catch_up();

  int64_t change_count() const;
  // The latest change's: no id nor name when the owner's program cannot be told (an owner
  // window of a client without top-level windows) or there is no owner.
  CopySource source() const;
  // None when the owner did not answer.
  std::optional<std::vector<std::string>> types();
  // None without text, without an answer, or over `max_bytes`.
  std::optional<std::string> text(size_t max_bytes);
  // The selections a write made us the owner of.
  struct Written {
    bool clipboard = false;
    bool primary = false;  // asked for, and taken
  };
  // Takes the CLIPBOARD selection with `text`, and with `primary` the PRIMARY selection too,
  // so that a terminal's paste key (Shift+Insert, which pastes PRIMARY there) pastes it as
  // other programs' do; what the user selected elsewhere stays PRIMARY otherwise. A CLIPBOARD
  // taken is counted at once, whatever PRIMARY did, and not again when the server's event
  // for it comes.
  Written write_text(const std::string& text, bool primary);
  // Whether XTEST lets us type into other programs.
  bool accessibility_trusted();
  // Whether another program's X11 window had the keyboard last, our own passed over (the
  // panel is shown over what was in front): in a Wayland session, false while a native
  // Wayland window has it, as no X11 window is active then.
  bool x11_window_in_front() const;

 private:
  struct State;
  explicit X11Clipboard(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tavlin_platform::clipboard
