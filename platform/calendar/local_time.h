// Local wall-clock dates and times, and their conversion to and from Unix time
// in the process's current time zone (TZ, else /etc/localtime).
#pragma once

#include <compare>
#include <cstdint>

namespace tavlin_platform::calendar {

// A proleptic Gregorian calendar date without a time zone.
struct LocalDate {
  int32_t year = 1970;
  int32_t month = 1;  // 1..12
  int32_t day = 1;    // 1..31

  friend auto operator<=>(const LocalDate&, const LocalDate&) = default;
};

// A wall-clock date and time without a time zone.
struct LocalDateTime {
  LocalDate date;
  int32_t hour = 0;    // 0..23
  int32_t minute = 0;  // 0..59
  int32_t second = 0;  // 0..59
  uint32_t nanosecond = 0;

  friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;
};

// Days since 1970-01-01 of a civil date, and back.
int64_t days_from_civil(const LocalDate& date);
LocalDate civil_from_days(int64_t days);

// The date `days` days after (or before, when negative) `date`.
LocalDate add_days(const LocalDate& date, int64_t days);

// 0 Monday .. 6 Sunday.
int weekday(const LocalDate& date);

// Unix seconds of a wall-clock time in the current zone. A time that occurs
// twice (the repeated hour when clocks go back) takes the earlier instant; a
// time that does not occur (inside a skipped hour) is read with the offset in
// force before the jump, so 02:30 on a spring-forward night gives 03:30.
// The sub-second part is dropped.
int64_t local_timestamp(const LocalDateTime& local);

// The wall-clock date and time of an instant in the current zone.
LocalDateTime local_date_time(int64_t seconds);

}  // namespace tavlin_platform::calendar
