/*
 * Checks and converts civil dates over the supported year range and parses "%Y-%m-%d" text. Every
 * factory and the arithmetic go through day counts from 1970-01-01, so range checks compare one
 * number against the day counts of the first and last supported days. DateTime::add_minutes splits
 * a total of seconds into whole days and a time of day, then moves the date with Date::add_days.
 */
#include "when/date.h"

#include "base/civil_date.h"

namespace tavlin_when {
namespace {

using tavlin_base::days_from_civil;

// Day counts of the first and last supported dates, computed at compile time; from_days rejects
// anything outside them.
constexpr int64_t kMinDays = days_from_civil(kMinYear, 1, 1);
constexpr int64_t kMaxDays = days_from_civil(kMaxYear, 12, 31);

// Reads one to `max_digits` ASCII digits at `pos`; none when there is no digit.
std::optional<int64_t> read_digits(std::string_view text, size_t& pos, size_t max_digits) {
  int64_t value = 0;
  size_t count = 0;
  while (pos < text.size() && count < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    // Any year with more digits than fit is far outside the range anyway.
    if (value > 1'000'000'000'000) return std::nullopt;
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Date> Date::from_ymd(int64_t year, int64_t month, int64_t day) {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
      day > tavlin_base::days_in_month(year, static_cast<int>(month)))
    return std::nullopt;
  return Date(static_cast<int32_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(day));
}

std::optional<Date> Date::from_days(int64_t days) {
  if (days < kMinDays || days > kMaxDays) return std::nullopt;
  const tavlin_base::CivilDate date = tavlin_base::civil_from_days(days);
  return Date(static_cast<int32_t>(date.year), static_cast<int8_t>(date.month),
              static_cast<int8_t>(date.day));
}

int64_t Date::days() const { return days_from_civil(year_, month_, day_); }

int Date::weekday() const { return tavlin_base::weekday_from_days(days()); }

std::optional<Date> Date::add_days(int64_t n) const {
  // Both operands are bounded far below the 64-bit limits only when `n` is.
  if (n > kMaxDays - kMinDays || n < kMinDays - kMaxDays) return std::nullopt;
  // After the check above, days() + n stays far inside int64, and from_days then rejects a result
  // outside the year range.
  return from_days(days() + n);
}

std::optional<DateTime> DateTime::add_minutes(int64_t minutes) const {
  constexpr int64_t kSpanMinutes = (kMaxDays - kMinDays + 1) * 1440;
  // Moves larger than the whole range in minutes can never land in range, and rejecting them keeps
  // minutes * 60 from overflowing.
  if (minutes > kSpanMinutes || minutes < -kSpanMinutes) return std::nullopt;
  const int64_t total = time.seconds_since_midnight() + minutes * 60;
  int64_t day_shift = total / 86400;
  int64_t seconds = total % 86400;
  // Integer division truncates toward zero, so a negative total leaves a negative remainder: 00:10
  // minus 11 minutes gives total -60, shift 0, then seconds 86340 and shift -1, which is 23:59 the
  // day before.
  if (seconds < 0) {
    seconds += 86400;
    --day_shift;
  }
  const auto day = date.add_days(day_shift);
  if (!day) return std::nullopt;
  // The hour, minute and second derived from seconds in 0..86399, with nanos from a valid Time,
  // always pass from_hms.
  const auto t = Time::from_hms(seconds / 3600, seconds / 60 % 60, seconds % 60, time.nanos());
  return DateTime{*day, *t};
}

std::optional<Date> parse_ymd(std::string_view text) {
  size_t pos = 0;
  std::optional<int64_t> year;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    const bool negative = text[0] == '-';
    pos = 1;
    // After an explicit sign the year may have any number of digits, leading zeros included, so
    // "+0000262143" reads as 262143.
    year = read_digits(text, pos, text.size());
    if (year && negative) *year = -*year;
  } else {
    // Without a sign at most four digits are read, so a fifth digit is left where a "-" must
    // follow and the parse fails.
    year = read_digits(text, pos, 4);
  }
  if (!year || pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  const auto month = read_digits(text, pos, 2);
  if (!month || pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  const auto day = read_digits(text, pos, 2);
  if (!day || pos != text.size()) return std::nullopt;
  return Date::from_ymd(*year, *month, *day);
}

}  // namespace tavlin_when
