// Startup notification: the freedesktop protocol with which a launcher shows that a program
// is starting (a busy cursor, a spinner in the task bar), and tells the window manager when
// the user asked for it, so that focus-stealing prevention lets the new window take the
// keyboard. A second start of Tavlin hands its launcher's startup id (DESKTOP_STARTUP_ID) to
// the running instance, which shows the panel in its name and ends the feedback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/x11/connection.h"

namespace tavlin_platform::x11 {

// The X server time at which the launch was asked for: the decimal digits that follow the
// last "_TIME" of a startup id; nothing when there are none, or they do not fit 32 bits.
std::optional<uint32_t> startup_time(std::string_view startup_id);

// The server's current time, read from a property change on a window of our own: what a
// request the user just made carries when its launcher gave no time. 0 when the server does
// not answer within a second. Waits for events: not on a borrowed connection.
uint32_t server_time(Connection& conn);

// The user time a request hands the panel: the launcher's `startup` time, unless it lies
// after the server's current time `now` (its clock wraps every 49.7 days: a time up to half
// of that ahead is after it), else `now`; 0 (none) when `now` is not known. A time ahead of
// the server's would become the toolkit's, whose selection requests the server ignores
// until its clock gets there: no copy would take the clipboard meanwhile.
uint32_t request_user_time(std::optional<uint32_t> startup, uint32_t now);

// Makes the program that created `window` (the toolkit) take `time` as the time of the
// user's latest action when it is later than the one it knows: its next map and activation
// of the window then carry it to the window manager. Toolkits learn the time from the
// events they get; this is a property-change event sent to that program alone.
void hand_user_time(Connection& conn, uint32_t window, uint32_t time);

// Names `startup_id` as the window's _NET_STARTUP_ID, so that a window manager that knows
// the id (a launcher's, or a desktop's activation token) maps or activates the window in
// the user's name.
void set_startup_id(Connection& conn, uint32_t window, std::string_view startup_id);

// The message that ends the launcher's feedback for `startup_id`.
std::string startup_remove_message(std::string_view startup_id);

// Broadcasts startup_remove_message on _NET_STARTUP_INFO, from a window of our own.
void end_startup(Connection& conn, std::string_view startup_id);

}  // namespace tavlin_platform::x11
