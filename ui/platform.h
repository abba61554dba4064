// What a backend (Qt, or the headless test backend) provides to the toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/display_list.h"
#include "ui/executor.h"
#include "ui/geometry.h"
#include "ui/input.h"
#include "ui/text.h"

namespace ui {

enum class WindowAppearance { Light, VibrantLight, Dark, VibrantDark };
enum class WindowKind { Normal, PopUp };

struct WindowOptions {
  std::string title = {};
  // Top-left origin and size in logical pixels; none: centred on the primary display.
  std::optional<Bounds> bounds = {};
  bool titlebar = true;
  WindowKind kind = WindowKind::Normal;
  bool movable = true;
  bool resizable = true;
  bool minimizable = true;
  bool focus = true;  // take keyboard focus when shown
  bool show = true;   // show when opened
  std::optional<Size> min_size = {};
  bool transparent = false;  // no background of its own: what the view paints shows
};

// Calls from a platform window into the toolkit (main thread).
class PlatformWindowEvents {
 public:
  virtual ~PlatformWindowEvents() = default;
  virtual void on_frame_requested() = 0;
  virtual void on_key_down(const KeyDownEvent& e) = 0;
  virtual void on_key_up(const KeyUpEvent& e) = 0;
  virtual void on_mouse_down(const MouseDownEvent& e) = 0;
  virtual void on_mouse_up(const MouseUpEvent& e) = 0;
  virtual void on_mouse_move(const MouseMoveEvent& e) = 0;
  virtual void on_mouse_exit() = 0;
  virtual void on_scroll_wheel(const ScrollWheelEvent& e) = 0;
  virtual void on_active_changed(bool active) = 0;
  // The window now shows the last frame handed to present().
  virtual void on_presented() = 0;
  virtual void on_appearance_changed(WindowAppearance appearance) = 0;
  virtual void on_resized(Size size) = 0;
  virtual void on_moved(Point origin) = 0;
  // The current input handler, if a focused text field registered one in the last paint.
  virtual InputHandler* input_handler() = 0;
  virtual std::optional<Bounds> input_bounds() = 0;
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
  virtual void show() = 0;  // shown, raised and given keyboard focus
  // Creates the native window and its resources without putting it on screen.
  virtual void prepare() {}
  virtual void hide() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_active() const = 0;
  virtual Bounds bounds() const = 0;
  virtual void set_origin(Point origin) = 0;
  virtual void set_size(Size size) = 0;
  virtual void set_opacity(float opacity) = 0;
  virtual float opacity() const = 0;
  // What a transparent window shows where nothing is drawn (none: fully transparent).
  virtual void set_backdrop(std::optional<Hsla> color) { (void)color; }
  virtual WindowAppearance appearance() const = 0;
  virtual float scale_factor() const = 0;
  // Asks for on_frame_requested soon (coalesced).
  virtual void request_frame() = 0;
  // True when the list is on screen on return; otherwise the backend calls
  // PlatformWindowEvents::on_presented once the window shows it.
  virtual bool present(const DisplayList& list) = 0;
  // Lets the window manager move the window with the pointer (false when it cannot).
  virtual bool start_move() = 0;
  // The native window id (the X11 window), 0 when there is none.
  virtual uint64_t native_id() const = 0;
  // The focused text field changed (input methods re-query).
  virtual void input_handler_changed() {}
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Dispatcher& dispatcher() = 0;
  virtual TextSystem& text_system() = 0;
  // Runs the event loop; calls `launched` once it is running. Returns when quit.
  virtual void run(std::function<void()> launched) = 0;
  virtual void quit() = 0;
  virtual std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options,
                                                      PlatformWindowEvents& events) = 0;
  virtual std::optional<Bounds> primary_display() const = 0;
  virtual WindowAppearance appearance() const = 0;
  virtual void write_to_clipboard(const std::string& text) = 0;
  virtual std::optional<std::string> read_from_clipboard() = 0;
  // The primary selection (X11 PRIMARY): what was last selected, pasted by a middle click.
  // A platform without one keeps nothing.
  virtual void write_to_primary(const std::string& text) { (void)text; }
  virtual std::optional<std::string> read_from_primary() { return std::nullopt; }
};

}  // namespace ui
