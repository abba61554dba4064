// Instants, civil-day arithmetic and the three small time texts the tools show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/civil_date.h"

namespace tavlin_tools {

// A UTC instant: whole seconds since 1970-01-01T00:00:00Z (rounded down) and
// the non-negative nanoseconds after them.
struct Instant {
  int64_t seconds = 0;
  uint32_t nanos = 0;

  friend bool operator==(const Instant&, const Instant&) = default;
};

// The current instant and the local UTC offset in force at that moment, in
// seconds east of UTC. "Local" in every tool means shifted by this one offset.
struct Now {
  Instant instant;
  int32_t offset = 0;
};

// Takes the system clock and the offset from localtime_r.
Now now_from_system();

// The supported years: -262144 to 262143, the range of common date libraries.
inline constexpr int64_t kMinYear = -262144;
inline constexpr int64_t kMaxYear = 262143;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
using tavlin_base::civil_from_days;
using tavlin_base::CivilDate;
using tavlin_base::days_from_civil;
using tavlin_base::days_in_month;

// Whether the UTC date of `seconds` lies within the supported years.
bool seconds_in_range(int64_t seconds);

// "%Y-%m-%d %H:%M:%S" of the instant shifted by `offset` seconds.
std::string local_time_text(const Instant& instant, int32_t offset);

// "now", "in 3 days", "1 year ago".
std::string relative_time_text(const Instant& instant, const Now& now);

// "+02:00", "-09:30", "+05:30:15".
std::string offset_text(int32_t offset);

// The year as written in the date texts: four digits at least, a sign outside 0..9999.
std::string year_text(int64_t year);

}  // namespace tavlin_tools
