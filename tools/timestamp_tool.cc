/*
 * Turns the tool's text into an Instant and then into five display rows. timestamp_tool tries
 * three readers in turn: a whole integer whose magnitude picks its unit, a strict RFC 3339
 * date-time with its own offset, and a fixed list of local forms taken at now.offset. Every
 * accepted value must pass seconds_in_range before timestamp_rows formats it, and every failure
 * ends in a single problem row. Reader is the cursor shared by the strict readers. Each reader
 * must consume the whole text, so trailing characters reject the input.
 */
#include "tools/timestamp_tool.h"

#include <charconv>
#include <cstdint>

#include "base/civil_date.h"
#include "tools/text.h"

namespace tavlin_tools {

namespace {

using tavlin_base::floor_div;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A little cursor for the strict readers.
struct Reader {
  std::string_view text;
  size_t pos = 0;

  // Readers call done() last, so leftover characters reject the input.
  bool done() const { return pos == text.size(); }
  bool literal(char c) {
    if (pos < text.size() && text[pos] == c) return ++pos, true;
    return false;
  }
  // Between `min` and `max` digits.
  std::optional<int64_t> digits(size_t min, size_t max) {
    size_t count = 0;
    int64_t value = 0;
    while (pos < text.size() && count < max && is_digit(text[pos])) {
      value = value * 10 + (text[pos] - '0');
      ++pos, ++count;
    }
    if (count < min) return std::nullopt;
    return value;
  }
};

struct LocalDateTime {
  int64_t year;
  // Hour, minute and second default to 0 for date-only forms.
  unsigned month, day, hour = 0, minute = 0, second = 0;
};

bool valid_date(int64_t year, int64_t month, int64_t day) {
  // The year range is checked first, so days_in_month only sees supported years.
  return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(year, static_cast<int>(month));
}

int64_t seconds_of(const LocalDateTime& t) {
  // Wall-clock seconds since 1970 with no offset applied; the caller subtracts one.
  return days_from_civil(t.year, static_cast<int>(t.month), static_cast<int>(t.day)) * 86400 +
         t.hour * 3600 + t.minute * 60 + t.second;
}

// One of the accepted local forms, read strictly field by field.
std::optional<LocalDateTime> read_form(std::string_view text, std::string_view form) {
  Reader r{text};
  int64_t values[6] = {0, 1, 1, 0, 0, 0};
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] != '%') {
      if (!r.literal(form[i])) return std::nullopt;
      continue;
    }
    // An unknown letter matches no case, leaves value empty and rejects the text.
    const char spec = form[++i];
    std::optional<int64_t> value;
    int index = 0;
    switch (spec) {
      case 'Y':
        value = r.digits(4, 6), index = 0;
        break;
      case 'm':
        value = r.digits(1, 2), index = 1;
        break;
      case 'd':
        value = r.digits(1, 2), index = 2;
        break;
      case 'H':
        value = r.digits(1, 2), index = 3;
        break;
      case 'M':
        value = r.digits(1, 2), index = 4;
        break;
      case 'S':
        value = r.digits(1, 2), index = 5;
        break;
    }
    if (!value) return std::nullopt;
    values[index] = *value;
  }
  if (!r.done()) return std::nullopt;
  // Ranges are checked only after the whole text is read; seconds stop at 59, so leap seconds are
  // rejected.
  if (!valid_date(values[0], values[1], values[2]) || values[3] > 23 || values[4] > 59 ||
      values[5] > 59)
    return std::nullopt;
  return LocalDateTime{values[0],
                       static_cast<unsigned>(values[1]),
                       static_cast<unsigned>(values[2]),
                       static_cast<unsigned>(values[3]),
                       static_cast<unsigned>(values[4]),
                       static_cast<unsigned>(values[5])};
}

// A whole signed decimal integer that fits in 64 bits.
std::optional<int64_t> read_integer(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  for (size_t i = start; i < text.size(); ++i)
    if (!is_digit(text[i])) return std::nullopt;
  int64_t value = 0;
  // from_chars takes a leading '-' but not '+'.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

OutputRow not_a_time() {
  return {"Not a time",
          "Unix time in seconds or milliseconds, or a date such as 2026-09-24 14:00 or "
          "2026-09-24T12:00:00Z",
          RowStyle::Problem};
}

// Zero-pads 0..99; the month, day and time fields passed to it always lie in that range.
std::string two(int64_t v) { return std::string{char('0' + v / 10), char('0' + v % 10)}; }

}  // namespace

