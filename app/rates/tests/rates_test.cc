/*
 * Tests the reading, loading, refresh and storing functions directly, without a network. read_sdmx
 * runs on bodies built by the shared fixture, load_rates and store_fetched_rates run on an
 * in-memory database, and parse_fetched and refresh_due run on fixed clock values. Database and
 * fetch errors are checked through the text they print to standard error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/rates/exchange_rates.h"
#include "app/rates/tests/sdmx_fixture.h"
#include "store/database.h"
#include "store/queries.h"

namespace tavlin::rates {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::vector<FetchedRate> entries(const FetchResult& r) {
  // A failed read is recorded as a test failure and gives an empty list, so the assertions that
  // follow still run.
  if (!r) ADD_FAILURE() << r.error();
  return r.value_or(std::vector<FetchedRate>{});
}

// A success maps to a fixed text, so a comparison with an expected message fails with a readable
// value.
std::string error_of(const FetchResult& r) { return r ? "(no error)" : r.error(); }

TEST(ReadSdmx, SeriesBecomeRates) {
  std::string series = sdmx_series("0:0:0:0", 0, "1", "10.1234") + "," +
                       sdmx_series("0:1:0:0", 1, "1", "7.0931") + "," +  // JPY per 100
                       sdmx_series("0:x:0:0", 0, "1", "1") + "," +       // not a number
                       sdmx_series("0:99:0:0", 0, "1", "1") + "," +      // past the codes
                       sdmx_series("0:2:0:0", 0, "0", "11.50") + "," +
                       sdmx_series("0:5:0:0", 0, "1", "n/a");  // no decimal value
  // In the expected output, the second key part picks the currency and the observation key picks
  // the date: "1" gives 2026-12-11 and "0" gives 2026-12-10. JPY's 7.0931 comes back divided by
  // 100, and EUR's "11.50" is normalized to "11.5".
  EXPECT_THAT(entries(read_sdmx(sdmx_answer(series))),
              ElementsAre(FetchedRate{"USD", "10.1234", "2026-12-11"},
                          FetchedRate{"JPY", "0.070931", "2026-12-11"},
                          FetchedRate{"EUR", "11.5", "2026-12-10"}));
}

TEST(ReadSdmx, UnusableEntriesAreNeverStored) {
  std::string series = sdmx_series("0:0:0:0", 2, "1", "10") + "," +  // UNIT_MULT 30 overflows
                       sdmx_series("0:1:0:0", 0, "1", "0") + "," +   // zero
                       sdmx_series("0:2:0:0", 0, "1", "-3") + "," +  // negative
                       sdmx_series("0:3:0:0", 0, "1", "1") + "," +   // NOK itself
                       sdmx_series("0:4:0:0", 0, "1", "12") +
                       "," +                                   // XAU: not a calculator currency
                       sdmx_series("0:5:0:0", 0, "7", "1.1");  // no such observation date
  // Each series fails a different check in read_sdmx, from the multiplier bound to the currency
  // list and the date lookup, and none of them turns the read into an error.
  EXPECT_TRUE(entries(read_sdmx(sdmx_answer(series))).empty());

  std::string bad_date = sdmx_answer(sdmx_series("0:0:0:0", 0, "0", "10"));
  // The replacement date is well formed but names a day that February lacks, so only
  // is_calendar_date rejects it.
  bad_date.replace(bad_date.find("2026-12-10"), 10, "2026-02-30");
  EXPECT_TRUE(entries(read_sdmx(bad_date)).empty());
}

TEST(ReadSdmx, StructureErrors) {
  // Each body gets one step further through read_sdmx's structure checks than the body before it.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"data":{}})", "no series dimensions"},
      {R"({"data":{"structure":{"dimensions":{"series":[{"id":"FREQ"}]}}}})", "no BASE_CUR"},
      {R"({"data":{"structure":{"dimensions":{"series":[{"id":"BASE_CUR"}]}}}})",
       "no series attributes"},
      {R"({"data":{"structure":{"dimensions":{"series":[{"id":"BASE_CUR"}]},"attributes":{"series":[]}}}})",
       "no series"},
  };
  for (const auto& [body, message] : cases) EXPECT_EQ(error_of(read_sdmx(body)), message) << body;

  EXPECT_THAT(error_of(read_sdmx("{\"a\":1} x")), HasSubstr("parse error"));
  EXPECT_THAT(error_of(read_sdmx("{\"a\":1e400}")), HasSubstr("number overflow"));
  // A long run of brackets is caught by the depth check before the parser can recurse.
  EXPECT_THAT(error_of(read_sdmx(std::string(100000, '['))), HasSubstr("nested too deeply"));
  // White space after the value is fine; no series is an empty list, not an error.
  EXPECT_TRUE(read_sdmx(sdmx_answer("") + " \n\t").has_value());
}

class RatesDb : public ::testing::Test {
 protected:
  // Each test gets a fresh database, and the tests write to its rates table directly.
  tavlin_store::Connection db = tavlin_store::open_in_memory();
  void exec(const char* sql) { ASSERT_TRUE(db.execute_batch(sql)) << sql; }
};

TEST_F(RatesDb, LoadSkipsUnreadableRowsAndComparesDatesAsText) {
  // '2024-5-9' wins newest_date over '2024-05-10' because dates compare byte by byte, and the USD
  // row with 'abc' is skipped entirely.
  exec(
      "INSERT INTO rates VALUES ('EUR', '11.5', '2024-05-02'), ('USD', 'abc', '2024-06-01'),"
      "('SEK', '0.98', '2024-5-9'), ('DKK', '1.55', '2024-05-10')");
  ExchangeRates rates = load_rates(db);
  EXPECT_EQ(rates.by_code.size(), 3u);
  EXPECT_EQ(rates.by_code.at("EUR").to_string(), "11.5");
  EXPECT_EQ(rates.newest_date, "2024-5-9");
  EXPECT_FALSE(rates.fetched);
  // Loading never marks a fetch as running or as failed.
  EXPECT_FALSE(rates.fetching || rates.last_attempt);
  EXPECT_EQ(nok_rate(rates, "NOK")->to_string(), "1");
  EXPECT_EQ(nok_rate(rates, "USD"), std::nullopt);
  EXPECT_EQ(nok_rate(rates, "SEK")->to_string(), "0.98");
}

TEST_F(RatesDb, LoadReportsAFailedQuery) {
  // Dropping the table makes the prepare fail, which load_rates reports before carrying on with no
  // rates.
  exec("DROP TABLE rates");
  CaptureStderr();
  ExchangeRates rates = load_rates(db);
  EXPECT_EQ(GetCapturedStderr(), "tavlin: database: no such table: rates\n");
  EXPECT_TRUE(rates.by_code.empty());
}

TEST(Rates, FetchedTime) {
  using T = system_clock::time_point;
  EXPECT_EQ(parse_fetched("1700000000"), T(seconds(1700000000)));
  EXPECT_EQ(parse_fetched("+12"), T(seconds(12)));
  // The last bad case is one past the uint64_t maximum, so from_chars reports it out of range.
  for (const char* bad : {"-12", "12a", "", "+", " 1", "18446744073709551616"})
    EXPECT_EQ(parse_fetched(bad), std::nullopt) << bad;
  // Beyond what the clock holds: stale (never fetched), not fresh.
  EXPECT_EQ(parse_fetched("18446744073709551615"), std::nullopt);
  // These two cases pin the limit as parse_fetched computes it: the last whole second the clock
  // holds is accepted and the next one is refused.
  EXPECT_EQ(parse_fetched("9223372037"), std::nullopt);
  EXPECT_TRUE(parse_fetched("9223372036"));
}

TEST(Rates, RefreshRule) {
  const auto wall = system_clock::time_point(seconds(1'800'000'000));
  const auto mono = steady_clock::time_point(hours(1000));
  ExchangeRates rates;
  RefreshInputs in{.missing_rate = false,
                   .asked_foreign_rate = true,
                   .fetch_rates_setting = true,
                   .wall_now = wall,
                   .monotonic_now = mono};
  EXPECT_TRUE(refresh_due(rates, in));  // never fetched

  rates.fetched = wall - seconds(86400);
  EXPECT_FALSE(refresh_due(rates, in));  // exactly a day is fresh
  // One nanosecond past a day is already stale, because the comparison is strictly greater.
  rates.fetched = wall - seconds(86400) - nanoseconds(1);
  EXPECT_TRUE(refresh_due(rates, in));
  rates.fetched = wall + seconds(1);
  EXPECT_TRUE(refresh_due(rates, in));  // a fetch time in the future is stale

  // The fetch time is still in the future here, so only the retry pause decides.
  rates.last_attempt = mono - seconds(599);
  EXPECT_FALSE(refresh_due(rates, in));
  rates.last_attempt = mono - seconds(600);
  EXPECT_TRUE(refresh_due(rates, in));

  RefreshInputs no_flags = in;
  no_flags.asked_foreign_rate = false;
  // With neither flag set, no fetch is due; missing_rate on its own is enough to allow one.
  EXPECT_FALSE(refresh_due(rates, no_flags));
  RefreshInputs missing = no_flags;
  missing.missing_rate = true;
  EXPECT_TRUE(refresh_due(rates, missing));
  RefreshInputs off = in;
  off.fetch_rates_setting = false;
  EXPECT_FALSE(refresh_due(rates, off));
  // A running fetch vetoes a new one even when every other input allows it.
  rates.fetching = true;
  EXPECT_FALSE(refresh_due(rates, in));
}

TEST_F(RatesDb, StoringAFetch) {
  const auto wall = system_clock::time_point(seconds(1'800'000'000));
  const auto mono = steady_clock::time_point(hours(5));
  exec("INSERT INTO rates VALUES ('SEK', '0.9', '2026-12-01')");
  ExchangeRates rates = load_rates(db);
  rates.fetching = true;
  // A pending pause is set up so the test can see that a successful fetch clears it.
  rates.last_attempt = mono - hours(1);

  store_fetched_rates(
      db, rates,
      std::vector<FetchedRate>{{"USD", "10.5", "2026-12-11"}, {"JPY", "0.070931", "2026-12-11"}},
      wall, mono);
  // The fetch time is stored as whole seconds since the epoch.
  EXPECT_EQ(tavlin_store::get_state(db, "rates_fetched"), "1800000000");
  auto s =
      tavlin_store::Statement::prepare(db, "SELECT code, nok_per, date FROM rates ORDER BY code");
  // SEK is absent from the answer but keeps its row, because each code is upserted separately.
  EXPECT_THAT(*tavlin_store::read_rates(*s),
              ElementsAre(tavlin_store::RateRow{"JPY", "0.070931", "2026-12-11"},
                          tavlin_store::RateRow{"SEK", "0.9", "2026-12-01"},
                          tavlin_store::RateRow{"USD", "10.5", "2026-12-11"}));
  EXPECT_EQ(rates.by_code.size(), 3u);  // codes the answer lacks keep their rates
  EXPECT_EQ(rates.newest_date, "2026-12-11");
  EXPECT_EQ(rates.fetched, wall);
  EXPECT_FALSE(rates.fetching);
  EXPECT_FALSE(rates.last_attempt);
}

TEST_F(RatesDb, FailedOrEmptyFetchBlocksRetries) {
  const auto mono = steady_clock::time_point(hours(5));
  ExchangeRates rates;
  rates.fetching = true;
  CaptureStderr();
  // A string converts to the error side of FetchResult.
  store_fetched_rates(db, rates, std::string("Could not resolve host"), system_clock::now(), mono);
  EXPECT_EQ(GetCapturedStderr(), "tavlin: exchange rates: Could not resolve host\n");
  EXPECT_EQ(rates.last_attempt, mono);
  EXPECT_FALSE(rates.fetching);

  rates.fetching = true;
  CaptureStderr();
  // An empty list logs nothing, but it still starts a new pause and stores no fetch time.
  store_fetched_rates(db, rates, std::vector<FetchedRate>{}, system_clock::now(), mono + hours(1));
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(rates.last_attempt, mono + hours(1));
  EXPECT_EQ(tavlin_store::get_state(db, "rates_fetched"), std::nullopt);
}

TEST_F(RatesDb, FetchTimeIsWrittenOnlyAfterTheRatesCommit) {
  // The trigger makes the second upsert fail, so the USD row written just before it must be rolled
  // back as well.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON rates WHEN NEW.code = 'JPY' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  const auto wall = system_clock::time_point(seconds(1'800'000'000));
  ExchangeRates rates;
  CaptureStderr();
  store_fetched_rates(
      db, rates,
      std::vector<FetchedRate>{{"USD", "10.5", "2026-12-11"}, {"JPY", "0.07", "2026-12-11"}}, wall,
      steady_clock::now());
  EXPECT_EQ(GetCapturedStderr(), "tavlin: database: disk full\n");
  EXPECT_EQ(tavlin_store::get_state(db, "rates_fetched"), std::nullopt);
  auto s = tavlin_store::Statement::prepare(db, "SELECT count(*) FROM rates");
  ASSERT_TRUE(*s->step());
  EXPECT_EQ(*s->int_column(0), 0);  // rolled back as a whole
  // The running app still uses the new rates.
  EXPECT_EQ(rates.by_code.size(), 2u);
  EXPECT_EQ(rates.fetched, wall);
}

}  // namespace
}  // namespace tavlin::rates
