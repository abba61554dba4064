// A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port) that plays a model server in
// tests. Each connection runs a handler on its own thread; every wait is bounded, and
// the destructor stops everything.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavlin_ai::testing {

using namespace std::chrono_literals;

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// One accepted connection, as the handler sees it.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  // Writes all bytes; false once the peer is gone.
  bool write(std::string_view bytes);
  // Waits until the peer closes the connection; false after `timeout`.
  bool wait_closed(std::chrono::milliseconds timeout = 10s);

 private:
  int fd_;
};

// A latch that a test opens once; waits are bounded.
class Gate {
 public:
  void open();
  bool wait(std::chrono::milliseconds timeout = 10s);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class FakeServer {
 public:
  using Handler = std::function<void(const HttpRequest&, Connection&)>;
  explicit FakeServer(Handler handler);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Every request received so far, in order of arrival.
  std::vector<HttpRequest> requests();

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> open_fds_;
  std::thread acceptor_;
};

// Response pieces of an OpenAI-compatible server.
std::string json_response(int status, std::string_view body);
std::string event_stream_head();
std::string delta_event(std::string_view content);
std::string finish_event(std::string_view reason);
std::string done_event();
// "GET /v1/models" answered with the given model ids.
std::string models_response(const std::vector<std::string>& ids);

// A port on 127.0.0.1 that refuses connections (bound once, then released).
int refused_port();

}  // namespace tavlin_ai::testing
