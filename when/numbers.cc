#include "when/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tavlin_when {
namespace {

// Digits only; none when empty, not all digits or above `limit`.
std::optional<uint64_t> parse_digits(std::string_view text, uint64_t limit) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > limit) return std::nullopt;
  }
  return value;
}

// For a text that from_chars found out of range: whether its magnitude is
// above the double range (rather than below it). `text` has no sign and is
// digits, an optional "." fraction and an optional exponent.
bool beyond_double_range(std::string_view text) {
  // The value is 0.d1d2… × 10^(point + exponent), d1 the first non-zero digit.
  int64_t point = 0;
  bool seen_nonzero = false;
  bool in_fraction = false;
  size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    const char c = text[i];
    if (c == '.') {
      in_fraction = true;
    } else if (!seen_nonzero && c == '0') {
      if (in_fraction) --point;
    } else {
      seen_nonzero = true;
      if (!in_fraction) ++point;
    }
  }
  int64_t exponent = 0;
  if (i < text.size()) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return seen_nonzero && point + exponent > 0;
}

}  // namespace

std::optional<uint32_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  const auto value = parse_digits(text, std::numeric_limits<uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

std::optional<int32_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  const auto value = parse_digits(text, limit);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(*value)
                                       : static_cast<int64_t>(*value));
}

std::optional<double> parse_fraction(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // from_chars takes no sign of its own here, and "nan(…)" is not in the form.
  if (text.empty() || text[0] == '+' || text[0] == '-' || text.find('(') != std::string_view::npos)
    return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    value = beyond_double_range(text) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<double> parse_duration_count(std::string_view word) {
  if (word.find(',') == std::string_view::npos) return parse_fraction(word);
  std::string text(word);
  for (char& c : text)
    if (c == ',') c = '.';
  return parse_fraction(text);
}

int64_t duration_minutes(double count, int minutes_per_unit) {
  const double product = count * minutes_per_unit;
  if (std::isnan(product)) return 0;
  const double rounded = std::round(product);
  // 2^63: the first double above the int64 range.
  constexpr double kLimit = 9223372036854775808.0;
  if (rounded >= kLimit) return std::numeric_limits<int64_t>::max();
  if (rounded < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

}  // namespace tavlin_when
