/*
 * Reads EWMH and ICCCM window properties over an X11 connection to find the active window and the
 * application behind it, asks the window manager to activate a window with a _NET_ACTIVE_WINDOW
 * client message, and waits on root property changes for the outcome. ask_previous_window sends
 * its property request at once and reads the reply only when its returned function is called. The
 * waits select property changes on the root window, test their condition only when the watched
 * property changes, then deselect and drop every queued event.
 */
#include "platform/x11/activation.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace tavlin_platform::activation {

// 0 when the root has no such property.
uint32_t active_window(x11::Connection& conn) {
  return conn.window_property(conn.root(), "_NET_ACTIVE_WINDOW").value_or(0);
}

RunningApp app_of_window(x11::Connection& conn, uint32_t window) {
  RunningApp app;
  app.window = window;
  app.pid = static_cast<int>(conn.cardinal(window, "_NET_WM_PID").value_or(0));
  // WM_CLASS holds two NUL-terminated strings: instance, then class.
  if (auto cls = conn.text(window, "WM_CLASS")) {
    // For "firefox\0Firefox\0", instance is "firefox" and app_class "Firefox"; without any NUL the
    // whole string is the instance and the class stays empty.
    size_t nul = cls->find('\0');
    app.instance = cls->substr(0, nul);
    if (nul != std::string::npos) {
      std::string rest = cls->substr(nul + 1);
      app.app_class = rest.substr(0, rest.find('\0'));
    }
  }
  if (auto id = conn.text(window, "_GTK_APPLICATION_ID")) app.application_id = *id;
  return app;
}

std::optional<RunningApp> previous_app(x11::Connection& conn) {
  uint32_t window = active_window(conn);
  if (window == 0) return std::nullopt;
  RunningApp app = app_of_window(conn, window);
  // A window without _NET_WM_PID has pid 0, which never equals getpid(), so it is returned.
  if (app.pid == static_cast<int>(::getpid())) return std::nullopt;
  return app;
}

namespace {

// An asked-for active window whose reply has not been read yet.
class PendingActiveWindow {
 public:
  // Asks for one 32-bit unit of the root's _NET_ACTIVE_WINDOW of type WINDOW; the flush sends it
  // now.
  explicit PendingActiveWindow(x11::Connection& conn)
      : conn_(conn),
        cookie_(xcb_get_property(conn.get(), 0, conn.root(), conn.atom("_NET_ACTIVE_WINDOW"),
                                 XCB_ATOM_WINDOW, 0, 1)) {
    // Interned now, so that the answer waits on one reply at most.
    conn.atom("_NET_WM_PID");
    xcb_flush(conn.get());
  }
  // An unread reply is discarded so it does not stay in xcb's queue.
  ~PendingActiveWindow() {
    if (!read_) xcb_discard_reply(conn_.get(), cookie_.sequence);
  }
  PendingActiveWindow(const PendingActiveWindow&) = delete;
  PendingActiveWindow& operator=(const PendingActiveWindow&) = delete;

  // Only the first call reads; later calls return nullopt. A missing or ill-typed reply, or one
  // shorter than 4 bytes, counts as no window; a window whose pid cannot be read is not taken for
  // ours.
  std::optional<uint32_t> answer() {
    if (read_) return std::nullopt;
    read_ = true;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(conn_.get(), cookie_, nullptr);
    uint32_t window = 0;
    if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 &&
        xcb_get_property_value_length(reply) >= 4)
      window = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    if (window == 0) return std::nullopt;
    if (conn_.cardinal(window, "_NET_WM_PID") == static_cast<uint32_t>(::getpid()))
      return std::nullopt;
    return window;
  }

 private:
  x11::Connection& conn_;
  xcb_get_property_cookie_t cookie_;
  bool read_ = false;
};

}  // namespace

std::function<std::optional<uint32_t>()> ask_previous_window(x11::Connection& conn) {
  // Shared so that every copy of the returned function reaches the same pending request, which
  // lives as long as any copy.
  auto pending = std::make_shared<PendingActiveWindow>(conn);
  return [pending] { return pending->answer(); };
}

std::optional<std::string> app_name(const RunningApp& app) {
  if (app.app_class.empty()) return std::nullopt;
  return app.app_class;
}

// The GTK application id is preferred over the WM_CLASS instance.
std::optional<std::string> app_id(const RunningApp& app) {
  if (!app.application_id.empty()) return app.application_id;
  if (!app.instance.empty()) return app.instance;
  return std::nullopt;
}

void activate(x11::Connection& conn, const RunningApp& app) {
  // Sent to the root with both substructure masks, the EWMH way for a window manager to receive
  // it; data32[1] is the timestamp and data32[2] the requester's active window, none here.
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = app.window;
  ev.type = conn.atom("_NET_ACTIVE_WINDOW");
  ev.data.data32[0] = 2;  // source: pager
  ev.data.data32[1] = XCB_CURRENT_TIME;
  ev.data.data32[2] = 0;
  xcb_send_event(conn.get(), 0, conn.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(conn.get());
}

namespace {

// Waits on the root window's changes of `property` until `holds` does; false when it does
// not within `timeout`.
template <class Holds>
bool wait_on_root(x11::Connection& conn, std::string_view property,
                  std::chrono::milliseconds timeout, Holds holds) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  xcb_connection_t* c = conn.get();
  const xcb_atom_t watched = conn.atom(property);
  // Listen before reading, so a change between the two is not missed.
  uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, conn.root(), XCB_CW_EVENT_MASK, &mask);
  bool result = false;
  // True at first, so the condition is tested once before any wait.
  bool check = true;
  for (;;) {
    if (check && holds()) {
      result = true;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    check = false;
    if (xcb_generic_event_t* e = conn.wait_for_event(left)) {
      // The 0x7f mask drops the sent-event bit, so synthetic notifications are counted too.
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
          reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == watched)
        check = true;
      std::free(e);
    }
  }
  // Sets this connection's root event mask to none; the sync and the loop then throw away every
  // event queued meanwhile, not only property notifications.
  mask = XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(c, conn.root(), XCB_CW_EVENT_MASK, &mask);
  conn.sync();
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
  return result;
}

}  // namespace

bool wait_until_active(x11::Connection& conn, uint32_t window, std::chrono::milliseconds timeout) {
  return wait_on_root(conn, "_NET_ACTIVE_WINDOW", timeout,
                      [&] { return active_window(conn) == window; });
}

bool wait_until_dialogs_gone(x11::Connection& conn, uint32_t owner,
                             std::chrono::milliseconds timeout) {
  // Any managed client transient for `owner` keeps the wait going; an empty or missing client list
  // holds at once.
  return wait_on_root(conn, "_NET_CLIENT_LIST", timeout, [&] {
    for (xcb_window_t client : conn.windows(conn.root(), "_NET_CLIENT_LIST"))
      if (conn.window_property(client, "WM_TRANSIENT_FOR") == owner) return false;
    return true;
  });
}

bool reactivate(x11::Connection& conn, const RunningApp& app, std::chrono::milliseconds timeout) {
  // A window of 0 is never activated.
  if (app.window == 0) return false;
  activate(conn, app);
  return wait_until_active(conn, app.window, timeout);
}

}  // namespace tavlin_platform::activation
