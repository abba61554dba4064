/*
 * Checks the number readers against tables of text and expected results: 32-bit unsigned and
 * signed integers, doubles, duration counts that accept a comma, and the conversion of a count and
 * unit into whole minutes. Rows expect std::nullopt where the text must be rejected. Each check
 * streams its input, so a failing row names the text that broke it.
 */
#include "when/numbers.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tavlin_when {
namespace {

// Both readers get the same text, so each row shows where their ranges part. "2147483648" fits
// only uint32_t and "-17" fits only int32_t. A leading '+' and leading zeros are accepted. Spaces,
// points, commas, doubled signs and non-ASCII digits are not.
TEST(NumbersTest, UnsignedAndSigned) {
  struct Case {
    const char* text;
    std::optional<uint32_t> as_unsigned;
    std::optional<int32_t> as_signed;
  };
  // The overflow rows need a rejection rather than a wrapped value: "4294967296" is 2^32 and must
  // not come back as 0.
  const Case cases[] = {
      {"0", 0u, 0},
      {"17", 17u, 17},
      {"+17", 17u, 17},
      {"007", 7u, 7},
      {"-17", std::nullopt, -17},
      {"4294967295", 4294967295u, std::nullopt},
      {"4294967296", std::nullopt, std::nullopt},
      {"2147483647", 2147483647u, 2147483647},
      {"2147483648", 2147483648u, std::nullopt},
      {"-2147483648", std::nullopt, INT32_MIN},
      {"-2147483649", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1,0", std::nullopt, std::nullopt},
      {"١٢", std::nullopt, std::nullopt},  // Arabic-Indic digits are not ASCII digits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_unsigned(c.text), c.as_unsigned) << c.text;
    EXPECT_EQ(parse_signed(c.text), c.as_signed) << c.text;
  }
}

// parse_fraction accepts an optional sign, a bare leading or trailing point, an exponent, and
// "inf" or "infinity" in any case. Out-of-range exponents saturate to ±infinity or 0 instead of
// failing. Hex, a NaN payload, a trailing space and a second point are rejected.
TEST(NumbersTest, Fraction) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"1.5", 1.5},
      {"+1.5", 1.5},
      {"-1.5", -1.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"2", 2.0},
      {"1e3", 1000.0},
      {"1E-2", 0.01},
      {"2.5e+1", 25.0},
      {"inf", kInf},
      {"Infinity", kInf},
      {"-INF", -kInf},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"0.0000e999999999999", 0.0},
      {"12345678901234567890e-30", 1.2345678901234567e-11},
      {"0.001e309", 1e306},
      {"0.0001e-320", 0.0},
      {".", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1,5", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1 ", std::nullopt},
      {"infinit", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto value = parse_fraction(c.text);
    // Presence is asserted first, so *value and *c.value are only read when both hold a number.
    // EXPECT_DOUBLE_EQ tolerates the last-bit rounding of rows like "12345678901234567890e-30".
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
    if (value) {
      EXPECT_DOUBLE_EQ(*value, *c.value) << c.text;
    }
  }
  // NaN rows cannot go in the table, because NaN never compares equal to itself, so they are
  // checked with std::isnan.
  for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
    const auto value = parse_fraction(nan);
    ASSERT_TRUE(value.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*value)) << nan;
  }
}

// Exact EXPECT_EQ on doubles works here because 1.5, 0.5 and 1.0 are exactly representable.
// "1,000" reads as one, not a thousand, and a second comma rejects the text.
TEST(NumbersTest, DurationCountReadsCommasAsPoints) {
  EXPECT_EQ(parse_duration_count("1,5"), 1.5);
  EXPECT_EQ(parse_duration_count(",5"), 0.5);
  EXPECT_EQ(parse_duration_count("1,000"), 1.0);
  EXPECT_EQ(parse_duration_count("1,5,"), std::nullopt);
  EXPECT_EQ(parse_duration_count("1.5"), 1.5);
}

// unit is minutes per count (60 or 1). Halves round away from zero: 0.5 gives 1, -0.5 gives -1 and
// 2.5 gives 3. Results beyond int64_t saturate to its bounds, NaN gives 0, and 2^53 must come
// through exactly.
TEST(NumbersTest, DurationMinutesRoundAndSaturate) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double count;
    int unit;
    int64_t minutes;
  };
  const Case cases[] = {
      {1.5, 60, 90},         {0.5, 1, 1},           {-0.5, 1, -1},
      {2.5, 1, 3},           {0.4, 1, 0},           {0.0083, 60, 0},
      {1e20, 60, INT64_MAX}, {-1e20, 1, INT64_MIN}, {kInf, 60, INT64_MAX},
      {-kInf, 1, INT64_MIN}, {std::nan(""), 60, 0}, {9007199254740992.0, 1, 9007199254740992},
  };
  for (const Case& c : cases) EXPECT_EQ(duration_minutes(c.count, c.unit), c.minutes) << c.count;
}

}  // namespace
}  // namespace tavlin_when
