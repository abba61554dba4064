#include "app/launch/panel_requests.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::geteuid();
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
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return failed(errno == EADDRINUSE ? EEXIST : errno);
  // Bound: from here a failure removes the socket file it made.
  auto failed_bound = [&] {
    int error = errno;
    ::unlink(socket.c_str());
    return failed(error);
  };
  // The folder is private already; the file is too, also where the folder is not.
  if (::chmod(socket.c_str(), 0600) != 0 || ::lstat(socket.c_str(), &st) != 0 ||
      ::listen(fd.get(), 8) != 0)
    return failed_bound();
  Descriptor wake(::eventfd(0, EFD_CLOEXEC));
  if (wake.get() < 0) return failed_bound();
  std::unique_ptr<PanelRequestListener> listener(
      new PanelRequestListener(fd.release(), wake.release(), socket));
  listener->device_ = st.st_dev;
  listener->inode_ = st.st_ino;
  return listener;
}

PanelRequestListener::PanelRequestListener(int fd, int wake_fd, std::filesystem::path socket)
    : fd_(fd), wake_fd_(wake_fd), socket_(std::move(socket)) {}

void PanelRequestListener::start(Handler handler) {
  if (thread_.joinable()) return;
  handler_ = std::move(handler);
  thread_ = std::thread([this] { run(); });
}

PanelRequestListener::~PanelRequestListener() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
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

void PanelRequestListener::run() {
  for (;;) {
    pollfd fds[] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      // Out of descriptors: let some go before trying again rather than spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    serve(connection);
    ::close(connection);
  }
}

void PanelRequestListener::serve(int connection) {
  if (!peer_is_this_user(connection)) return;
  const auto deadline = Clock::now() + kRequestReadTime;
  std::string line = read_line(connection, kMaxRequestBytes, deadline);
  if (line.empty() || line.back() != '\n') return;
  line.pop_back();
  auto request = parse_panel_request(line);
  if (!request) return;
  handler_(*request);
  send_all(connection, kAnswer, deadline);
}

// ---- the second start

bool send_panel_request(const std::filesystem::path& socket, const PanelRequest& request) {
  if (!fits_socket_address(socket)) return false;
  const sockaddr_un address = socket_address(socket);
  const auto connect_deadline = Clock::now() + kConnectPatience;
  int fd = -1;
  for (;;) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    int error = errno;
    ::close(fd);
    // Not there yet, or its queue is full: the instance is starting or busy.
    bool passing = error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
    if (!passing || Clock::now() >= connect_deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto deadline = Clock::now() + kAnswerPatience;
  bool answered = peer_is_this_user(fd) && send_all(fd, panel_request_line(request), deadline) &&
                  read_line(fd, kAnswer.size(), deadline) == kAnswer;
  ::close(fd);
  return answered;
}

}  // namespace tavlin
