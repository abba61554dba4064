// The application in front, read through the window manager's EWMH hints, and bringing it
// back to the front.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/x11/connection.h"

namespace tavlin_platform::activation {

// A running application, known by its active top-level window.
struct RunningApp {
  uint32_t window = 0;
  int pid = 0;                 // _NET_WM_PID, 0 when the window does not say
  std::string instance;        // WM_CLASS instance name ("firefox")
  std::string app_class;       // WM_CLASS class name ("Firefox")
  std::string application_id;  // _GTK_APPLICATION_ID ("org.gnome.TextEditor")
};

// The window the window manager reports as active (_NET_ACTIVE_WINDOW), 0 when none.
uint32_t active_window(x11::Connection& conn);

// The application whose window is active, unless it is this process; nullopt without an
// active window or without a window manager that reports one.
std::optional<RunningApp> previous_app(x11::Connection& conn);

// The window of previous_app(), in two steps so that nothing waits in between: the request
// goes out now, and the returned function reads its answer when called (waiting only if it
// has not come yet), then the window's process. Asked on the connection that then maps a
// window, the answer is the window that was active before that map. Call the function at
// most once; dropping it uncalled drops the answer.
std::function<std::optional<uint32_t>()> ask_previous_window(x11::Connection& conn);

// Reads the identifying hints of a top-level window.
RunningApp app_of_window(x11::Connection& conn, uint32_t window);

// Its display name: the WM_CLASS class name; nullopt when the window has none.
std::optional<std::string> app_name(const RunningApp& app);
// Its identifier: the GTK application id, else the WM_CLASS instance name.
std::optional<std::string> app_id(const RunningApp& app);

// Asks the window manager to activate the app's window (a _NET_ACTIVE_WINDOW request as a
// pager sends it, so focus-stealing prevention lets it through). Does not wait.
void activate(x11::Connection& conn, const RunningApp& app);

// Waits on the root window's property changes until `window` is the active window; false
// when it is not within `timeout`.
bool wait_until_active(x11::Connection& conn, uint32_t window, std::chrono::milliseconds timeout);

// Waits on the root window's property changes until the window manager manages no dialog
// of `owner` (a window transient for it) any more: another program's dialog can still be
// on its way off the screen when its answer comes, and the window manager, asked to
// activate the owner meanwhile, activates the dialog instead. True at once without a
// window manager that lists its windows; false when a dialog is still there after `timeout`.
bool wait_until_dialogs_gone(x11::Connection& conn, uint32_t owner,
                             std::chrono::milliseconds timeout);

// activate() then wait_until_active(): true once the app's window is in front again. Send
// synthetic keys only after a true answer, so they never reach another window.
bool reactivate(x11::Connection& conn, const RunningApp& app,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

}  // namespace tavlin_platform::activation
