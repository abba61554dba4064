/*
 * Runs a loopback HTTP/1.1 server for tests. The constructor binds a port and starts accept_loop,
 * which polls every 50 ms so that it notices stopping_, and starts a thread running serve for each
 * connection. serve reads requests one by one, records each under mutex_ and passes it to the
 * handler through a Connection that wraps the socket; it reads the next request only when the
 * handler called keep_alive. The destructor stops the acceptor first, so connections_ no longer
 * grows, then shuts down the open sockets to wake handlers blocked on their peer, and then joins
 * the connection threads.
 */
#include "testing/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tavlin_testing {
namespace {

// Bounds each wait for request bytes, so a client that stops sending ends its connection after 10
// s instead of hanging the test.
constexpr auto kIoTimeout = 10s;

int listen_on_loopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // A port given again after its server ended may still hold closed connections.
  int reuse = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // getsockname yields the port the kernel chose when 0 was asked for.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

bool wait_readable(int fd, std::chrono::milliseconds timeout) {
  pollfd entry{fd, POLLIN, 0};
  // poll returns 0 on timeout and -1 on error, both taken as not readable.
  return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Reads one request: the head up to its blank line, then Content-Length bytes.
bool read_request(int fd, HttpRequest& request) {
  std::string data;
  std::size_t head_end = std::string::npos;
  // Appends one recv's worth of bytes; a timeout, the peer closing (0) or an error gives false and
  // ends the request.
  auto fill = [&] {
    char buffer[4096];
    if (!wait_readable(fd, kIoTimeout)) return false;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
    return true;
  };
  // Reads until the blank line that ends the head; any body bytes received with it stay in `data`.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return false;
  }
  std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  request.line = head.substr(0, line_end);
  const std::string& first = request.line;
  std::size_t space = first.find(' ');
  request.method = first.substr(0, space);
  // The path lies between the first two spaces: in "GET /a HTTP/1.1" the spaces are at 3 and 6, so
  // this takes substr(4, 2), "/a".
  request.path = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
  // Header lines begin after the request line's CRLF; a head with no CRLF has no headers.
  std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      // Leading spaces are cut from the value and the name is lowercased, so "Content-Length" is
      // found below; a repeated name keeps its last value.
      request.headers[lower(line.substr(0, colon))] = value;
    }
    at = end + 2;
  }
  std::size_t length = 0;
  if (auto found = request.headers.find("content-length"); found != request.headers.end()) {
    length = std::stoul(found->second);
  }
  std::size_t body_start = head_end + 4;
  // Without a content-length header the length stays 0 and the body is empty.
  while (data.size() < body_start + length) {
    if (!fill()) return false;
  }
  request.body = data.substr(body_start, length);
  return true;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 503:
      return "Service Unavailable";
  }
  // Any status not listed gets the reason phrase "Status".
  return "Status";
}

}  // namespace

bool Connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE,
    // which would end the test process.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool Connection::wait_closed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is recomputed on each round, so all the reads together stay within `timeout`.
    if (left <= 0ms || !wait_readable(fd_, left)) return false;
    char buffer[256];
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    // Data from the peer is read and discarded; only end of stream (0) or a hard error counts as
    // closed.
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

void Gate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

bool Gate::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate covers an open() that came before this wait and spurious wakeups; the result is
  // false only on timeout.
  return changed_.wait_for(lock, timeout, [&] { return open_; });
}

HttpServer::HttpServer(Handler handler, Serve serve, int port)
    : handler_(std::move(handler)), serve_(serve), port_(port) {
  // If binding fails, listener_ stays -1, accept_loop returns at once and port_ keeps the
  // requested value.
  listener_ = listen_on_loopback(port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  // Set before the join, so accept_loop sees it within one 50 ms poll.
  stopping_ = true;
  acceptor_.join();
  {
    // Wake handlers that wait on their peer.
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& connection : connections_) connection.join();
  if (listener_ >= 0) ::close(listener_);
}

std::vector<HttpRequest> HttpServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

int HttpServer::connections() {
  std::lock_guard lock(mutex_);
  return accepted_;
}

void HttpServer::accept_loop() {
  while (!stopping_ && listener_ >= 0) {
    // The 50 ms bound sets how often stopping_ is checked.
    if (!wait_readable(listener_, 50ms)) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // In Once mode the listener closes after the first accept, so later connects are refused, and
    // the loop ends because listener_ is -1.
    if (serve_ == Serve::Once) {
      ::close(listener_);
      listener_ = -1;
    }
    // One lock guards the count, the socket list and the thread list that the destructor reads.
    std::lock_guard lock(mutex_);
    ++accepted_;
    open_fds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  for (bool more = true; more && !stopping_;) {
    HttpRequest request;
    if (!read_request(fd, request)) break;
    {
      std::lock_guard lock(mutex_);
      // The request is recorded before the handler runs, so requests() shows it even while a
      // handler blocks.
      requests_.push_back(request);
    }
    Connection connection(fd);
    handler_(request, connection);
    more = connection.kept_alive();
  }
  std::lock_guard lock(mutex_);
  // The socket leaves open_fds_ under the lock before it closes, so the destructor never shuts
  // down a number that was closed and maybe reused.
  open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
  ::close(fd);
}

std::string kept_json_response(int status, std::string_view body) {
  // Content-Length is the body's size: "{}" gives 2.
  return "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

std::string json_response(int status, std::string_view body) {
  std::string response = kept_json_response(status, body);
  // find gives the position of the blank line's CRLF pair; +2 puts the header just after the last
  // header's own CRLF.
  return response.insert(response.find("\r\n\r\n") + 2, "Connection: close\r\n");
}

HttpServer::Handler reply_with(std::string response) {
  // The same bytes answer every request, and keep_alive is never called, so each connection serves
  // a single request.
  return [response = std::move(response)](const HttpRequest&, Connection& connection) {
    connection.write(response);
  };
}

// Binds an ephemeral port and releases it at once, so nothing listens there.
int refused_port() {
  int port = 0;
  int fd = listen_on_loopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace tavlin_testing
