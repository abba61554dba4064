/*
 * Wraps one xcb connection, either opened here and closed on destruction or borrowed and left
 * open. The constructor finds the chosen screen's root window once, atom() interns names and
 * caches them, and every property reader goes through get_property, whose malloc'd replies Reply
 * frees. sync() and wait_for_event() block only on this connection's socket.
 */
#include "platform/x11/connection.h"

#include <poll.h>

#include <cstdlib>

namespace tavlin_platform::x11 {

namespace {

// Frees xcb replies on every return path, early ones included.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace

std::unique_ptr<Connection> Connection::open(const char* display) {
  int screen = 0;
  xcb_connection_t* conn = xcb_connect(display, &screen);
  // On failure xcb_connect returns an object in an error state rather than null, and that object
  // still has to be released.
  if (!conn || xcb_connection_has_error(conn)) {
    if (conn) xcb_disconnect(conn);
    return nullptr;
  }
  return std::unique_ptr<Connection>(new Connection(conn, screen, true));
}

std::unique_ptr<Connection> Connection::borrow(xcb_connection_t* conn) {
  if (!conn || xcb_connection_has_error(conn)) return nullptr;
  // The screen $DISPLAY names, as the toolkit connected to it.
  int screen = 0;
  char* host = nullptr;
  int display = 0;
  // A null name makes xcb_parse_display read $DISPLAY: ":0.1" gives screen 1, and a missing or
  // malformed value gives 0. The parser allocates host, so it is freed at once.
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
  std::free(host);
  return std::unique_ptr<Connection>(new Connection(conn, screen, false));
}

Connection::Connection(xcb_connection_t* conn, int screen_number, bool owned)
    : conn_(conn), owned_(owned), screen_number_(screen_number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  // If the server has fewer screens than screen_number_, the iterator runs out and root_ stays 0.
  for (int i = 0; it.rem && i < screen_number_; ++i) xcb_screen_next(&it);
  if (it.rem) root_ = it.data->root;
}

Connection::~Connection() {
  if (owned_) xcb_disconnect(conn_);
}

xcb_atom_t Connection::atom(std::string_view name) {
  std::string key(name);
  if (auto it = atoms_.find(key); it != atoms_.end()) return it->second;
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
  xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  // Only real atoms are cached, so a failed intern is retried on the next call.
  if (a != XCB_ATOM_NONE) atoms_.emplace(std::move(key), a);
  return a;
}

namespace {

Reply<xcb_get_property_reply_t> get_property(xcb_connection_t* conn, xcb_window_t window,
                                             xcb_atom_t property, xcb_atom_t type) {
  // Reads at most 4096 32-bit units. On a type mismatch the server returns the real type and no
  // value bytes, which the callers' length and format checks turn into nullopt or an empty vector.
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, window, property, type, 0, 4096), nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE) return nullptr;
  return reply;
}

}  // namespace

std::optional<uint32_t> Connection::cardinal(xcb_window_t window, std::string_view property) {
  auto reply = get_property(conn_, window, atom(property), XCB_ATOM_CARDINAL);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
    return std::nullopt;
  return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

std::optional<xcb_window_t> Connection::window_property(xcb_window_t window,
                                                        std::string_view property) {
  auto reply = get_property(conn_, window, atom(property), XCB_ATOM_WINDOW);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
    return std::nullopt;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

std::vector<xcb_atom_t> Connection::atoms(xcb_window_t window, std::string_view property) {
  auto reply = get_property(conn_, window, atom(property), XCB_ATOM_ATOM);
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 12 bytes give 3 atoms.
  return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

std::vector<xcb_window_t> Connection::windows(xcb_window_t window, std::string_view property) {
  auto reply = get_property(conn_, window, atom(property), XCB_ATOM_WINDOW);
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

std::optional<std::string> Connection::text(xcb_window_t window, std::string_view property) {
  auto reply = get_property(conn_, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY);
  if (!reply || reply->format != 8) return std::nullopt;
  // Both string types are accepted from one request, so the type is checked here rather than
  // requested.
  if (reply->type != XCB_ATOM_STRING && reply->type != atom("UTF8_STRING")) return std::nullopt;
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(data, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

void Connection::sync() {
  // Any reply to GetInputFocus arrives only after every earlier request was handled.
  std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

xcb_generic_event_t* Connection::wait_for_event(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) return e;
    if (xcb_connection_has_error(conn_)) return nullptr;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return nullptr;
    pollfd p{fd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()) + 1);
  }
}

}  // namespace tavlin_platform::x11
