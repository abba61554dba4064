/*
 * Tests for the date types in table form: which calendar dates exist and fit the year range, day
 * counts and weekdays, day and minute arithmetic at the range edges, and parse_ymd's accepted and
 * rejected forms.
 */
#include "when/date.h"

#include <gtest/gtest.h>

#include "when/tests/test_support.h"

namespace tavlin_when {
namespace {

TEST(DateTest, FromYmdAcceptsOnlyExistingDatesInRange) {
  struct Case {
    int64_t y, m, d;
    bool exists;
  };
  // The leap rules are covered both ways: 1900 and -100 are century years that are not leap years,
  // while 2000, year 0 and -4 are leap years.
  const Case cases[] = {
      {2026, 5, 13, true},      {2024, 2, 29, true},   {2000, 2, 29, true},
      {1900, 2, 29, false},     {2026, 2, 29, false},  {2026, 4, 31, false},
      {2026, 13, 1, false},     {2026, 0, 1, false},   {2026, 1, 0, false},
      {2026, 12, 32, false},    {-262144, 1, 1, true}, {262143, 12, 31, true},
      {-262145, 12, 31, false}, {262144, 1, 1, false}, {0, 2, 29, true},
      {-4, 2, 29, true},        {-100, 2, 29, false},  {INT64_MAX, 1, 1, false},
  };
  for (const Case& c : cases) {
    const auto date = Date::from_ymd(c.y, c.m, c.d);
    ASSERT_EQ(date.has_value(), c.exists) << c.y << '-' << c.m << '-' << c.d;
    if (date) {
      EXPECT_EQ(date->year(), c.y);
      EXPECT_EQ(date->month(), c.m);
      EXPECT_EQ(date->day(), c.d);
    }
  }
}

TEST(DateTest, DaysRoundTripAndWeekdays) {
  struct Case {
    Date date;
    int64_t days;
    int weekday;
  };
  // Weekdays count from 0 for Monday, so 1970-01-01, a Thursday, is 3, and 2026-05-17 and
  // 2026-05-18 cover the step from Sunday 6 back to Monday 0.
  const Case cases[] = {
      {D(1970, 1, 1), 0, 3},      {D(1969, 12, 31), -1, 2},   {D(2026, 5, 13), 20586, 2},
      {D(2000, 3, 1), 11017, 2},  {D(0, 1, 1), -719528, 5},   {D(-1, 12, 31), -719529, 4},
      {D(2026, 5, 17), 20590, 6}, {D(2026, 5, 18), 20591, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.date.days(), c.days);
    EXPECT_EQ(c.date.weekday(), c.weekday);
    EXPECT_EQ(Date::from_days(c.days), c.date);
  }
  // Every day of the range's edges converts back to itself.
  for (const Date edge : {D(kMinYear, 1, 1), D(kMaxYear, 12, 31)}) {
    // These moves cross the range edges; from_days gives none outside the range, so only the moves
    // that land inside are checked.
    for (int64_t n = -40; n <= 40; ++n) {
      const auto moved = Date::from_days(edge.days() + n);
      if (moved) {
        EXPECT_EQ(moved->days(), edge.days() + n);
      }
    }
  }
}

TEST(DateTest, AddDaysStaysInRange) {
  EXPECT_EQ(D(2026, 12, 31).add_days(1), D(2027, 1, 1));
  EXPECT_EQ(D(2024, 2, 28).add_days(1), D(2024, 2, 29));
  EXPECT_EQ(D(2026, 3, 1).add_days(-1), D(2026, 2, 28));
  EXPECT_EQ(D(kMaxYear, 12, 31).add_days(1), std::nullopt);
  EXPECT_EQ(D(kMinYear, 1, 1).add_days(-1), std::nullopt);
  EXPECT_EQ(D(kMaxYear, 12, 25).add_days(6), D(kMaxYear, 12, 31));
  // The bound check rejects these before any addition can overflow.
  EXPECT_EQ(D(2026, 5, 13).add_days(INT64_MAX), std::nullopt);
  EXPECT_EQ(D(2026, 5, 13).add_days(INT64_MIN), std::nullopt);
}

TEST(DateTest, AddMinutesCarriesDaysAndChecksRange) {
  const DateTime late = DT(2026, 5, 13, 23, 30);
  EXPECT_EQ(late.add_minutes(30), DT(2026, 5, 14, 0, 0));
  EXPECT_EQ(late.add_minutes(0), late);
  EXPECT_EQ(late.add_minutes(-1440 - 30), DT(2026, 5, 12, 23, 0));
  EXPECT_EQ(DT(2026, 5, 13, 0, 10).add_minutes(-11), DT(2026, 5, 12, 23, 59));
  // 6,000,000 minutes are 4166 days plus 960 minutes, so 10:00 plus 16 hours gives 02:00 on the
  // following day.
  EXPECT_EQ(DT(2026, 5, 13, 10, 0).add_minutes(6'000'000), DT(2037, 10, 9, 2, 0));
  EXPECT_EQ(DT(kMaxYear, 12, 31, 23, 0).add_minutes(59), DT(kMaxYear, 12, 31, 23, 59));
  // 23:00 plus 60 minutes falls on the day after the last supported one, so the result is none.
  EXPECT_EQ(DT(kMaxYear, 12, 31, 23, 0).add_minutes(60), std::nullopt);
  EXPECT_EQ(DT(kMinYear, 1, 1, 0, 0).add_minutes(-1), std::nullopt);
  // Both extremes exceed the range span in minutes and are rejected before they are multiplied
  // into seconds.
  EXPECT_EQ(late.add_minutes(INT64_MAX), std::nullopt);
  EXPECT_EQ(late.add_minutes(INT64_MIN), std::nullopt);
  // The sub-second part rides along.
  const DateTime precise{D(2026, 5, 13), Time::from_hms(23, 59, 59, 5).value()};
  EXPECT_EQ(precise.add_minutes(1),
            (DateTime{D(2026, 5, 14), Time::from_hms(0, 0, 59, 5).value()}));
}

TEST(DateTest, ParseYmd) {
  struct Case {
    const char* text;
    std::optional<Date> date;
  };
  // "26-05-17" keeps year 26 as written. "20260-05-17" and "2026-005-17" fail because a field
  // stops at its digit limit and the next character is then a digit, not "-". The long signed year
  // fails inside read_digits before its value can overflow.
  const Case cases[] = {
      {"2026-05-17", D(2026, 5, 17)},
      {"2026-5-7", D(2026, 5, 7)},
      {"26-05-17", D(26, 5, 17)},
      {"+2026-05-17", D(2026, 5, 17)},
      {"-44-03-15", D(-44, 3, 15)},
      {"+0000262143-12-31", D(262143, 12, 31)},
      {"+262144-01-01", std::nullopt},
      {"20260-05-17", std::nullopt},
      {"2026-005-17", std::nullopt},
      {"2026-05-170", std::nullopt},
      {"2026-02-30", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-05", std::nullopt},
      {"2026-05-", std::nullopt},
      {"2026/05/17", std::nullopt},
      {"2026-05-17x", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"+99999999999999999999999-01-01", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ymd(c.text), c.date) << c.text;
}

}  // namespace
}  // namespace tavlin_when
