/*
 * Describes a single cron line's five time fields in plain words. `cron_preface` splits the
 * trimmed line on Unicode white space, passes each of the first five words with its `CRON_FIELDS`
 * entry to `describe`, and appends any further words as the command. `describe` peels off a
 * "/step" and reads the base as "*", a range, a comma list or one value, naming each value through
 * `cron_value_name`. If any field fails to parse, the whole preface is nothing, so a request never
 * carries a partial list.
 */
#include "app/ai/cron_preface.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "tools/text.h"

namespace tavlin::ai {

namespace {

constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// An optional "+" and one or more digits that fit in `T`.
template <typename T>
std::optional<T> read_unsigned(std::string_view text) {
  // A lone "+" becomes empty and is refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  T value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Values too large for `T` fail here: "4294967296" is out of range for `uint32_t`.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> describe(const CronField& field, std::string_view text) {
  std::string_view base = text;
  std::optional<uint32_t> step;
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    step = read_unsigned<uint32_t>(text.substr(slash + 1));
    if (!step) return std::nullopt;
    base = text.substr(0, slash);
  }
  const std::string unit = field.unit;
  if (base == "*") {
    if (!step) return "every " + unit;
    return "every " + std::to_string(*step) + " " + unit + "s";
  }
  std::string result;
  // Ranges are tried before lists, so "1-3,5" fails because "3,5" is not one value.
  if (const size_t dash = base.find('-'); dash != std::string_view::npos) {
    auto first = cron_value_name(field.kind, base.substr(0, dash));
    auto last = cron_value_name(field.kind, base.substr(dash + 1));
    if (!first || !last) return std::nullopt;
    result = *first + " through " + *last;
  } else if (base.find(',') != std::string_view::npos) {
    size_t start = 0;
    while (true) {
      const size_t comma = base.find(',', start);
      // For the last item `comma` is npos and `substr` clamps to the end; an empty item as in
      // "1,,2" refuses the field.
      auto name = cron_value_name(field.kind, base.substr(start, comma - start));
      if (!name) return std::nullopt;
      if (!result.empty() || start > 0) result += ", ";
      result += *name;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else {
    auto name = cron_value_name(field.kind, base);
    if (!name) return std::nullopt;
    result = *name;
  }
  // A step puts its phrase first and skips the unit prefix: "1-5/2" in the hour field gives "every
  // 2 hours, 1 through 5".
  if (step) return "every " + std::to_string(*step) + " " + unit + "s, " + result;
  // "5" in the hour field gives "hour 5"; month and weekday names stand alone.
  if (field.kind == CronKind::Number) return unit + " " + result;
  return result;
}

}  // namespace

std::optional<std::string> cron_value_name(CronKind kind, std::string_view text) {
  const auto value = read_unsigned<uint64_t>(text);
  if (!value) return std::nullopt;
  switch (kind) {
    case CronKind::Weekday:
      // Every number wraps modulo 7, so 0, 7 and 14 all give Sunday.
      return kWeekdays[*value % 7];
    case CronKind::Month:
      if (*value < 1 || *value > 12) return std::nullopt;
      return kMonths[*value - 1];
    case CronKind::Number:
      break;
  }
  return std::to_string(*value);
}

std::optional<std::string> cron_preface(std::string_view text) {
  const std::string_view trimmed = tavlin_tools::trim_white_space(text);
  // Text of more than one line is not taken as a cron line.
  if (trimmed.empty() || trimmed.find('\n') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  for (size_t pos = 0; pos < trimmed.size();) {
    // Decoding by code point lets non-ASCII white space separate fields too.
    tavlin_base::Utf8Char c = tavlin_base::decode_utf8(trimmed, pos);
    if (tavlin_tools::is_white_space(c.code_point)) {
      pos += c.length;
      continue;
    }
    const size_t start = pos;
    while (pos < trimmed.size() &&
           !tavlin_tools::is_white_space((c = tavlin_base::decode_utf8(trimmed, pos)).code_point))
      pos += c.length;
    fields.push_back(trimmed.substr(start, pos - start));
  }
  if (fields.size() < 5) return std::nullopt;
  std::string out = "The cron fields are:";
  for (size_t i = 0; i < 5; ++i) {
    const auto description = describe(CRON_FIELDS[i], fields[i]);
    if (!description) return std::nullopt;
    out += "\n- " + std::string(CRON_FIELDS[i].title) + " `" + std::string(fields[i]) +
           "`: " + *description;
  }
  if (fields.size() > 5) {
    out += "\n- Command: `";
    for (size_t i = 5; i < fields.size(); ++i) {
      // The command words are rejoined with single spaces, so the original spacing is not kept.
      if (i > 5) out += ' ';
      out += fields[i];
    }
    out += '`';
  }
  return out;
}

}  // namespace tavlin::ai
