/*
 * Checks latency_stats against nearest-rank percentiles for sizes 1 to 100, the empty case, and
 * the slow boundary to the nanosecond. It also checks the exact texts of latency_summary and
 * opened_text.
 */
#include "app/latency/latency.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavlin::latency {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(LatencyStats, NearestRankPercentiles) {
  // Samples 1..n ms in reverse order, so the index into the sorted copy is the value - 1.
  struct Case {
    size_t n;
    int p50, p95;
  } cases[] = {{1, 1, 1},    {2, 1, 2},    {3, 2, 3},    {10, 5, 10},
               {20, 10, 19}, {21, 11, 20}, {100, 50, 95}};
  // Example: n=21 gives p50 rank ceil(10.5)=11 and p95 rank ceil(19.95)=20, so 11 ms and 20 ms.
  for (const auto& c : cases) {
    std::vector<ui::Duration> samples;
    for (size_t i = c.n; i >= 1; --i) samples.push_back(milliseconds(i));
    auto stats = latency_stats(samples);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->count, c.n);
    EXPECT_EQ(stats->p50, milliseconds(c.p50)) << c.n;
    EXPECT_EQ(stats->p95, milliseconds(c.p95)) << c.n;
    EXPECT_EQ(stats->max, milliseconds(c.n)) << c.n;
  }
  EXPECT_FALSE(latency_stats({}));
}

TEST(LatencyStats, FiftyMillisecondsIsSlowJustBelowIsNot) {
  // Only 50 ms and 2 s reach kSlow, so slow is 2. The p50 sample at rank 2 is 49,999,999 ns, which
  // one decimal rounds to "50.0 ms" though it counts as under 50 ms.
  std::vector<ui::Duration> samples = {microseconds(49960), nanoseconds(49'999'999),
                                       milliseconds(50), std::chrono::seconds(2)};
  auto stats = latency_stats(samples);
  EXPECT_EQ(stats->slow, 2u);
  EXPECT_EQ(latency_summary(*stats),
            "p50 50.0 ms \u00b7 p95 2000.0 ms \u00b7 max 2000.0 ms \u00b7 2 of 4 under 50 ms");
}

TEST(LatencyStats, OpenedText) {
  std::vector<ui::Duration> samples = {milliseconds(2003)};
  EXPECT_EQ(opened_text(samples[0], *latency_stats(samples)),
            "opened in 2003.0 ms (p95 2003.0 ms over 1 times)");
}

}  // namespace
}  // namespace tavlin::latency
