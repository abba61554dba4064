// Input events and the text-input client interface.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/geometry.h"
#include "ui/keystroke.h"

namespace ui {

enum class MouseButton { Left, Right, Middle };
enum class DispatchPhase { Capture, Bubble };

struct KeyDownEvent {
  Keystroke keystroke;
  bool is_held = false;  // auto-repeat
};

struct KeyUpEvent {
  Keystroke keystroke;
};

struct MouseDownEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseUpEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseMoveEvent {
  Point position;
  std::optional<MouseButton> pressed_button;
  Modifiers modifiers;
};

struct ScrollWheelEvent {
  Point position;
  Point delta;  // pixels; positive y scrolls the content down (towards its end)
  Modifiers modifiers;
  // A notched wheel's vertical movement in lines (same sign as delta.y), for views that
  // scroll by their own line height; none for precise (pixel) devices.
  std::optional<float> lines;
};

// A click: a press and a release on the same element, or Enter on a focused one.
struct ClickEvent {
  MouseDownEvent down;
  MouseUpEvent up;
  bool keyboard = false;
};

// A keystroke as interceptors see it, before any key binding.
struct KeystrokeEvent {
  Keystroke keystroke;
};

// Positions in UTF-16 code units over the whole text.
struct Utf16Range {
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

struct Utf16Selection {
  Utf16Range range;
  bool reversed = false;
};

// The focused text field's side of input-method editing. The window calls it between
// frames with the field's bounds of the last paint.
class InputHandler {
 public:
  virtual ~InputHandler() = default;
  virtual Utf16Selection selected_range() = 0;
  virtual std::optional<Utf16Range> marked_range() = 0;
  // The text of `range` (adjusted to character boundaries, written to `adjusted`).
  virtual std::string text_for_range(Utf16Range range, Utf16Range& adjusted) = 0;
  // Replaces `range` (else the marked text, else the selection) with committed text.
  virtual void replace_text(std::optional<Utf16Range> range, std::string_view text) = 0;
  // Replaces as above and marks the new text as being composed; `selected` is counted from
  // the start of the new text.
  virtual void replace_and_mark(std::optional<Utf16Range> range, std::string_view text,
                                std::optional<Utf16Range> selected) = 0;
  virtual void unmark() = 0;
  virtual std::optional<Bounds> bounds_for_range(Utf16Range range, Bounds element) = 0;
  virtual size_t index_for_point(Point point) = 0;
};

}  // namespace ui
