// A connection to the X server of its own, with the few property reads the desktop bridges
// need. Each bridge keeps its own connection so that its event mask and extension flags
// (detectable autorepeat, root property changes) never touch the toolkit's connection.
// A connection may be used from any thread, by one thread at a time: a background task can
// wait for a re-activation while the main thread goes on.
//
// The toolkit's own connection can be borrowed too, for requests that must reach the server
// in order with the toolkit's (hints written just before it maps a window, in the same
// stream, need no round trip). On a borrowed connection only send requests and read their
// replies: its events are the toolkit's, so never wait for events there.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavlin_platform::x11 {

class Connection {
 public:
  // Connects to `display` (nullptr: $DISPLAY). Nullptr when there is no X server.
  static std::unique_ptr<Connection> open(const char* display = nullptr);
  // Uses a connection someone else opened to $DISPLAY and closes; nullptr for none.
  static std::unique_ptr<Connection> borrow(xcb_connection_t* conn);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return conn_; }
  xcb_window_t root() const { return root_; }
  int screen_number() const { return screen_number_; }
  int fd() const { return xcb_get_file_descriptor(conn_); }

  // Interned once per connection.
  xcb_atom_t atom(std::string_view name);

  // Property readers; nullopt when the property is missing or of another type.
  std::optional<uint32_t> cardinal(xcb_window_t window, std::string_view property);
  std::optional<xcb_window_t> window_property(xcb_window_t window, std::string_view property);
  std::vector<xcb_atom_t> atoms(xcb_window_t window, std::string_view property);
  std::vector<xcb_window_t> windows(xcb_window_t window, std::string_view property);
  // The raw bytes of a STRING or UTF8_STRING property.
  std::optional<std::string> text(xcb_window_t window, std::string_view property);

  // Waits until the server has handled every request sent so far.
  void sync();
  // Waits for the next event up to `timeout`; nullptr when none came. Caller frees.
  xcb_generic_event_t* wait_for_event(std::chrono::milliseconds timeout);

 private:
  Connection(xcb_connection_t* conn, int screen_number, bool owned);

  xcb_connection_t* conn_;
  bool owned_;
  int screen_number_;
  xcb_window_t root_ = 0;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
};

}  // namespace tavlin_platform::x11
