// The X11 CLIPBOARD selection as the clip history needs it: a change counter bumped on
// every change of owner (Qt's XFixes-driven `changed` signal), the program whose window
// was active at that change, bounded reads of another owner's targets and text, and
// writing our own text through QClipboard.
//
// Needs a QGuiApplication on the xcb platform; lives and is used on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlin_platform::clipboard {

// Who owned the active window when the clipboard changed.
struct CopySource {
  std::optional<std::string> id;    // GTK application id, desktop file id, else WM_CLASS class
  std::optional<std::string> name;  // WM_CLASS class
  bool own = false;                 // a window of this process
  bool operator==(const CopySource&) const = default;
};

class X11Clipboard {
 public:
  // Nullptr off X11.
  static std::unique_ptr<X11Clipboard> create();
  ~X11Clipboard();

  int64_t change_count() const;
  CopySource source() const;
  // None when the owner did not answer.
  std::optional<std::vector<std::string>> types();
  // None without text, without an answer, or over `max_bytes`.
  std::optional<std::string> text(size_t max_bytes);
  // Takes the selection with `text`; false when the X server did not make us its owner.
  bool write_text(const std::string& text);
  // Whether XTEST lets us type into other programs.
  bool accessibility_trusted();
  // The class name of the active window's program, unless it is ours.
  std::optional<std::string> frontmost_app();

 private:
  struct State;
  explicit X11Clipboard(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tavlin_platform::clipboard
