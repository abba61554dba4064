#include "app/launch/panel_requests.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/descriptor.h"

namespace tavlin {

namespace {

using Clock = std::chrono::steady_clock;
using tavlin_base::Descriptor;

constexpr std::string_view kShow = "show";
constexpr std::string_view kToggle = "toggle";
constexpr std::string_view kAnswer = "ok\n";

std::string_view word(PanelRequest::Kind kind) {
  return kind == PanelRequest::Kind::Toggle ? kToggle : kShow;
}

bool fits_socket_address(const std::filesystem::path& path) {
  return !path.empty() && path.native().size() < sizeof(sockaddr_un::sun_path);
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

// $XDG_RUNTIME_DIR when it is an absolute folder of this user that no one else may enter.
std::optional<std::filesystem::path> private_runtime_folder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || dir[0] != '/') return std::nullopt;
  struct stat st {};
  if (::lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return std::nullopt;
  return std::filesystem::path(dir);
}

// The process at the other end of the connection `fd` and its user, as the kernel recorded
// them when the connection (or, for a second start, the listening socket) was made.
std::optional<ucred> peer_credentials(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return std::nullopt;
  return peer;
}

bool peer_is_this_user(int fd) {
  const auto peer = peer_credentials(fd);
  return peer && peer->uid == ::geteuid();
}

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads from the non-blocking `fd` until a line feed, end of file, `limit` bytes or the
// deadline; what came, with its line feed if one did.
std::string read_line(int fd, size_t limit, Clock::time_point deadline) {
  std::string line;
  char buffer[kMaxRequestBytes];
  while (line.size() < limit && line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, limit - line.size()), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  return line;
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, milliseconds_until(deadline)) <= 0) return false;
  }
  return true;
}

}  // namespace

bool valid_startup_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxStartupIdBytes) return false;
  for (char c : id)
    if (c <= ' ' || c > '~' || c == '"' || c == '\\') return false;
  return true;
}

std::optional<PanelRequest> parse_panel_request(std::string_view line) {
  std::string_view first = line.substr(0, line.find(' '));
  PanelRequest request;
  if (first == kShow)
    request.kind = PanelRequest::Kind::Show;
  else if (first == kToggle)
    request.kind = PanelRequest::Kind::Toggle;
  else
    return std::nullopt;
  if (first.size() == line.size()) return request;
  std::string_view id = line.substr(first.size() + 1);
  if (!valid_startup_id(id)) return std::nullopt;
  request.startup_id = id;
  return request;
}

std::string panel_request_line(const PanelRequest& request) {
  std::string line(word(request.kind));
  if (valid_startup_id(request.startup_id)) line += " " + request.startup_id;
  return line + "\n";
}

PanelRequest second_start_request(bool toggle) {
  PanelRequest request;
  request.kind = toggle ? PanelRequest::Kind::Toggle : PanelRequest::Kind::Show;
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) request.startup_id = id;
  return request;
}

std::optional<std::filesystem::path> panel_request_socket(
    const std::filesystem::path& data_folder) {
  auto in_folder =
      (data_folder.empty() ? std::filesystem::path(".") : data_folder) / "tavlin.socket";
  if (fits_socket_address(in_folder)) return in_folder;
  auto runtime = private_runtime_folder();
  struct stat folder {};
  if (!runtime || ::stat(data_folder.c_str(), &folder) != 0) return std::nullopt;
  char name[64];
  std::snprintf(name, sizeof name, "tavlin-%llx-%llx.socket",
                static_cast<unsigned long long>(folder.st_dev),
                static_cast<unsigned long long>(folder.st_ino));
  auto in_runtime = *runtime / name;
  if (fits_socket_address(in_runtime)) return in_runtime;
  return std::nullopt;
}

// ---- the listener

PanelChange::Kind then(PanelChange::Kind change, PanelRequest::Kind next) {
  using Change = PanelChange::Kind;
  if (next == PanelRequest::Kind::Show) return Change::Show;
  switch (change) {
    case Change::None:
      return Change::Toggle;
    case Change::Toggle:
      return Change::None;
    case Change::Show:
      return Change::Hide;
    case Change::Hide:
      return Change::Show;
  }
  return Change::Toggle;
}

// The handler's `done` writes here; it outlives the listener while a `done` is held.
struct PanelRequestListener::Signal {
  explicit Signal(int event_fd) : fd(event_fd) {}
  Descriptor fd;
};

namespace {

// What is at `path` in place of the socket, as the diagnostic names it.
std::string what_is_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "something";
  if (S_ISREG(st.st_mode)) return "a file";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISLNK(st.st_mode)) return "a link";
  return "a special file";
}

