/*
 * Checks the timestamp tool through run_tool with the fixed test context, and checks the time text
 * helpers directly. Integer input picks its unit by magnitude: seconds below 1e11, milliseconds
 * below 1e14, microseconds above; negative values round down to whole seconds. Date-time input is
 * accepted either with an explicit offset or as a local form at the context's +7200 offset. Other
 * tests pin the relative time thresholds, the offset and year formatting, the offset taken from
 * the TZ environment, and the civil day conversion over the whole supported year range.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tools/tests/test_support.h"
#include "tools/time_texts.h"
#include "tools/timestamp_tool.h"

namespace tavlin_tools {
namespace {

struct Expected {
  const char* utc;
  const char* seconds;
  const char* millis;
};

// Worked units: "100000000000" reaches 1e11, so it counts as milliseconds and gives 100000000
// seconds, while "99999999999" stays in seconds. "-100000000500" ms rounds down to -100000001 s
// plus 500 ms, so the millisecond row keeps the exact input.
TEST(TimestampTool, UnitFollowsMagnitude) {
  struct Case {
    const char* input;
    Expected expected;
  } cases[] = {
      {"0", {"1970-01-01T00:00:00Z", "0", "0"}},
      {"-1", {"1969-12-31T23:59:59Z", "-1", "-1000"}},
      {"99999999999", {"5138-11-16T09:46:39Z", "99999999999", "99999999999000"}},
      {"100000000000", {"1973-03-03T09:46:40Z", "100000000", "100000000000"}},
      {"+1790000000123", {"2026-09-21T14:13:20Z", "1790000000", "1790000000123"}},
      {"-100000000500", {"1966-10-31T14:13:19Z", "-100000001", "-100000000500"}},
      {"100000000000000", {"1973-03-03T09:46:40Z", "100000000", "100000000000"}},
      {"-1500001", {"1969-12-14T15:19:59Z", "-1500001", "-1500001000"}},
      {"-1500000000000001", {"1922-06-20T21:19:59Z", "-1500000001", "-1500000000001"}},
      {"2026-09-24T12:00:00.123456+02:00", {"2026-09-24T10:00:00Z", "1790244000", "1790244000123"}},
      {"2026-09-24 12:00:00z", {"2026-09-24T12:00:00Z", "1790251200", "1790251200000"}},
      // Local forms take the offset of now (+02:00).
      {"2026-09-24 14:00", {"2026-09-24T12:00:00Z", "1790251200", "1790251200000"}},
      {"2026-09-24T14:00:05", {"2026-09-24T12:00:05Z", "1790251205", "1790251205000"}},
      {"24.09.2026 14:00", {"2026-09-24T12:00:00Z", "1790251200", "1790251200000"}},
      {"2026-09-24", {"2026-09-23T22:00:00Z", "1790200800", "1790200800000"}},
      {"1.2.2027", {"2027-01-31T22:00:00Z", "1801432800", "1801432800000"}},
  };
  const ToolContext context = test_context();
  for (const auto& c : cases) {
    const auto rows = run_tool(CodeTool::Timestamp, c.input, context);
    // A parsed time always yields five rows; only the UTC, seconds and milliseconds rows are
    // compared here.
    ASSERT_EQ(rows.size(), 5u) << c.input;
    EXPECT_EQ(rows[1], (OutputRow{"UTC, ISO 8601", c.expected.utc, RowStyle::Plain})) << c.input;
    EXPECT_EQ(rows[2], (OutputRow{"Unix seconds", c.expected.seconds, RowStyle::Plain})) << c.input;
    EXPECT_EQ(rows[3], (OutputRow{"Unix milliseconds", c.expected.millis, RowStyle::Plain}))
        << c.input;
  }
}

// Surrounding white space is accepted. The context instant is 1789992000, so 1790000000 is 8000
// seconds ahead, which the relative row shows as "in 2 hours".
TEST(TimestampTool, AllFiveRows) {
  EXPECT_EQ(run_tool(CodeTool::Timestamp, " 1790000000\n", test_context()),
            (std::vector<OutputRow>{
                {"Local (+02:00)", "2026-09-21 16:13:20", RowStyle::Plain},
                {"UTC, ISO 8601", "2026-09-21T14:13:20Z", RowStyle::Plain},
                {"Unix seconds", "1790000000", RowStyle::Plain},
                {"Unix milliseconds", "1790000000000", RowStyle::Plain},
                {"Relative", "in 2 hours", RowStyle::Note},
            }));
}

TEST(TimestampTool, ProblemRows) {
  const OutputRow out_of_range{"Out of range", "Not a time I can show", RowStyle::Problem};
  const OutputRow not_a_time{
      "Not a time",
      "Unix time in seconds or milliseconds, or a date such as 2026-09-24 14:00 or "
      "2026-09-24T12:00:00Z",
      RowStyle::Problem};
  const ToolContext context = test_context();
  // Both 64-bit extremes parse as integers but fall outside the supported years, so they take the
  // "Out of range" row and not the generic problem row.
  for (const char* input : {"9223372036854775807", "-9223372036854775808"})
    EXPECT_EQ(run_tool(CodeTool::Timestamp, input, context), std::vector<OutputRow>{out_of_range});
  // "12345678901234567890" overflows 64 bits and falls through to the date readers. The other
  // inputs break one strict rule each, such as seconds in the dotted form, hour 24, a one-digit
  // offset hour, an empty fraction or a year above kMaxYear.
  for (const char* input : {"12345678901234567890", "24.09.2026 14:00:05", "2026-02-30",
                            "2026-09-24 24:00", "2026-09-24T12:00:00+2:00", "2026-09-24T12:00:00.Z",
                            "1e9", "- 5", "+", "yesterday", "262144-01-01"})
    EXPECT_EQ(run_tool(CodeTool::Timestamp, input, context), std::vector<OutputRow>{not_a_time})
        << input;
}

// Worked thresholds: 45 days is 3888000 s, at least 2592000, so it shows 1 month. 400 days is
// 34560000 s, at least 31557600, so it shows 1 year.
TEST(TimeTexts, RelativeThresholds) {
  Now now = test_context().now;
  const auto relative = [&](int64_t delta) {
    return relative_time_text(Instant{now.instant.seconds + delta, 0}, now);
  };
  EXPECT_EQ(relative(59), "now");
  EXPECT_EQ(relative(-59), "now");
  EXPECT_EQ(relative(-60), "1 minute ago");
  EXPECT_EQ(relative(90 * 60), "in 1 hour");
  EXPECT_EQ(relative(86400), "in 1 day");
  EXPECT_EQ(relative(2 * 86400), "in 2 days");
  EXPECT_EQ(relative(45 * 86400), "in 1 month");
  EXPECT_EQ(relative(-400 * 86400), "1 year ago");
  EXPECT_EQ(relative(31'557'600 * 3), "in 3 years");
  // The fraction is cut toward zero: 59.9 seconds ahead is still now.
  now.instant.nanos = 100'000'000;
  EXPECT_EQ(relative(60), "now");
}

// Seconds appear in an offset only when non-zero: 19815 s is 5 h 30 min 15 s. Local time drops
// nanoseconds, so -1 s at +3600 shows 3599 s after midnight.
TEST(TimeTexts, OffsetAndLocalTime) {
  EXPECT_EQ(offset_text(0), "+00:00");
  EXPECT_EQ(offset_text(7200), "+02:00");
  EXPECT_EQ(offset_text(-34200), "-09:30");
  EXPECT_EQ(offset_text(19815), "+05:30:15");
  EXPECT_EQ(local_time_text(Instant{-1, 999'000'000}, 3600), "1970-01-01 00:59:59");
  EXPECT_EQ(local_time_text(Instant{253402300800, 0}, 0), "+10000-01-01 00:00:00");
  EXPECT_EQ(local_time_text(Instant{-62167219200 - 86400, 0}, 0), "-0001-12-31 00:00:00");
}

TEST(NowFromSystem, TakesTheOffsetInForce) {
  // TZ is saved and restored, with tzset after each change, so later tests see the process's
  // original zone.
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  setenv("TZ", "XYZ-05:30", 1);  // POSIX: five and a half hours east of UTC
  tzset();
  const Now now = now_from_system();
  EXPECT_EQ(now.offset, 19800);
  EXPECT_LT(now.instant.nanos, 1'000'000'000u);
  EXPECT_GT(now.instant.seconds, 1'700'000'000);
  if (saved)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Steps 9973 days at a time from the first to the last supported day, and requires civil_from_days
// to invert days_from_civil at each step.
TEST(CivilDays, RoundTripAcrossTheWholeRange) {
  for (int64_t days = days_from_civil(kMinYear, 1, 1); days <= days_from_civil(kMaxYear, 12, 31);
       days += 9973) {
    const CivilDate date = civil_from_days(days);
    EXPECT_EQ(days_from_civil(date.year, date.month, date.day), days);
  }
  EXPECT_EQ(days_from_civil(2000, 2, 29), 11016);
  // Year 0 exists in the proleptic count: day -719468 falls in it.
  EXPECT_EQ(civil_from_days(-719468).year, 0);
}

}  // namespace
}  // namespace tavlin_tools
