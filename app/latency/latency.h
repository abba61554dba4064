// Open latency: the time from a show request to the panel's first frame after it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ui/executor.h"

namespace tavlin::latency {

// Milliseconds with exactly one decimal, then " ms": "120.0 ms".
std::string millisecond_text(std::chrono::nanoseconds elapsed);

// Samples of 50 ms or more are slow.
inline constexpr ui::Duration kSlow = std::chrono::milliseconds(50);

// What the workbench hands the bench for each measured show. `no_frame` marks a run the
// bench gave up waiting for.
struct OpenSample {
  ui::Duration latency{};
  bool no_frame = false;
};

struct LatencyStats {
  uint64_t count = 0;
  uint64_t slow = 0;
  ui::Duration p50{};
  ui::Duration p95{};
  ui::Duration max{};
};

// Nearest-rank percentiles of a sorted copy; none for no samples.
std::optional<LatencyStats> latency_stats(std::span<const ui::Duration> samples);

// "p50 {} · p95 {} · max {} · {} of {} under 50 ms".
std::string latency_summary(const LatencyStats& stats);

// "opened in {} (p95 {} over {} times)" for the newest sample and the stats of all.
std::string opened_text(ui::Duration newest, const LatencyStats& stats);

}  // namespace tavlin::latency
