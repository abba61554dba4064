#include "platform/calendar/local_time.h"

#include <ctime>
#include <initializer_list>

namespace tavlin::accessories::calendar {

// Howard Hinnant's civil-day algorithms.
int64_t days_from_civil(const LocalDate& date) {
  const int64_t y = static_cast<int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t m = date.month;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

LocalDate civil_from_days(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return LocalDate{static_cast<int32_t>(y), static_cast<int32_t>(m), static_cast<int32_t>(d)};
}

LocalDate add_days(const LocalDate& date, int64_t days) {
  return civil_from_days(days_from_civil(date) + days);
}

int weekday(const LocalDate& date) {
  const int64_t days = days_from_civil(date);
  // 1970-01-01 was a Thursday (3).
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

namespace {

int64_t offset_at(int64_t instant) {
  const time_t t = static_cast<time_t>(instant);
  struct tm parts {};
  if (localtime_r(&t, &parts) == nullptr) return 0;
  return parts.tm_gmtoff;
}

}  // namespace

int64_t local_timestamp(const LocalDateTime& local) {
  const int64_t wall = days_from_civil(local.date) * 86400 + int64_t{local.hour} * 3600 +
                       int64_t{local.minute} * 60 + local.second;
  // The instant lies within a day of the wall time read as UTC, so the offsets
  // a day either side cover every candidate but in zones that change twice
  // within two days.
  const int64_t before = offset_at(wall - 86400);
  const int64_t after = offset_at(wall + 86400);
  int64_t best = 0;
  bool found = false;
  for (const int64_t offset : {before, after}) {
    const int64_t candidate = wall - offset;
    if (offset_at(candidate) != offset) continue;
    if (!found || candidate < best) best = candidate;
    found = true;
  }
  if (found) return best;
  return wall - before;
}

LocalDateTime local_date_time(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  if (localtime_r(&t, &parts) == nullptr) {
    const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const int64_t rest = seconds - days * 86400;
    return LocalDateTime{civil_from_days(days), static_cast<int32_t>(rest / 3600),
                         static_cast<int32_t>(rest / 60 % 60), static_cast<int32_t>(rest % 60), 0};
  }
  return LocalDateTime{LocalDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday},
                       parts.tm_hour, parts.tm_min, parts.tm_sec, 0};
}

}  // namespace tavlin::accessories::calendar
