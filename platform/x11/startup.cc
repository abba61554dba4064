/*
 * Implements the startup-notification helpers: reading a launch time out of a startup id, reading
 * the server's current clock, and choosing the user time to hand on. It also passes that time to a
 * window's creator, names a window's startup id, and broadcasts the message that ends launch
 * feedback. server_time and end_startup each need a short-lived window of their own, which
 * OwnWindow creates on the given connection and destroys when it leaves scope. server_time reads
 * events from the connection and frees the others it meets there.
 */
#include "platform/x11/startup.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tavlin_platform::x11 {

namespace {

// An unmapped window of our own, for the property change that yields the time and as the
// sender of the startup messages (receivers join a message's pieces by it).
class OwnWindow {
 public:
  explicit OwnWindow(Connection& conn, uint32_t event_mask = 0)
      : conn_(conn), id_(xcb_generate_id(conn.get())) {
    // The values follow the bit order of the mask, override-redirect before the event mask, as the
    // X protocol requires; swapped, each attribute would get the other's value.
    const uint32_t values[] = {1, event_mask};  // override-redirect: never managed
    xcb_create_window(conn.get(), XCB_COPY_FROM_PARENT, id_, conn.root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  }
  ~OwnWindow() {
    xcb_destroy_window(conn_.get(), id_);
    xcb_flush(conn_.get());
  }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;
  xcb_window_t id() const { return id_; }

 private:
  // A reference, so the window must not outlive the connection it was created on.
  Connection& conn_;
  xcb_window_t id_;
};

}  // namespace

std::optional<uint32_t> startup_time(std::string_view startup_id) {
  constexpr std::string_view kMark = "_TIME";
  // rfind takes the last mark, so an id holding "_TIME" earlier still reads the trailing digits.
  size_t at = startup_id.rfind(kMark);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view digits = startup_id.substr(at + kMark.size());
  // More than 10 digits can never fit 32 bits; from_chars below rejects the 10-digit values above
  // 4294967295.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  uint32_t time = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  // Anything after the digits fails: "host_TIME123x" gives nothing, "host_TIME123" gives 123.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return time;
}

uint32_t server_time(Connection& conn) {
  OwnWindow window(conn, XCB_EVENT_MASK_PROPERTY_CHANGE);
  // Appending nothing changes nothing, yet the server reports the change with its time.
  xcb_change_property(conn.get(), XCB_PROP_MODE_APPEND, window.id(), XCB_ATOM_WM_NAME,
                      XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(conn.get());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  uint32_t time = 0;
  // Loops until the PropertyNotify for this window arrives; events for other windows are freed and
  // lost.
  while (time == 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    xcb_generic_event_t* event = conn.wait_for_event(left);
    if (!event) break;
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (change->window == window.id()) time = change->time;
    }
    std::free(event);
  }
  return time;
}

uint32_t request_user_time(std::optional<uint32_t> startup, uint32_t now) {
  if (now == 0) return 0;
  // The difference is read as signed, so the comparison holds across the wrap: startup 300 and now
  // 200 give +100, after now, so now is used; startup 4294967290 and now 10 give -16, before now,
  // so startup is kept.
  if (!startup || static_cast<int32_t>(*startup - now) > 0) return now;
  return *startup;
}

void hand_user_time(Connection& conn, uint32_t window, uint32_t time) {
  // The event only looks like a property change: no property is written, and _TAVLIN_USER_TIME is
  // merely the atom it names.
  xcb_property_notify_event_t event{};
  event.response_type = XCB_PROPERTY_NOTIFY;
  event.window = window;
  event.atom = conn.atom("_TAVLIN_USER_TIME");
  event.time = time;
  event.state = XCB_PROPERTY_NEW_VALUE;
  // An empty event mask sends it to the window's creator only, not to the window manager.
  xcb_send_event(conn.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(conn.get());
}

void set_startup_id(Connection& conn, uint32_t window, std::string_view startup_id) {
  // The id is stored as raw UTF-8 bytes, without a terminating NUL.
  xcb_change_property(conn.get(), XCB_PROP_MODE_REPLACE, window, conn.atom("_NET_STARTUP_ID"),
                      conn.atom("UTF8_STRING"), 8, static_cast<uint32_t>(startup_id.size()),
                      startup_id.data());
  xcb_flush(conn.get());
}

std::string startup_remove_message(std::string_view startup_id) {
  // A value with a blank, a quote or a backslash is quoted, those two escaped.
  bool quote = startup_id.find_first_of(" \"\\") != std::string_view::npos;
  // A quote or backslash also sets quote, so escaping happens only inside quotes: a b"c becomes
  // remove: ID="a b\"c".
  std::string value;
  for (char c : startup_id) {
    if (c == '"' || c == '\\') value += '\\';
    value += c;
  }
  return "remove: ID=" + (quote ? "\"" + value + "\"" : value);
}

void end_startup(Connection& conn, std::string_view startup_id) {
  OwnWindow window(conn);
  std::string message = startup_remove_message(startup_id);
  message += '\0';  // the terminating NUL is part of the message
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 8;
  event.window = window.id();
  event.type = conn.atom("_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = conn.atom("_NET_STARTUP_INFO");
  // A client message carries 20 data bytes, so the message goes out in 20-byte pieces, the first
  // typed _NET_STARTUP_INFO_BEGIN and the rest _NET_STARTUP_INFO: 39 bytes make a 20-byte piece
  // and a 19-byte one.
  for (size_t sent = 0; sent < message.size(); sent += 20) {
    // The last piece is zero-filled past the end of the message.
    std::memset(event.data.data8, 0, 20);
    std::memcpy(event.data.data8, message.data() + sent,
                std::min<size_t>(20, message.size() - sent));
    xcb_send_event(conn.get(), 0, conn.root(), XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
    event.type = more;
  }
  // The sending window is destroyed only when window leaves scope, after every piece has carried
  // its id.
  xcb_flush(conn.get());
}

}  // namespace tavlin_platform::x11
