/*
 * Tests refresh_if_due against a local HTTP server that answers only once. They check that a fetch
 * starts at once and only one runs at a time, and that its result reaches the ExchangeRates
 * global, the database and its observers. They also check that a failed fetch holds off new ones
 * for ten minutes and that the fetch_rates setting stops fetching. Each test gets a fresh
 * in-memory database, default settings and rates loaded from that database, and told counts each
 * notification of the rates global.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/rates/exchange_rates.h"
#include "app/rates/tests/sdmx_fixture.h"
#include "core/settings/global.h"
#include "store/database.h"
#include "store/queries.h"
#include "testing/http_server.h"
#include "ui/app.h"
#include "ui/testing/test_platform.h"

namespace tavlin::rates {
namespace {

using tavlin_testing::HttpServer;
using tavlin_testing::json_response;
using tavlin_testing::reply_with;
using namespace std::chrono_literals;
using tavlin_core::settings::Database;
using tavlin_core::settings::Settings;

// The rate source answers once, then is gone.
constexpr auto kOnce = HttpServer::Serve::Once;

class Refresh : public ::testing::Test {
 protected:
  ui::testing::TestApp t;
  ui::App& app = t.app();
  int told = 0;
  ui::Subscription observer;

  void SetUp() override {
    app.set_global(Database{tavlin_store::open_in_memory()});
    app.set_global(Settings{});
    app.set_global(load_rates(tavlin_core::settings::global_database(app).connection));
    t.run_until_parked();
    // The observer is added after the initial load has settled, so told counts only what the tests
    // themselves cause.
    observer = app.observe_global<ExchangeRates>([this](ui::App&) { ++told; });
  }

  // The fetch runs on a real background thread; its result returns on the main thread.
  void wait_for_fetch() {
    // Up to 500 rounds of 10 ms, about five seconds in all; each round pumps the main thread so
    // the result handed back there can clear fetching.
    for (int i = 0; i < 500 && ExchangeRates::global(app).fetching; ++i) {
      std::this_thread::sleep_for(10ms);
      t.run_until_parked();
    }
    ASSERT_FALSE(ExchangeRates::global(app).fetching);
  }
};

TEST_F(Refresh, FetchesOnceStoresAndTellsObservers) {
  HttpServer server(
      reply_with(json_response(200, sdmx_answer(sdmx_series("0:1:0:0", 1, "1", "7.0931")))), kOnce);
  // With both flags false nothing starts; in the tests below either flag alone starts a fetch.
  refresh_if_due(app, false, false, server.url());  // no foreign rate wanted
  t.run_until_parked();
  EXPECT_FALSE(ExchangeRates::global(app).fetching);

  refresh_if_due(app, false, true, server.url());
  EXPECT_TRUE(ExchangeRates::global(app).fetching);  // at once, before the answer
  refresh_if_due(app, true, true, server.url());     // one fetch at a time
  wait_for_fetch();

  const ExchangeRates& rates = ExchangeRates::global(app);
  // Key 0:1:0:0 picks JPY, index 1 of the base currencies, and multiplier index 1 picks UNIT_MULT
  // 2, so 7.0931 per 100 yen becomes 0.070931.
  EXPECT_EQ(rates.by_code.at("JPY").to_string(), "0.070931");
  EXPECT_TRUE(rates.fetched);
  EXPECT_FALSE(rates.last_attempt);  // a second fetch would have failed on the spent server
  EXPECT_EQ(told, 2);                // when it started and when it ended
  EXPECT_TRUE(tavlin_store::get_state(tavlin_core::settings::global_database(app).connection,
                                      "rates_fetched"));
  // Fresh now: nothing more is fetched.
  refresh_if_due(app, true, true, server.url());
  t.run_until_parked();
  EXPECT_FALSE(ExchangeRates::global(app).fetching);
}

TEST_F(Refresh, FailureBlocksRetriesForTenMinutes) {
  {
    HttpServer server(reply_with(json_response(503, "")), kOnce);
    ::testing::internal::CaptureStderr();
    refresh_if_due(app, true, false, server.url());
    wait_for_fetch();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::StartsWith("tavlin: exchange rates: "));
  }
  EXPECT_EQ(told, 2);
  // The failure is stamped with the test clock, so the next call stays idle without trying its
  // address.
  EXPECT_EQ(ExchangeRates::global(app).last_attempt, app.now());
  refresh_if_due(app, true, false, "http://127.0.0.1:9");
  t.run_until_parked();
  EXPECT_FALSE(ExchangeRates::global(app).fetching);

  // Exactly 600 s after the failure a new fetch is already allowed.
  t.advance_clock(600s);
  HttpServer again(
      reply_with(json_response(200, sdmx_answer(sdmx_series("0:0:0:0", 0, "1", "10.5")))), kOnce);
  refresh_if_due(app, true, false, again.url());
  EXPECT_TRUE(ExchangeRates::global(app).fetching);
  wait_for_fetch();
  // Key 0:0:0:0 with multiplier index 0 (UNIT_MULT 0) gives USD unscaled.
  EXPECT_EQ(ExchangeRates::global(app).by_code.at("USD").to_string(), "10.5");
}

TEST_F(Refresh, SettingOffNeverFetches) {
  tavlin_core::settings::change_settings(app, [](Settings& s) { s.fetch_rates = false; });
  refresh_if_due(app, true, true, "http://127.0.0.1:9");
  t.run_until_parked();
  EXPECT_FALSE(ExchangeRates::global(app).fetching);
  // With the setting off the global is not even marked as fetching, so no observer hears anything.
  EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace tavlin::rates
