/*
 * Turns open-latency samples into summary figures and the lines that show them. latency_stats
 * sorts a copy of the samples, counts those at or above kSlow, and picks p50 and p95 by nearest
 * rank. latency_summary and opened_text format those figures through millisecond_text, which
 * launch_args.cc also uses for its ready line.
 */
#include "app/latency/latency.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace tavlin::latency {

std::string millisecond_text(std::chrono::nanoseconds elapsed) {
  // Example: 2,003,000,000 ns divides to 2003.0, and to_chars with precision 1 rounds to "2003.0".
  double ms = static_cast<double>(elapsed.count()) / 1e6;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, ms, std::chars_format::fixed, 1);
  // If to_chars reports an error, the text falls back to "0.0".
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0.0");
  return text + " ms";
}

namespace {

// The k-th smallest with k = ceil(percent * n / 100), in integer arithmetic.
ui::Duration rank(const std::vector<ui::Duration>& sorted, uint64_t percent) {
  uint64_t n = sorted.size();
  // The caller passes a non-empty vector, so k is at least 1. Example: with n=20 and percent 95,
  // 1900/100 is 19 with no remainder, so k is 19; with n=21, 1995/100 is 19 with remainder 95, so
  // k is 20.
  uint64_t k = percent * n / 100 + (percent * n % 100 != 0 ? 1 : 0);
  return sorted[k - 1];
}

std::string ms(ui::Duration d) {
  return millisecond_text(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
}

}  // namespace

std::optional<LatencyStats> latency_stats(std::span<const ui::Duration> samples) {
  if (samples.empty()) return std::nullopt;
  std::vector<ui::Duration> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  LatencyStats stats;
  stats.count = sorted.size();
  stats.slow = static_cast<uint64_t>(
      std::count_if(sorted.begin(), sorted.end(), [](ui::Duration d) { return d >= kSlow; }));
  stats.p50 = rank(sorted, 50);
  stats.p95 = rank(sorted, 95);
  stats.max = sorted.back();
  return stats;
}

std::string latency_summary(const LatencyStats& stats) {
  return "p50 " + ms(stats.p50) + " \u00b7 p95 " + ms(stats.p95) + " \u00b7 max " + ms(stats.max) +
         " \u00b7 " + std::to_string(stats.count - stats.slow) + " of " +
         std::to_string(stats.count) + " under 50 ms";
}

std::string opened_text(ui::Duration newest, const LatencyStats& stats) {
  return "opened in " + ms(newest) + " (p95 " + ms(stats.p95) + " over " +
         std::to_string(stats.count) + " times)";
}

}  // namespace tavlin::latency
