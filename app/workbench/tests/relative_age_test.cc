/*
 * Checks relative_age_text against a fixed now: at each bucket's edges, for ages under a second,
 * for future moments, for the clock's epoch and through the wall-clock overload.
 */
#include "app/workbench/relative_age.h"

#include <gtest/gtest.h>

namespace tavlin::workbench {
namespace {

using namespace std::chrono;

TEST(RelativeAge, Boundaries) {
  // A fixed now keeps every expectation except the last independent of the real clock.
  const auto now = system_clock::time_point(seconds(1'800'000'000));
  const std::pair<int64_t, const char*> cases[] = {
      {0, "now"},           {59, "now"},
      {60, "1 min"},        {3599, "59 min"},
      {3600, "1 h"},        {86399, "23 h"},
      {86400, "1 day"},     {172799, "1 day"},
      {172800, "2 days"},   {1209599, "13 days"},
      {1209600, "2 weeks"}, {1814399, "2 weeks"},
      {1814400, "3 weeks"}, {31536000, "52 weeks"},
  };
  // Streams the age into any failure message, so a failing case names itself.
  for (auto [age, text] : cases) EXPECT_EQ(relative_age_text(now - seconds(age), now), text) << age;
}

TEST(RelativeAge, FractionsFutureAndEpoch) {
  const auto now = system_clock::time_point(seconds(1'800'000'000));
  // 59.9 s truncates to 59 s and stays "now"; 60.1 s truncates to 60 s and gives "1 min".
  EXPECT_EQ(relative_age_text(now - milliseconds(59'900), now), "now");
  EXPECT_EQ(relative_age_text(now - milliseconds(60'100), now), "1 min");
  EXPECT_EQ(relative_age_text(now + seconds(1), now), "now");
  EXPECT_EQ(relative_age_text(now + hours(24 * 365 * 10), now), "now");
  // The epoch lies 1,800,000,000 s back, so the expected count uses the same integer division by
  // 604,800.
  EXPECT_EQ(relative_age_text(system_clock::time_point(), now),
            std::to_string(1'800'000'000 / 604800) + " weeks");
  // The wall-clock form agrees for a moment far enough back to be stable.
  EXPECT_EQ(relative_age_text(system_clock::now() - hours(5)), "5 h");
}

}  // namespace
}  // namespace tavlin::workbench
