/*
 * Tests download_bytes against a local HttpServer that sends fixed or endless replies. A body may
 * be as large as the cap and no larger. This holds both when the server announces a Content-Length
 * and when the client only learns the size by reading to the close. An endless body must be cut
 * off once it passes the cap. Bad URLs, error statuses and refused connections each map to a fixed
 * message.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/update/update.h"
#include "testing/http_server.h"

namespace tavlin_platform::update {
namespace {

using tavlin_testing::Connection;
using tavlin_testing::HttpRequest;
using tavlin_testing::HttpServer;

// A minimal 200 reply that closes the connection; with with_length false no Content-Length is
// sent, so the size is known only once the server closes.
std::string response(std::string_view body, bool with_length = true) {
  return "HTTP/1.1 200 OK\r\n" +
         (with_length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "") +
         "Connection: close\r\n\r\n" + std::string(body);
}

// With a cap of 100, bodies of 100 and 101 bytes are tried both ways, so the cap is tested at its
// exact edge by both the length check and the reading check.
TEST(DownloadBytes, AcceptsABodyOfExactlyTheCapAndNoMore) {
  const struct {
    std::string body;
    bool with_length;
    bool accepted;
  } cases[] = {
      {std::string(100, 'x'), true, true},
      {std::string(101, 'x'), true, false},  // refused from the announced length
      {std::string(100, 'x'), false, true},
      {std::string(101, 'x'), false, false},  // refused while reading
  };
  for (const auto& c : cases) {
    HttpServer server(tavlin_testing::reply_with(response(c.body, c.with_length)));
    auto got = download_bytes(server.url() + "/feed", 100);
    EXPECT_EQ(bool(got), c.accepted) << c.body.size() << " " << c.with_length;
    if (got)
      EXPECT_EQ(*got, c.body);
    else
      EXPECT_EQ(got.error(), "The download is too large");
  }
}

TEST(DownloadBytes, StopsReadingOnceTheCapIsPassed) {
  // A body without end: only a download that stops at the cap returns at all.
  std::atomic<uint64_t> sent = 0;
  // Writes 64 KiB chunks until 1 GiB has gone or a write fails, which happens once the client has
  // stopped reading and closed; sent counts what went through.
  HttpServer server([&](const HttpRequest&, Connection& connection) {
    if (!connection.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
    const std::string chunk(64 * 1024, 'x');
    while (sent < 1024ull * 1024 * 1024 && connection.write(chunk)) sent += chunk.size();
  });
  auto got = download_bytes(server.url() + "/update.tar.gz", 1024 * 1024);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "The download is too large");
  // Socket buffers let some data past the 1 MiB cap, so the bound is loose, but still far below
  // the server's 1 GiB.
  EXPECT_LT(sent.load(), 512ull * 1024 * 1024);
}

TEST(DownloadBytes, FailuresHaveTheirMessages) {
  // Replies 404 to every request; an error status is reported like a refused connection.
  HttpServer missing(tavlin_testing::reply_with(tavlin_testing::json_response(404, "")));
  const struct {
    std::string url;
    std::string message;
  } cases[] = {
      {"not a url", "Not a URL"},
      {"", "Not a URL"},
      {missing.url() + "/latest.json", "The download failed"},
      {"http://127.0.0.1:" + std::to_string(tavlin_testing::refused_port()) + "/x",
       "The download failed"},
  };
  for (const auto& c : cases) {
    auto got = download_bytes(c.url, 1024);
    ASSERT_FALSE(got) << c.url;
    EXPECT_EQ(got.error(), c.message) << c.url;
  }
}

}  // namespace
}  // namespace tavlin_platform::update
