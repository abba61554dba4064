// What the panel command task needs from the desktop beyond the toolkit's window: the
// window in front, re-activating it, the mouse and the screens, and the synthetic paste.
// The X11 layer fills these in; an empty function means "not available here".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/geometry.h"

namespace tavlin {

struct Screen {
  ui::Bounds frame;    // the whole screen, top-left origin
  ui::Bounds visible;  // without panels and docks
};

// A top-level window of another program (the X11 window id).
using AppWindow = uint64_t;

// An answer asked for earlier and read when called.
using PendingAppWindow = std::function<std::optional<AppWindow>()>;

struct PanelBridge {
  // The active window unless it is ours, asked for now and read when the answer is called:
  // the panel asks before it is mapped and reads after, so nothing waits on the way to the
  // map.
  std::function<PendingAppWindow()> previous_app;
  // Whether one of our windows is active.
  std::function<bool()> app_is_active;
  // Activates that window again.
  std::function<void(AppWindow)> activate;
  // The active window, ours included.
  std::function<std::optional<AppWindow>()> active_window;
  // Types the paste key (Shift+Insert) into whatever has the keyboard.
  std::function<void()> post_paste;
  // The display name of the program whose window that is.
  std::function<std::optional<std::string>(AppWindow)> app_name;
  std::function<std::optional<ui::Point>()> mouse_location;
  std::function<std::vector<Screen>()> screens;
  // The work that gives the visible panel the keyboard again, made on the main thread and
  // run on a background one: it waits until the dialogs over the panel have gone (another
  // program's chooser can still be on its way off the screen when its answer comes), asks
  // the window manager to activate the panel and answers whether it did. Without it the
  // toolkit's show asks for the keyboard.
  std::function<std::function<bool()>()> take_keyboard;
  // Whether a menu of ours (the tray menu) is open. On X11 it takes the keyboard, which the
  // panel sees as a focus loss; hiding the panel then would close the menu at once.
  std::function<bool()> menu_open;
};

// App-wide: the window the panel was last shown over, which Paste types into and the
// Clipboard names. Asked for at each show before the panel maps, the answer is read when
// first needed: by the Clipboard when the show enters it, else after the map, so that the
// map does not wait for it.
class PasteTarget {
 public:
  PasteTarget() = default;
  PasteTarget(PendingAppWindow pending,
              std::function<std::optional<std::string>(AppWindow)> name_of);

  std::optional<AppWindow> window() const;
  // The name of its program; none without a window or a name.
  std::optional<std::string> app_name() const;

 private:
  struct Answer {
    PendingAppWindow pending;  // until read
    std::optional<AppWindow> window;
  };
  std::shared_ptr<Answer> answer_;
  std::function<std::optional<std::string>(AppWindow)> name_of_;
};

// The first screen whose frame holds `p` (left <= x < right, top <= y < bottom).
std::optional<size_t> screen_containing(const std::vector<Screen>& screens, ui::Point p);

// Where a show puts the panel: centred on the visible area of the mouse's screen when that
// is not the panel's own screen (the one under its centre); none keeps it where it is.
std::optional<ui::Point> recentred_origin(const std::vector<Screen>& screens,
                                          std::optional<ui::Point> mouse, ui::Bounds panel);

// Whether recentred_origin's answer can depend on the mouse. Not with a single screen that
// holds the panel's centre: the mouse is on that screen or on none, and the panel stays
// where it is either way. Asking for the mouse is a round trip to the X server on the way
// to the map, so a show asks only when this holds.
bool recentring_needs_mouse(const std::vector<Screen>& screens, ui::Bounds panel);

// Whether a saved origin may be restored: the panel's centre there lies on a screen.
bool origin_on_a_screen(const std::vector<Screen>& screens, ui::Point origin, ui::Size size);

}  // namespace tavlin
