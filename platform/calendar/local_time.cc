/*
 * Converts between civil dates and day counts through base's civil-date helpers, and between
 * wall-clock times and Unix seconds through localtime_r, whose tm_gmtoff gives the zone's offset
 * at an instant. local_timestamp inverts that offset by trying the offsets in force a day either
 * side of the wall time.
 */
#include "platform/calendar/local_time.h"

#include <ctime>
#include <initializer_list>

#include "base/civil_date.h"

namespace tavlin_platform::calendar {

int64_t days_from_civil(const LocalDate& date) {
  return tavlin_base::days_from_civil(date.year, date.month, date.day);
}

LocalDate civil_from_days(int64_t days) {
  const tavlin_base::CivilDate date = tavlin_base::civil_from_days(days);
  return LocalDate{static_cast<int32_t>(date.year), date.month, date.day};
}

// Goes through the day count, so month and year ends carry: 2026-02-27 plus 3 days is 2026-03-02.
LocalDate add_days(const LocalDate& date, int64_t days) {
  return civil_from_days(days_from_civil(date) + days);
}

int weekday(const LocalDate& date) { return tavlin_base::weekday_from_days(days_from_civil(date)); }

namespace {

int64_t offset_at(int64_t instant) {
  const time_t t = static_cast<time_t>(instant);
  struct tm parts {};
  // A failed conversion counts as UTC.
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
    // An offset fits only if the zone uses it at the instant it gives. In Oslo, 02:30 on
    // 2026-03-29 fits neither +1 h nor +2 h, so it falls to `wall - before`. In the repeated
    // autumn hour both offsets fit, and the smaller candidate wins.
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

}  // namespace tavlin_platform::calendar
