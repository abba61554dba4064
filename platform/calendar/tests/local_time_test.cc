#include "platform/calendar/local_time.h"

#include <gtest/gtest.h>

namespace tavlin_platform::calendar {
namespace {

// The test runs with TZ=Europe/Oslo: CET (+1) in winter, CEST (+2) from the
// last Sunday of March 02:00 to the last Sunday of October 03:00.
TEST(LocalTimeTest, LocalTimestampInOslo) {
  struct Case {
    const char* what;
    LocalDateTime local;
    int64_t expected;
  };
  const Case cases[] = {
      {"summer noon", {{2026, 6, 15}, 12, 0, 0, 0}, 1781517600},
      {"winter midnight", {{2026, 3, 16}, 0, 0, 0, 0}, 1773615600},
      {"midnight before the spring jump", {{2026, 3, 29}, 0, 0, 0, 0}, 1774738800},
      {"repeated hour takes the first instant", {{2026, 10, 25}, 2, 30, 0, 0}, 1792888200},
      {"skipped hour reads as the hour after", {{2026, 3, 29}, 2, 30, 0, 0}, 1774747800},
      {"sub-second part is dropped", {{2026, 6, 15}, 12, 0, 0, 500000000}, 1781517600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local_timestamp(c.local), c.expected) << c.what;
  }
}

TEST(LocalTimeTest, LocalDateTimeRoundTrips) {
  const LocalDateTime times[] = {
      {{2026, 6, 15}, 12, 0, 0, 0},    {{2026, 1, 1}, 0, 0, 0, 0},   {{2026, 10, 25}, 1, 59, 59, 0},
      {{1969, 12, 31}, 23, 59, 59, 0}, {{2400, 2, 29}, 8, 15, 0, 0},
  };
  for (const LocalDateTime& time : times) {
    EXPECT_EQ(local_date_time(local_timestamp(time)), time);
  }
  // Both instants of the repeated hour read back as the same wall time.
  EXPECT_EQ(local_date_time(1792888200 + 3600), (LocalDateTime{{2026, 10, 25}, 2, 30, 0, 0}));
}

TEST(LocalTimeTest, CivilDays) {
  EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
  EXPECT_EQ(days_from_civil({2000, 3, 1}), 11017);
  EXPECT_EQ(days_from_civil({1969, 12, 31}), -1);
  EXPECT_EQ(civil_from_days(11017), (LocalDate{2000, 3, 1}));
  EXPECT_EQ(add_days({2024, 2, 28}, 1), (LocalDate{2024, 2, 29}));
  EXPECT_EQ(add_days({2026, 1, 1}, -1), (LocalDate{2025, 12, 31}));
  EXPECT_EQ(weekday({2026, 3, 16}), 0);  // a Monday
  EXPECT_EQ(weekday({2026, 3, 22}), 6);
  EXPECT_EQ(weekday({1969, 12, 29}), 0);
}

}  // namespace
}  // namespace tavlin_platform::calendar
