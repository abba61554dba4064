#include "when/date.h"

namespace tavlin_when {
namespace {

constexpr bool is_leap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

constexpr int days_in_month(int64_t y, int64_t m) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a valid civil date (H. Hinnant's algorithm).
constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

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
      day > days_in_month(year, month))
    return std::nullopt;
  return Date(static_cast<int32_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(day));
}

std::optional<Date> Date::from_days(int64_t days) {
  if (days < kMinDays || days > kMaxDays) return std::nullopt;
  // Inverse of days_from_civil.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  return Date(static_cast<int32_t>(y), static_cast<int8_t>(m), static_cast<int8_t>(d));
}

int64_t Date::days() const { return days_from_civil(year_, month_, day_); }

int Date::weekday() const {
  // 1970-01-01 was a Thursday (3).
  const int64_t w = (days() + 3) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

std::optional<Date> Date::add_days(int64_t n) const {
  // Both operands are bounded far below the 64-bit limits only when `n` is.
  if (n > kMaxDays - kMinDays || n < kMinDays - kMaxDays) return std::nullopt;
  return from_days(days() + n);
}

std::optional<DateTime> DateTime::add_minutes(int64_t minutes) const {
  constexpr int64_t kSpanMinutes = (kMaxDays - kMinDays + 1) * 1440;
  if (minutes > kSpanMinutes || minutes < -kSpanMinutes) return std::nullopt;
  const int64_t total = time.seconds_since_midnight() + minutes * 60;
  int64_t day_shift = total / 86400;
  int64_t seconds = total % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --day_shift;
  }
  const auto day = date.add_days(day_shift);
  if (!day) return std::nullopt;
  const auto t = Time::from_hms(seconds / 3600, seconds / 60 % 60, seconds % 60, time.nanos());
  return DateTime{*day, *t};
}

std::optional<Date> parse_ymd(std::string_view text) {
  size_t pos = 0;
  std::optional<int64_t> year;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    const bool negative = text[0] == '-';
    pos = 1;
    year = read_digits(text, pos, text.size());
    if (year && negative) *year = -*year;
  } else {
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
