#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/rates/exchange_rates.h"
#include "app/rates/tests/one_shot_server.h"
#include "app/rates/tests/sdmx_fixture.h"

namespace tavlin::rates {
namespace {

using ::testing::HasSubstr;

TEST(FetchRates, ReadsTheServedAnswer) {
  OneShotServer server("200 OK", sdmx_answer(sdmx_series("0:1:0:0", 1, "1", "7.0931")));
  FetchResult result = fetch_rates(server.base());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, (std::vector<FetchedRate>{{"JPY", "0.070931", "2026-12-11"}}));
  EXPECT_EQ(server.request_line(),
            "GET /api/data/EXR/B..NOK.SP?format=sdmx-json&lastNObservations=1&locale=en HTTP/1.1");
}

TEST(FetchRates, Failures) {
  {
    OneShotServer server("503 Service Unavailable", "busy");
    EXPECT_THAT(fetch_rates(server.base()).error(), HasSubstr("503"));
  }
  {
    OneShotServer server("200 OK", "<html>not json</html>");
    EXPECT_THAT(fetch_rates(server.base()).error(), HasSubstr("parse error"));
  }
  {
    OneShotServer server("200 OK", std::string(9 * 1024 * 1024, ' '));
    EXPECT_EQ(fetch_rates(server.base()).error(), "the answer is too large");
  }
  EXPECT_EQ(fetch_rates("http://[::1").error(), "not a URL");
  // Nothing listens on the discard port of loopback: the transfer's own error text.
  EXPECT_THAT(fetch_rates("http://127.0.0.1:9").error(), HasSubstr("127.0.0.1"));
}

}  // namespace
}  // namespace tavlin::rates
