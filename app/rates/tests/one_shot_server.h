/*
 * Serves one canned HTTP response on a loopback port chosen by the kernel. The constructor binds,
 * listens and starts a thread that waits for one connection. That thread reads up to the end of
 * the request headers, records the first line, sends the status and body, and closes the
 * connection. request_line joins the thread before returning the recorded line, and the destructor
 * joins it before closing the listening socket.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace tavlin::rates {

// A one-answer HTTP server on 127.0.0.1 that gives up after a few seconds.
class OneShotServer {
 public:
  OneShotServer(std::string status, std::string body) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 1);
    socklen_t len = sizeof addr;
    // The address was zero-initialised, so the bind asked for port 0 and the kernel picked a free
    // port; getsockname reads back which one.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, status = std::move(status), body = std::move(body)] {
      pollfd p{fd_, POLLIN, 0};
      // Each wait gives up after 5000 ms, so a test whose client never connects or never finishes
      // its request still ends.
      if (poll(&p, 1, 5000) != 1) return;
      int client = accept(fd_, nullptr, nullptr);
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd c{client, POLLIN, 0};
        if (poll(&c, 1, 5000) != 1) break;
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      // Only the first line is kept, for example "GET /path HTTP/1.1".
      request_line_ = request.substr(0, request.find("\r\n"));
      std::string answer = "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\n" +
                           "Content-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body;
      for (size_t sent = 0; sent < answer.size();) {
        ssize_t n = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(client);
    });
  }
  ~OneShotServer() {
    thread_.join();
    close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string request_line() {
    thread_.join();
    // A no-op thread replaces the joined one, so the destructor's join still has a joinable
    // thread.
    thread_ = std::thread([] {});
    return request_line_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_line_;
};

}  // namespace tavlin::rates
