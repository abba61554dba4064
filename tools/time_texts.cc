/*
 * Formats instants and offsets for display and reads the current time with its local offset.
 * Conversions first split whole seconds into days with floor_div, so negative instants land on the
 * previous day, and then map the days to a civil date. kMinSeconds and kMaxSeconds bound the
 * supported years, and seconds_in_range lets the readers reject an instant before it is formatted.
 * Nanoseconds are dropped from all texts, and relative_time_text truncates its difference toward
 * zero.
 */
#include "tools/time_texts.h"

#include <chrono>
#include <ctime>

#include "base/civil_date.h"
#include "tools/text.h"

namespace tavlin_tools {

namespace {

using tavlin_base::floor_div;

// Pads 0..99 to two digits; values from 100 up are printed whole, so a large hour count still
// shows every digit.
std::string two_digits(int64_t value) {
  if (value >= 100) return decimal(value);
  std::string out;
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
  return out;
}

// The first second of kMinYear and the last second of kMaxYear, both in UTC.
const int64_t kMinSeconds = days_from_civil(kMinYear, 1, 1) * 86400;
const int64_t kMaxSeconds = days_from_civil(kMaxYear, 12, 31) * 86400 + 86399;

}  // namespace

Now now_from_system() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  Now now;
  // floor_div keeps the nanoseconds in 0..999999999 even before 1970: -1 ns becomes -1 s plus
  // 999999999 ns.
  now.instant.seconds = floor_div(nanos, 1'000'000'000);
  now.instant.nanos = static_cast<uint32_t>(nanos - now.instant.seconds * 1'000'000'000);
  const time_t t = static_cast<time_t>(now.instant.seconds);
  struct tm local {};
  // The offset stays 0 if localtime_r fails.
  if (localtime_r(&t, &local) != nullptr) now.offset = static_cast<int32_t>(local.tm_gmtoff);
  return now;
}

bool seconds_in_range(int64_t seconds) { return seconds >= kMinSeconds && seconds <= kMaxSeconds; }

// Worked forms: -1 gives "-0001", 5 gives "0005", and 10000 gives "+10000".
std::string year_text(int64_t year) {
  std::string digits = decimal(year < 0 ? -year : year);
  while (digits.size() < 4) digits.insert(digits.begin(), '0');
  if (year < 0) return "-" + digits;
  if (year > 9999) return "+" + digits;
  return digits;
}

std::string local_time_text(const Instant& instant, int32_t offset) {
  // Instants come from checked readers, so the shift cannot overflow.
  const int64_t shifted = instant.seconds + offset;
  // With floor_div, shifted -1 gives day -1 and second 86399 instead of day 0 and second -1.
  const int64_t days = floor_div(shifted, 86400);
  const int64_t second_of_day = shifted - days * 86400;
  const CivilDate date = civil_from_days(days);
  return year_text(date.year) + "-" + two_digits(date.month) + "-" + two_digits(date.day) + " " +
         two_digits(second_of_day / 3600) + ":" + two_digits(second_of_day / 60 % 60) + ":" +
         two_digits(second_of_day % 60);
}

std::string offset_text(int32_t offset) {
  // The magnitude is computed in 64 bits, because negating the most negative int32 would overflow.
  const int64_t magnitude = offset < 0 ? -static_cast<int64_t>(offset) : offset;
  std::string out = offset < 0 ? "-" : "+";
  out += two_digits(magnitude / 3600) + ":" + two_digits(magnitude / 60 % 60);
  if (magnitude % 60 != 0) out += ":" + two_digits(magnitude % 60);
  return out;
}

std::string relative_time_text(const Instant& instant, const Now& now) {
  // Whole seconds of the difference, the fraction cut toward zero.
  __int128 nanos = (static_cast<__int128>(instant.seconds) - now.instant.seconds) * 1'000'000'000 +
                   (static_cast<int64_t>(instant.nanos) - static_cast<int64_t>(now.instant.nanos));
  // Division truncates toward zero, so both +59.9 s and -59.9 s stay under 60 and give "now".
  const __int128 difference = nanos / 1'000'000'000;
  const __int128 magnitude = difference < 0 ? -difference : difference;
  if (magnitude < 60) return "now";
  const char* unit;
  __int128 count;
  // A month counts as 30 days and a year as 365.25 days, and counts are cut down: 90 minutes is
  // 5400 s, or 1 hour.
  if (magnitude < 3600) {
    unit = "minute", count = magnitude / 60;
  } else if (magnitude < 86400) {
    unit = "hour", count = magnitude / 3600;
  } else if (magnitude < 2'592'000) {
    unit = "day", count = magnitude / 86400;
  } else if (magnitude < 31'557'600) {
    unit = "month", count = magnitude / 2'592'000;
  } else {
    unit = "year", count = magnitude / 31'557'600;
  }
  std::string phrase = decimal(static_cast<int64_t>(count)) + " " + unit + (count == 1 ? "" : "s");
  // difference is never 0 here, since magnitude is at least 60, so the sign alone picks "in" or
  // "ago".
  return difference > 0 ? "in " + phrase : phrase + " ago";
}

}  // namespace tavlin_tools
