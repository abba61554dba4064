// Local wall-clock dates and times without a time zone, with overflow-checked
// civil-day arithmetic over years -262144 through 262143 (proleptic Gregorian).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavlin_when {

inline constexpr int32_t kMinYear = -262144;
inline constexpr int32_t kMaxYear = 262143;

// A calendar date inside the supported year range. Always valid: the only ways
// to make one are the checked factories below (the default is 1970-01-01).
class Date {
 public:
  constexpr Date() = default;

  // The date, or none when it does not exist or lies outside the year range.
  static std::optional<Date> from_ymd(int64_t year, int64_t month, int64_t day);
  // The date `days` days after 1970-01-01 (negative: before), or none outside the range.
  static std::optional<Date> from_days(int64_t days);

  int32_t year() const { return year_; }
  int month() const { return month_; }
  int day() const { return day_; }
  // Days since 1970-01-01.
  int64_t days() const;
  // 0 Monday … 6 Sunday.
  int weekday() const;
  // This date moved by `n` days, or none when that leaves the range.
  std::optional<Date> add_days(int64_t n) const;

  friend constexpr auto operator<=>(const Date&, const Date&) = default;

 private:
  constexpr Date(int32_t year, int8_t month, int8_t day) : year_(year), month_(month), day_(day) {}

  int32_t year_ = 1970;
  int8_t month_ = 1;
  int8_t day_ = 1;
};

// A time of day: whole seconds since midnight and a sub-second fraction in
// nanoseconds. Always valid (seconds < 86400, nanos < 1e9).
class Time {
 public:
  constexpr Time() = default;

  static constexpr std::optional<Time> from_hms(int64_t hour, int64_t minute, int64_t second = 0,
                                                int64_t nanos = 0) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        nanos < 0 || nanos > 999'999'999)
      return std::nullopt;
    return Time(static_cast<int32_t>(hour * 3600 + minute * 60 + second),
                static_cast<int32_t>(nanos));
  }

  int hour() const { return seconds_ / 3600; }
  int minute() const { return seconds_ / 60 % 60; }
  int second() const { return seconds_ % 60; }
  int32_t seconds_since_midnight() const { return seconds_; }
  int32_t nanos() const { return nanos_; }

  friend constexpr auto operator<=>(const Time&, const Time&) = default;

 private:
  constexpr Time(int32_t seconds, int32_t nanos) : seconds_(seconds), nanos_(nanos) {}

  int32_t seconds_ = 0;
  int32_t nanos_ = 0;
};

// A local date and time of day.
struct DateTime {
  Date date;
  Time time;

  // This date-time moved by `minutes`, or none when that leaves the date range.
  std::optional<DateTime> add_minutes(int64_t minutes) const;

  friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;
};

// Reads `text` as a whole with the pattern "%Y-%m-%d": a year of one to four
// digits, or any number of digits after an explicit "+" or "-"; a month and a
// day of one or two digits each. None when the text does not match or the date
// does not exist.
std::optional<Date> parse_ymd(std::string_view text);

}  // namespace tavlin_when
