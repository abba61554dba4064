/*
 * Runs fetch_rates against a local HTTP server that answers once. The tests check the request line
 * it sends and the error text for each kind of failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/rates/exchange_rates.h"
#include "app/rates/tests/sdmx_fixture.h"
#include "testing/http_server.h"

namespace tavlin::rates {
namespace {

using tavlin_testing::HttpServer;
using tavlin_testing::json_response;
using tavlin_testing::reply_with;
using ::testing::HasSubstr;

// The rate source answers once, then is gone.
constexpr auto kOnce = HttpServer::Serve::Once;

TEST(FetchRates, ReadsTheServedAnswer) {
  HttpServer server(
      reply_with(json_response(200, sdmx_answer(sdmx_series("0:1:0:0", 1, "1", "7.0931")))), kOnce);
  FetchResult result = fetch_rates(server.url());
  ASSERT_TRUE(result.has_value()) << result.error();
  // The recorded request line shows that the rates path is appended to the given base unchanged.
  EXPECT_EQ(*result, (std::vector<FetchedRate>{{"JPY", "0.070931", "2026-12-11"}}));
  EXPECT_EQ(server.requests().at(0).line,
            "GET /api/data/EXR/B..NOK.SP?format=sdmx-json&lastNObservations=1&locale=en HTTP/1.1");
}

TEST(FetchRates, Failures) {
  {
    HttpServer server(reply_with(json_response(503, "busy")), kOnce);
    EXPECT_THAT(fetch_rates(server.url()).error(), HasSubstr("503"));
  }
  {
    HttpServer server(reply_with(json_response(200, "<html>not json</html>")), kOnce);
    EXPECT_THAT(fetch_rates(server.url()).error(), HasSubstr("parse error"));
  }
  {
    // A 9 MiB body is over the 8 MiB limit that fetch_rates sets, so the size failure's fixed text
    // comes back.
    HttpServer server(reply_with(json_response(200, std::string(9 * 1024 * 1024, ' '))), kOnce);
    EXPECT_EQ(fetch_rates(server.url()).error(), "the answer is too large");
  }
  // An address with an unclosed bracket fails before any download starts.
  EXPECT_EQ(fetch_rates("http://[::1").error(), "not a URL");
  // Nothing listens on the discard port of loopback: the transfer's own error text.
  EXPECT_THAT(fetch_rates("http://127.0.0.1:9").error(), HasSubstr("127.0.0.1"));
}

}  // namespace
}  // namespace tavlin::rates
