// The number readers of the phrase parser. None of them reads the C locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavlin_when {

// ASCII digits with an optional leading "+", fitting 32 bits unsigned. A lone
// sign, an empty text or any other character gives none.
std::optional<uint32_t> parse_unsigned(std::string_view text);

// ASCII digits with an optional leading "+" or "-", fitting 32 bits signed.
std::optional<int32_t> parse_signed(std::string_view text);

// The standard floating-point text form: an optional sign, digits with an
// optional "." fraction (".5" and "5." included), an optional exponent, or
// "inf", "infinity" or "nan" in any letter case. Values beyond the double range
// become infinities, values below it zero.
std::optional<double> parse_fraction(std::string_view text);

// A duration count: `parse_fraction` of the word with every "," read as ".".
std::optional<double> parse_duration_count(std::string_view word);

// `count` times `minutes_per_unit`, rounded to the nearest whole minute with
// halves away from zero; beyond the 64-bit range the nearest 64-bit value, and
// 0 for a product that is not a number.
int64_t duration_minutes(double count, int minutes_per_unit);

}  // namespace tavlin_when