void raise_event(int fd) {
  uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void clear_event(int fd) {
  uint64_t count = 0;
  while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace

tavlin_base::Expected<std::unique_ptr<PanelRequestListener>, std::string>
PanelRequestListener::listen(const std::filesystem::path& socket) {
  auto failed = [&](int error) {
    return tavlin_base::unexpected("can't listen at " + socket.string() + ": " +
                                   std::strerror(error));
  };
  if (!fits_socket_address(socket)) return failed(ENAMETOOLONG);
  // Left by an instance that ended without removing it: we hold the lock now. Anything but
  // a socket is not ours to remove, and bind then fails on it.
  struct stat st {};
  if (::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(socket.c_str());

  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return failed(errno);
  sockaddr_un address = socket_address(socket);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EADDRINUSE) return failed(errno);
    return tavlin_base::unexpected("can't listen at " + socket.string() + ": " +
                                   what_is_at(socket) +
                                   " is there, not a socket; remove it so that a second start "
                                   "can reach this Tavlin");
  }
  // Bound: from here a failure removes the socket file it made.
  auto failed_bound = [&] {
    int error = errno;
    ::unlink(socket.c_str());
    return failed(error);
  };
  // The folder is private already; the file is too, also where the folder is not. The
  // queue is the system's longest: connections are taken as fast as they come anyway.
  if (::chmod(socket.c_str(), 0600) != 0 || ::lstat(socket.c_str(), &st) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0)
    return failed_bound();
  Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  auto carried = std::make_shared<Signal>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0 || carried->fd.get() < 0) return failed_bound();
  std::unique_ptr<PanelRequestListener> listener(
      new PanelRequestListener(fd.release(), wake.release(), std::move(carried), socket));
  listener->device_ = st.st_dev;
  listener->inode_ = st.st_ino;
  return listener;
}

PanelRequestListener::PanelRequestListener(int fd, int wake_fd, std::shared_ptr<Signal> carried,
                                           std::filesystem::path socket)
    : fd_(fd), wake_fd_(wake_fd), carried_(std::move(carried)), socket_(std::move(socket)) {}

void PanelRequestListener::start(Handler handler) {
  if (thread_.joinable()) return;
  handler_ = std::move(handler);
  thread_ = std::thread([this] { run(); });
}

