// A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port) that plays a remote
// server in tests: the exchange rate source, a model server. Each connection
// runs a handler on its own thread; every wait is bounded, and the destructor
// stops everything.
//
//   HttpServer server(reply_with(json_response(200, "{}")), HttpServer::Serve::Once);
//   fetch(server.url());
//   EXPECT_EQ(server.requests().at(0).line, "GET / HTTP/1.1");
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

namespace tavlin_testing {

using namespace std::chrono_literals;

struct HttpRequest {
  std::string line;  // the request line as sent, "GET /path HTTP/1.1"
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
  // Says the response written is whole and delimited (no "Connection: close"), so the
  // server reads the next request on this connection, as a keep-alive server does.
  void keep_alive() { keep_alive_ = true; }
  bool kept_alive() const { return keep_alive_; }

 private:
  int fd_;
  bool keep_alive_ = false;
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

class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, Connection&)>;
  enum class Serve {
    Every,  // every connection until the server is destroyed
    Once,   // the first connection; later ones are refused, as by a server gone away
  };
  // `port` 0 takes an ephemeral one; another binds that port, e.g. to stand in for a
  // server that went away and came back.
  explicit HttpServer(Handler handler, Serve serve = Serve::Every, int port = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Every request received so far, in order of arrival.
  std::vector<HttpRequest> requests();
  // How many connections were accepted so far.
  int connections();

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  Serve serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  int accepted_ = 0;
  std::vector<std::thread> connections_;
  std::vector<int> open_fds_;
  std::thread acceptor_;
};

// A handler that writes the same whole response to every request.
HttpServer::Handler reply_with(std::string response);

// A complete response with a JSON content type and "Connection: close".
std::string json_response(int status, std::string_view body);
// The same without "Connection: close", for a handler that calls `keep_alive`.
std::string kept_json_response(int status, std::string_view body);

// A port on 127.0.0.1 that refuses connections (bound once, then released).
int refused_port();

}  // namespace tavlin_testing
