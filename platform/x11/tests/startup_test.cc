/*
 * Tests three startup-notification helpers: startup_time reads the launcher's timestamp out of a
 * startup id, request_user_time picks the time a request hands on, and startup_remove_message
 * builds the 'remove' message for an id.
 */
#include "platform/x11/startup.h"

#include <gtest/gtest.h>

namespace tavlin_platform::x11 {
namespace {

TEST(StartupNotification, TheLaunchTimeIsTheNumberAfterTheLastTimeMark) {
  struct Case {
    std::string_view id;
    std::optional<uint32_t> time;
  };
  // The number must run to the end of the id as plain digits and fit in 32 bits; a sign, a
  // trailing letter, an empty number or the padded eleven-digit form give no time. Only the last
  // '_TIME' counts, so 'a_TIME1-b_TIME22' gives 22.
  const Case cases[] = {
      {"gnome-shell/Tavlin/4521-0-host_TIME87654", 87654},
      {"host;1;2;3_TIME4", 4},
      {"a_TIME1-b_TIME22", 22},
      {"x_TIME4294967295", 4294967295u},
      {"x_TIME4294967296", std::nullopt},  // past 32 bits
      {"x_TIME00000000001", std::nullopt},
      {"x_TIME", std::nullopt},
      {"x_TIME12a", std::nullopt},
      {"x_TIME+12", std::nullopt},
      {"x_TIME-1", std::nullopt},
      {"launcher-42", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(startup_time(c.id), c.time) << c.id;
}

// Times compare on a wrapping 32-bit clock. 200 lies 496 past 4294967000 once the clock wraps, so
// it counts as ahead and now is handed. 4294967000 lies 396 behind a now of 100, so it stands.
TEST(StartupNotification, ARequestNeverHandsATimeAfterTheServersClock) {
  struct Case {
    std::optional<uint32_t> startup;
    uint32_t now;
    uint32_t handed;
  } cases[] = {
      {1000, 5000, 1000},
      {5000, 5000, 5000},
      {5001, 5000, 5000},
      {2'000'000'000, 5000, 5000},            // days ahead
      {std::nullopt, 5000, 5000},             // no launcher's time
      {4'294'967'000u, 100, 4'294'967'000u},  // before the clock wrapped
      {200, 4'294'967'000u, 4'294'967'000u},  // after it wraps: still ahead
      {1000, 0, 0},                           // the server's time unknown
  };
  for (const auto& c : cases)
    EXPECT_EQ(request_user_time(c.startup, c.now), c.handed)
        << c.startup.value_or(0) << " at " << c.now;
}

// The id stays bare unless a blank forces quotes. Inside quotes, each double quote and each
// backslash gets a backslash before it.
TEST(StartupNotification, TheRemoveMessageQuotesOnlyWhatMustBe) {
  EXPECT_EQ(startup_remove_message("host;1;2_TIME3"), "remove: ID=host;1;2_TIME3");
  EXPECT_EQ(startup_remove_message("a b"), "remove: ID=\"a b\"");
  EXPECT_EQ(startup_remove_message("a\"b\\c"), "remove: ID=\"a\\\"b\\\\c\"");
}

}  // namespace
}  // namespace tavlin_platform::x11
