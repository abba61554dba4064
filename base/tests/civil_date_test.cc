/*
 * Checks the civil-date conversions against each other. It uses fixed dates with known day numbers
 * and weekdays, a round trip over every day in a wide span, year lengths in far years, and the
 * leap-year and month-length rules.
 */
#include "base/civil_date.h"

#include <gtest/gtest.h>

namespace tavlin_base {
namespace {

TEST(CivilDateTest, KnownDays) {
  struct Case {
    CivilDate date;
    int64_t days;
    int weekday;  // 0 Monday
  };
  // The cases straddle the epoch (day 0 is a Thursday, weekday 3), a leap day and the day after
  // it, and the step from year 0 to year 1, where -719163 and -719162 are one day apart.
  const Case cases[] = {
      {{1970, 1, 1}, 0, 3},      {{1969, 12, 31}, -1, 2},    {{2000, 2, 29}, 11016, 1},
      {{2000, 3, 1}, 11017, 2},  {{2024, 12, 25}, 20082, 2}, {{1, 1, 1}, -719162, 0},
      {{0, 12, 31}, -719163, 6}, {{1900, 3, 1}, -25508, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(days_from_civil(c.date), c.days) << c.date.year;
    EXPECT_EQ(civil_from_days(c.days), c.date) << c.days;
    EXPECT_EQ(weekday_from_days(c.days), c.weekday) << c.days;
  }
}

TEST(CivilDateTest, RoundTripsAcrossTheRangeCallersUse) {
  // Every day around the epoch and the year 0, and the ends of the widest range.
  for (int64_t days = -800000; days <= 100000; ++days) {
    const CivilDate date = civil_from_days(days);
    ASSERT_EQ(days_from_civil(date), days);
    ASSERT_GE(date.day, 1);
    ASSERT_LE(date.day, days_in_month(date.year, date.month));
    // The next day is the 1st exactly when this date is the last of its month, so days_in_month
    // agrees with the conversion.
    ASSERT_EQ(civil_from_days(days + 1).day == 1, date.day == days_in_month(date.year, date.month));
  }
  for (const int64_t year :
       {int64_t{-1'000'000'000}, int64_t{-262144}, int64_t{262143}, int64_t{1'000'000'000}}) {
    for (const CivilDate date : {CivilDate{year, 1, 1}, CivilDate{year, 12, 31}}) {
      EXPECT_EQ(civil_from_days(days_from_civil(date)), date) << year;
    }
    EXPECT_EQ(days_from_civil(year, 12, 31) - days_from_civil(year, 1, 1),
              is_leap_year(year) ? 365 : 364);
  }
  // Adding 6 rather than subtracting 1 keeps the left operand of % non-negative; the day before
  // must fall one weekday earlier.
  EXPECT_EQ(weekday_from_days(days_from_civil(-262144, 1, 1) - 1),
            (weekday_from_days(days_from_civil(-262144, 1, 1)) + 6) % 7);
}

TEST(CivilDateTest, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_TRUE(is_leap_year(2024));
  EXPECT_TRUE(is_leap_year(0));
  EXPECT_TRUE(is_leap_year(-4));
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_FALSE(is_leap_year(-1));
  EXPECT_EQ(days_in_month(2023, 2), 28);
  EXPECT_EQ(days_in_month(2024, 2), 29);
  EXPECT_EQ(days_in_month(2024, 4), 30);
  EXPECT_EQ(days_in_month(2024, 12), 31);
  static_assert(days_from_civil(1970, 1, 2) == 1);
}

}  // namespace
}  // namespace tavlin_base
