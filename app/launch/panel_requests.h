// Requests to the running Tavlin from a second start: "Tavlin" again shows the panel,
// "Tavlin --toggle" toggles it. This is the way in for the desktop's own keyboard shortcut
// settings, where the hot key cannot be grabbed (a Wayland session, a key the window
// manager keeps).
//
// Only the instance that holds the data folder's lock (instance_lock.h) listens, on a Unix
// stream socket that only the same user can use:
// - "tavlin.socket" in the private data folder; when that path does not fit a socket
//   address, "tavlin-{device}-{inode}.socket" (of the data folder, in hex) in
//   $XDG_RUNTIME_DIR, and only when that folder is the user's own and closed to others;
// - the socket file is 0600, and each end checks the other's user id (SO_PEERCRED): a peer
//   of another user is never read, and a second start never writes to another user's
//   socket;
// - a socket left behind by a crashed instance is replaced by the next holder of the lock,
//   so two processes never race for it.
//
// A request is one line, at most kMaxRequestBytes bytes with its line feed, read within
// kRequestReadTime of the connection: "show" or "toggle", optionally followed by one space
// and the launcher's startup id (DESKTOP_STARTUP_ID, see valid_startup_id). Anything else is
// dropped without an answer.
//
// Every connection waits in one poll set with its own deadline, so silent ones hold up no
// one, and there are only so many of them (kMaxSilent). Requests are
// carried out one change at a time: those that come while a change is being carried out
// wait, and are then carried out together as the one change they come to (PanelChange), so
// that a burst leaves nothing queued behind it. A request whose sender no longer waits (it
// hung up, or kAnswerPatience has passed since its connection) is dropped. A request
// carried out is answered "ok", so that the second start can tell a running instance from
// one that is gone or stuck.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/expected.h"

namespace tavlin {

struct PanelRequest {
  enum class Kind : uint8_t { Show, Toggle };
  Kind kind = Kind::Show;
  // The launcher's startup id; empty when it gave none.
  std::string startup_id;
  friend bool operator==(const PanelRequest&, const PanelRequest&) = default;
};

// What requests that waited together come to: carried out at once, it leaves the panel as
// carrying them out one by one would. Show also gives a shown panel the keyboard back.
struct PanelChange {
  enum class Kind : uint8_t { None, Toggle, Show, Hide };
  Kind kind = Kind::None;
  // When the first of the requests was read; a show's open latency counts from there.
  std::chrono::steady_clock::time_point requested{};
  // Every launcher's startup id, in the order the requests came, so that each launcher's
  // feedback ends.
  std::vector<std::string> startup_ids;
  friend bool operator==(const PanelChange&, const PanelChange&) = default;
};

// `change`, then the request `next`. Two toggles leave the panel where it was (a shortcut
// pressed twice quickly); a show then a toggle hides it; a toggle then a show shows it.
PanelChange::Kind then(PanelChange::Kind change, PanelRequest::Kind next);

inline constexpr size_t kMaxRequestBytes = 256;
inline constexpr size_t kMaxStartupIdBytes = 200;
inline constexpr std::chrono::milliseconds kRequestReadTime{1000};
// Connections held at once, each a descriptor of the instance: at most kMaxSilent that have
// not sent their whole request yet (past that, a new one with nothing to say yet is let go
// at once), and kMaxConnections in all (past that, new ones wait in the socket's queue).
inline constexpr size_t kMaxSilent = 64;
inline constexpr size_t kMaxConnections = 256;

// A startup id as the listener takes it: 1 to kMaxStartupIdBytes printable ASCII
// characters other than space, '"' and '\'. Launchers' ids ("gnome-shell/app/42-0-host_TIME
// 1234", "host;1;2;3_TIME4") fit; the limits keep the line short and the id safe to quote
// in the X messages that end the launch feedback.
bool valid_startup_id(std::string_view id);

// One request line without its line feed; nothing unless it is exactly one of the forms
// above.
std::optional<PanelRequest> parse_panel_request(std::string_view line);

// The line a second start sends, line feed included. An id that is not valid is left out:
// the request still goes through, only without the launcher's feedback.
std::string panel_request_line(const PanelRequest& request);

// What a second start asks for: a toggle or a show, with the launcher's startup id
// (DESKTOP_STARTUP_ID) when it gave one.
PanelRequest second_start_request(bool toggle);

// Where the instance of `data_folder` listens (see above); nothing when no private place
// fits a socket address. The folder must exist.
std::optional<std::filesystem::path> panel_request_socket(const std::filesystem::path& data_folder);

// The listening end, owned by the instance that holds the lock.
class PanelRequestListener {
 public:
  // Called on the listener's thread with the next change to carry out. `done` must be
  // called once the change has been carried out (from any thread, also after the listener
  // is gone); its requests are answered then, and only then is the next change handed over.
  using Handler = std::function<void(const PanelChange& change, std::function<void()> done)>;

  // Listens at `socket`, replacing a socket left there; anything else in its place is an
  // error that says what is there. Call only while holding the data folder's lock.
  static tavlin_base::Expected<std::unique_ptr<PanelRequestListener>, std::string> listen(
      const std::filesystem::path& socket);

  // Starts taking requests; connections made before wait until now. Call once.
  void start(Handler handler);

  // Stops taking requests and removes the socket file. Requests not yet answered are
  // dropped; a `done` still to come is ignored.
  ~PanelRequestListener();
  PanelRequestListener(const PanelRequestListener&) = delete;
  PanelRequestListener& operator=(const PanelRequestListener&) = delete;

 private:
  struct Signal;
  PanelRequestListener(int fd, int wake_fd, std::shared_ptr<Signal> carried,
                       std::filesystem::path socket);
  void run();

  int fd_ = -1;
  int wake_fd_ = -1;
  std::shared_ptr<Signal> carried_;  // written by `done`, read by the listener
  std::filesystem::path socket_;
  uint64_t device_ = 0, inode_ = 0;  // the socket file we made, removed only if still there
  Handler handler_;
  std::thread thread_;
};

// How long a second start tries again while the socket's queue is full or the instance lets
// its connection go unread, and how long it then waits for the answer.
inline constexpr std::chrono::milliseconds kConnectPatience{1000};
inline constexpr std::chrono::milliseconds kAnswerPatience{5000};

enum class SendResult : uint8_t {
  Answered,    // the instance answered "ok": the request was carried out
  NoListener,  // nothing of this user's listens there
  // The connection closed without an answer: the instance let the request go (it never came
  // whole, its sender was given up on, or the instance quit or ended), so it is not carried
  // out, or only by an instance that is gone.
  Dropped,
  // No answer within kAnswerPatience: the instance may still be carrying the request out.
  NoAnswer,
  // A process of this user listens there, but `ask` turned it down: nothing was sent.
  NotAsked,
};

// Sends `request` to the instance listening at `socket`; a socket that is missing or refuses
// connections is NoListener at once (hand_over.h waits for a starting instance). Once
// connected, and before anything is sent, `ask` (when given) is told which process listens:
// the one that made the socket listen, by its process id (SO_PEERCRED); false sends nothing.
SendResult send_panel_request(const std::filesystem::path& socket, const PanelRequest& request,
                              const std::function<bool(pid_t listener)>& ask = {});

}  // namespace tavlin