PanelRequestListener::~PanelRequestListener() {
  if (thread_.joinable()) {
    raise_event(wake_fd_);
    thread_.join();
  }
  // Only our own socket file: a later instance may have replaced it meanwhile.
  struct stat st {};
  if (::lstat(socket_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == device_ &&
      st.st_ino == inode_)
    ::unlink(socket_.c_str());
  ::close(fd_);
  ::close(wake_fd_);
}

namespace {

// One connection of a second start, from its acceptance to its answer.
struct Connection {
  enum class State : uint8_t { Reading, Waiting, Carrying };
  std::unique_ptr<Descriptor> fd;
  State state = State::Reading;
  Clock::time_point accepted;
  Clock::time_point deadline;  // Reading: for the line; Waiting: the sender's patience
  std::string bytes;
  PanelRequest request;
  Clock::time_point read_at;
  uint64_t order = 0;  // requests are carried out in the order they were read
};

// Reads what has come; true once the connection is done with, dropped or with its request.
bool read_request(Connection& c, uint64_t order) {
  char buffer[kMaxRequestBytes];
  for (;;) {
    ssize_t n = ::recv(c.fd->get(), buffer, kMaxRequestBytes - c.bytes.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) return true;  // closed or failed before a whole line
    c.bytes.append(buffer, static_cast<size_t>(n));
    if (size_t end = c.bytes.find('\n'); end != std::string::npos) {
      // One line and nothing after it.
      if (end + 1 != c.bytes.size()) return true;
      auto request = parse_panel_request(std::string_view(c.bytes).substr(0, end));
      if (!request) return true;
      c.request = std::move(*request);
      c.state = Connection::State::Waiting;
      c.deadline = c.accepted + kAnswerPatience;
      c.read_at = Clock::now();
      c.order = order;
      return false;
    }
    if (c.bytes.size() >= kMaxRequestBytes) return true;
  }
}

}  // namespace

void PanelRequestListener::run() {
  std::vector<Connection> connections;
  uint64_t next_order = 0;
  bool carrying = false;
  // Out of descriptors: accepting waits a moment rather than spin.
  std::optional<Clock::time_point> accept_again;
  const int carried_fd = carried_->fd.get();

  auto reading = [](const Connection& c) { return c.state == Connection::State::Reading; };

  for (;;) {
    const Clock::time_point now = Clock::now();
    if (accept_again && now >= *accept_again) accept_again.reset();
    const bool accepting = connections.size() < kMaxConnections && !accept_again;

    std::vector<pollfd> fds;
    fds.reserve(connections.size() + 3);
    fds.push_back({wake_fd_, POLLIN, 0});
    fds.push_back({carried_fd, POLLIN, 0});
    fds.push_back({accepting ? fd_ : -1, POLLIN, 0});
    std::optional<Clock::time_point> wake_at = accept_again;
    for (const Connection& c : connections) {
      // A waiting one is watched only for its sender hanging up; one being carried out not
      // at all until its change is done, or a hang-up, which poll always reports, would
      // wake it at once again and again.
      const int fd = c.state == Connection::State::Carrying ? -1 : c.fd->get();
      fds.push_back({fd, static_cast<short>(reading(c) ? POLLIN : 0), 0});
      if (c.state != Connection::State::Carrying && (!wake_at || c.deadline < *wake_at))
        wake_at = c.deadline;
    }
    int timeout = wake_at ? milliseconds_until(*wake_at) : -1;
    // Rounded down: wake no earlier than the deadline.
    if (wake_at && timeout < 1 && *wake_at > now) timeout = 1;
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;

    // What the connections said, or that they hung up; fds[3 + i] is connections[i].
    const Clock::time_point after = Clock::now();
    auto done_with = [&](Connection& c, short revents) {
      if (c.state == Connection::State::Reading) {
        if (revents != 0 && read_request(c, next_order++)) return true;
        if (c.state == Connection::State::Reading) return after >= c.deadline;
      }
      // A request whose sender no longer waits.
      const bool hung_up = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      return c.state == Connection::State::Waiting && (hung_up || after >= c.deadline);
    };
    size_t kept = 0;
    for (size_t i = 0; i < connections.size(); ++i) {
      if (done_with(connections[i], fds[3 + i].revents)) continue;
      if (kept != i) connections[kept] = std::move(connections[i]);
      ++kept;
    }
    connections.resize(kept);

    // The change being carried out is done: its requests are answered.
    if (fds[1].revents != 0) {
      clear_event(carried_fd);
      carrying = false;
      std::erase_if(connections, [](const Connection& c) {
        if (c.state != Connection::State::Carrying) return false;
        ::send(c.fd->get(), kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return true;
      });
    }

    // New connections: another user's is closed unread, and a request already written is
    // read at once, so that only those with nothing to say yet count as silent.
    if (accepting && fds[2].revents != 0) {
      size_t silent = size_t(std::count_if(connections.begin(), connections.end(), reading));
      // A batch at a time: a queue that a flood keeps full must not keep the others waiting.
      for (size_t batch = 0; batch < kMaxSilent && connections.size() < kMaxConnections; ++batch) {
        int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            accept_again = Clock::now() + std::chrono::milliseconds(100);
          break;
        }
        Connection c;
        c.fd = std::make_unique<Descriptor>(accepted);
        if (!peer_is_this_user(accepted)) continue;
        c.accepted = Clock::now();
        c.deadline = c.accepted + kRequestReadTime;
        if (read_request(c, next_order++)) continue;
        // Those that came first keep their places: a flood of silent connections only
        // ever loses its newest.
        if (reading(c) && silent >= kMaxSilent) continue;
        silent += reading(c) ? 1 : 0;
        connections.push_back(std::move(c));
      }
    }

    // The next change: every request still waiting, in the order they were read.
    if (!carrying) {
      // A sender may have given up since the poll, or written and hung up at once.
      std::erase_if(connections, [](const Connection& c) {
        if (c.state != Connection::State::Waiting) return false;
        pollfd p{c.fd->get(), 0, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      });
      std::vector<Connection*> waiting;
      for (Connection& c : connections)
        if (c.state == Connection::State::Waiting) waiting.push_back(&c);
      if (!waiting.empty()) {
        std::sort(waiting.begin(), waiting.end(),
                  [](const Connection* a, const Connection* b) { return a->order < b->order; });
        PanelChange change;
        change.requested = waiting.front()->read_at;
        for (Connection* c : waiting) {
          change.kind = then(change.kind, c->request.kind);
          if (!c->request.startup_id.empty()) change.startup_ids.push_back(c->request.startup_id);
          c->state = Connection::State::Carrying;
        }
        carrying = true;
        handler_(change, [carried = carried_] { raise_event(carried->fd.get()); });
      }
    }
  }
}

// ---- the second start

SendResult send_panel_request(const std::filesystem::path& socket, const PanelRequest& request,
                              const std::function<bool(pid_t listener)>& ask) {
  if (!fits_socket_address(socket)) return SendResult::NoListener;
  const sockaddr_un address = socket_address(socket);
  const auto connect_deadline = Clock::now() + kConnectPatience;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return SendResult::NoListener;
    Descriptor connection(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      // Its queue full: it is busy.
      const int error = errno;
      const bool passing = error == EAGAIN || error == EINTR;
      if (!passing || Clock::now() >= connect_deadline) return SendResult::NoListener;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const auto peer = peer_credentials(fd);
    if (!peer || peer->uid != ::geteuid()) return SendResult::NoListener;
    if (ask && !ask(peer->pid)) return SendResult::NotAsked;
    const auto deadline = Clock::now() + kAnswerPatience;
    const bool sent = send_all(fd, panel_request_line(request), deadline);
    if (sent && read_line(fd, kAnswer.size(), deadline) == kAnswer) return SendResult::Answered;
    const auto now = Clock::now();
    if (now >= deadline) return SendResult::NoAnswer;
    // Let go unanswered, most often before the request could be read: an instance flooded
    // with silent connections lets new ones go that have said nothing yet. It is asked again
    // while the connection patience lasts.
    if (now >= connect_deadline) return SendResult::Dropped;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tavlin