// Uses fixed widths: a four-digit year and two-digit fields, a T, t or space between date and
// time, an optional fraction of one or more digits, and Z, z or ±HH:MM. The offset is subtracted,
// so 12:00+02:00 becomes 10:00 UTC.
std::optional<Instant> read_rfc3339(std::string_view text) {
  Reader r{text};
  auto year = r.digits(4, 4);
  if (!year || !r.literal('-')) return std::nullopt;
  auto month = r.digits(2, 2);
  if (!month || !r.literal('-')) return std::nullopt;
  auto day = r.digits(2, 2);
  if (!day) return std::nullopt;
  if (!(r.literal('T') || r.literal('t') || r.literal(' '))) return std::nullopt;
  auto hour = r.digits(2, 2);
  if (!hour || !r.literal(':')) return std::nullopt;
  auto minute = r.digits(2, 2);
  if (!minute || !r.literal(':')) return std::nullopt;
  auto second = r.digits(2, 2);
  if (!second) return std::nullopt;
  uint32_t nanos = 0;
  if (r.literal('.')) {
    size_t count = 0;
    while (!r.done() && is_digit(r.text[r.pos])) {
      // Digits after the ninth are consumed but dropped, so the fraction is truncated to
      // nanoseconds.
      if (count < 9) nanos = nanos * 10 + static_cast<uint32_t>(r.text[r.pos] - '0');
      ++r.pos, ++count;
    }
    if (count == 0) return std::nullopt;
    // Scales a short fraction up: ".123456" reads 123456 and becomes 123456000 ns.
    for (; count < 9; ++count) nanos *= 10;
  }
  int64_t offset = 0;
  if (!(r.literal('Z') || r.literal('z'))) {
    int sign = r.literal('+') ? 1 : (r.literal('-') ? -1 : 0);
    if (sign == 0) return std::nullopt;
    auto oh = r.digits(2, 2);
    if (!oh || !r.literal(':')) return std::nullopt;
    auto om = r.digits(2, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offset = sign * (*oh * 3600 + *om * 60);
  }
  if (!r.done() || !valid_date(*year, *month, *day) || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  const int64_t local =
      days_from_civil(*year, static_cast<int>(*month), static_cast<int>(*day)) * 86400 +
      *hour * 3600 + *minute * 60 + *second;
  const int64_t seconds = local - offset;
  // Checked after applying the offset, since the offset can move an edge date outside the
  // supported range.
  if (!seconds_in_range(seconds)) return std::nullopt;
  return Instant{seconds, nanos};
}

std::vector<OutputRow> timestamp_rows(const Instant& instant, const Now& now) {
  // Uses the same day split as local_time_text but with no offset, giving the "T" and "Z" form.
  const int64_t days = floor_div(instant.seconds, 86400);
  const int64_t second_of_day = instant.seconds - days * 86400;
  const CivilDate date = civil_from_days(days);
  std::string utc = year_text(date.year) + "-" + two(date.month) + "-" + two(date.day) + "T" +
                    two(second_of_day / 3600) + ":" + two(second_of_day / 60 % 60) + ":" +
                    two(second_of_day % 60) + "Z";
  // The supported years keep seconds * 1000 far inside 64 bits.
  const int64_t millis = instant.seconds * 1000 + instant.nanos / 1'000'000;
  return {
      {"Local (" + offset_text(now.offset) + ")", local_time_text(instant, now.offset),
       RowStyle::Plain},
      {"UTC, ISO 8601", std::move(utc), RowStyle::Plain},
      {"Unix seconds", decimal(instant.seconds), RowStyle::Plain},
      {"Unix milliseconds", decimal(millis), RowStyle::Plain},
      {"Relative", relative_time_text(instant, now), RowStyle::Note},
  };
}

// Integers are tried first, so an all-digit text such as "2026" is read as seconds, not as a year.
std::vector<OutputRow> timestamp_tool(std::string_view text, const Now& now) {
  if (text.empty()) return {};
  if (auto number = read_integer(text)) {
    const int64_t n = *number;
    // The magnitude picks the unit; -n would overflow only for INT64_MIN, a microsecond count.
    const bool huge = n == INT64_MIN;
    // For INT64_MIN the magnitude is 2^63, which fits in uint64.
    const uint64_t magnitude = huge ? uint64_t{1} << 63 : static_cast<uint64_t>(n < 0 ? -n : n);
    int64_t per_second = 1;
    // At 1e14 or more the value is taken as microseconds, at 1e11 or more as milliseconds, and
    // otherwise as seconds.
    if (magnitude >= 100'000'000'000'000ULL)
      per_second = 1'000'000;
    else if (magnitude >= 100'000'000'000ULL)
      per_second = 1000;
    // Round down to whole seconds, keeping a non-negative fraction.
    int64_t seconds = n / per_second;
    int64_t rest = n % per_second;
    // Division truncates toward zero, so a negative rest is moved up by one unit. For
    // -100000000500 ms, seconds is -100000000 and rest is -500, which become -100000001 and 500.
    if (rest < 0) rest += per_second, seconds -= 1;
    // 1e9 / per_second scales the rest to nanoseconds: by 1e6 for milliseconds and by 1000 for
    // microseconds.
    const Instant instant{seconds, static_cast<uint32_t>(rest * (1'000'000'000 / per_second))};
    // Only integer input gets "Out of range"; dates outside the range get the generic problem row.
    if (!seconds_in_range(seconds))
      return {{"Out of range", "Not a time I can show", RowStyle::Problem}};
    return timestamp_rows(instant, now);
  }
  if (auto instant = read_rfc3339(text)) return timestamp_rows(*instant, now);
  std::optional<LocalDateTime> local;
  // Forms are tried in order and the first whole-text match wins.
  for (std::string_view form : {"%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%dT%H:%M:%S",
                                "%Y-%m-%dT%H:%M", "%d.%m.%Y %H:%M", "%Y-%m-%d", "%d.%m.%Y"}) {
    if ((local = read_form(text, form))) break;
  }
  if (!local) return {not_a_time()};
  // Local wall time minus now.offset gives UTC: 14:00 at offset 7200 becomes 12:00.
  const int64_t seconds = seconds_of(*local) - now.offset;
  if (!seconds_in_range(seconds)) return {not_a_time()};
  return timestamp_rows(Instant{seconds, 0}, now);
}

}  // namespace tavlin_tools
