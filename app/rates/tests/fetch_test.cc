#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/rates/exchange_rates.h"
#include "app/rates/tests/sdmx_fixture.h"

namespace tavlin::rates {
namespace {

using ::testing::HasSubstr;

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
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, status = std::move(status), body = std::move(body)] {
      pollfd p{fd_, POLLIN, 0};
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
    thread_ = std::thread([] {});
    return request_line_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_line_;
};

TEST(FetchRates, ReadsTheServedAnswer) {
  OneShotServer server("200 OK", sdmx_answer(sdmx_series("0:1:0:0", 1, "1", "7.0931")));
  FetchResult result = fetch_rates(server.base());
  ASSERT_TRUE(std::holds_alternative<std::vector<FetchedRate>>(result))
      << std::get<std::string>(result);
  EXPECT_EQ(std::get<0>(result), (std::vector<FetchedRate>{{"JPY", "0.070931", "2026-12-11"}}));
  EXPECT_EQ(server.request_line(),
            "GET /api/data/EXR/B..NOK.SP?format=sdmx-json&lastNObservations=1&locale=en HTTP/1.1");
}

TEST(FetchRates, Failures) {
  {
    OneShotServer server("503 Service Unavailable", "busy");
    EXPECT_THAT(std::get<std::string>(fetch_rates(server.base())), HasSubstr("503"));
  }
  {
    OneShotServer server("200 OK", "<html>not json</html>");
    EXPECT_THAT(std::get<std::string>(fetch_rates(server.base())), HasSubstr("parse error"));
  }
  {
    OneShotServer server("200 OK", std::string(9 * 1024 * 1024, ' '));
    EXPECT_EQ(std::get<std::string>(fetch_rates(server.base())), "the answer is too large");
  }
  EXPECT_EQ(std::get<std::string>(fetch_rates("http://[::1")), "not a URL");
  // Nothing listens on the discard port of loopback: the transfer's own error text.
  EXPECT_THAT(std::get<std::string>(fetch_rates("http://127.0.0.1:9")), HasSubstr("127.0.0.1"));
}

}  // namespace
}  // namespace tavlin::rates
