// The native side of the floating panel on X11: a frameless tool window (the toolkit's
// pop-up kind) that the window manager keeps above other windows, on every desktop, and out
// of the task bar, the pager and window cycling.
#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>

#include "ui/window.h"

class QWindow;

namespace tavlin_platform::x11 {
class Connection;
}

namespace tavlin_platform::panel {

class Panel {
 public:
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  ui::Window& window() { return window_; }
  uint64_t native_id() const { return native_id_; }
  // The panel's Qt window, which the panel's dialogs belong to; none off X11.
  QWindow* qwindow() const;

  // Whether a compositing manager runs, so transparent pixels show the desktop behind the
  // panel. Without one they show black, so the backdrop is opaque then.
  bool translucent() const { return translucent_; }

  // Above other windows (the default), or at the normal level while a dialog of ours, such
  // as the folder chooser, must come up in front of the panel. Each show floats it again.
  void set_floating(bool floating);
  bool floating() const { return floating_; }

  // Moves the panel with the pointer until the button is released (from a mouse-down on the
  // header): the window manager's move, or our own when no window manager answers.
  void start_drag();

 private:
  friend std::shared_ptr<Panel> make_panel(ui::Window& window);
  class HintFilter;
  explicit Panel(ui::Window& window);
  void apply_hints();
  void apply_backdrop();

  ui::Window& window_;
  uint64_t native_id_ = 0;
  // The toolkit's connection, borrowed: the hints go out in the stream that maps the
  // window. None off X11 (offscreen tests).
  std::unique_ptr<x11::Connection> conn_;
  // The toolkit owns the window; it may go first when the process ends.
  QPointer<QWindow> qwindow_;
  std::unique_ptr<HintFilter> filter_;
  bool translucent_ = false;
  bool floating_ = true;
  ui::Subscription appearance_;
};

// The sheet behind whatever the workbench leaves unpainted (the system theme paints no
// background): light or dark after the window's appearance, see-through only where a
// compositor blends it.
ui::Hsla backdrop_color(ui::WindowAppearance appearance, bool translucent);

// The shared panel handle, held for the life of the process by the panel command task and
// the workbench.
using PanelHandle = std::shared_ptr<Panel>;

// The toolkit's own connection to the X server, borrowed (see x11::Connection::borrow);
// none off X11.
std::unique_ptr<x11::Connection> toolkit_connection();

// Sets up the toolkit window (opened with the pop-up kind, not shown) as the panel. The
// window manager's hints are written before every mapping, as a withdrawn window loses them.
// Stops the program with "window handle" when the window has no native window.
PanelHandle make_panel(ui::Window& window);

}  // namespace tavlin_platform::panel
