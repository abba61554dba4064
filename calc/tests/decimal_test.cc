/*
 * Checks the Decimal type against tables of inputs and expected texts, covering plain and
 * scientific parsing, checked arithmetic, whole powers, rounding modes, normalization and
 * comparison. Each row goes through the matching call, and its result is compared as text, so a
 * rejected input and a computed value are checked by the same EXPECT_EQ. The expected texts show
 * the limits the type keeps: at most 28 decimal places, a largest magnitude of
 * 79228162514264337593543950335, and ties rounded half to even whenever digits must be dropped.
 */
#include "calc/decimal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "calc/tests/test_util.h"

namespace tavlin_calc {
namespace {

using testing::dec;

// Turns an empty optional into "none" so that tables can list failures next to successes as plain
// strings.
std::string text(const std::optional<Decimal>& d) { return d ? d->to_string() : "none"; }

// Worked rounding at the 29th place: "...00005" drops a tie onto an even 0 and stays 1.0, while
// "...00015" has an odd 1 before the tie and goes up to ...2. "...000051" is above the tie, so it
// rounds up. Plain parse rejects any exponent ("1e3"). Scientific parse treats exponents too large
// to fit as overflow, except when the mantissa is zero. Very small results become zero at 28
// places instead of failing.
TEST(DecimalParse, PlainAndScientificText) {
  // scientific picks parse_scientific over parse for the row, so the same input text can be tested
  // under both rules.
  struct Case {
    const char* input;
    bool scientific;
    const char* expected;
  } cases[] = {
      {"1.500", false, "1.500"},
      {".5", false, "0.5"},
      {"-0.05", false, "-0.05"},
      {"+7", false, "7"},
      {"79228162514264337593543950335", false, "79228162514264337593543950335"},
      {"79228162514264337593543950336", false, "none"},
      {"123456789012345678901234567890", false, "none"},
      // Places beyond 28 are rounded half to even.
      {"1.00000000000000000000000000005", false, "1.0000000000000000000000000000"},
      {"1.00000000000000000000000000015", false, "1.0000000000000000000000000002"},
      {"1.000000000000000000000000000051", false, "1.0000000000000000000000000001"},
      // A mantissa that runs out of bits before 28 places: 33.6 does not fit.
      {"7922816251426433759354395033.59", false, "7922816251426433759354395034"},
      {"", false, "none"},
      {".", false, "none"},
      {"1.2.3", false, "none"},
      {"1e3", false, "none"},
      {"12a", false, "none"},
      {"2e3", true, "2000"},
      {"2E-3", true, "0.002"},
      {"1.5e2", true, "150"},
      {"1.25e1", true, "12.5"},
      {"7.9e28", true, "79000000000000000000000000000"},
      {"8e28", true, "none"},
      {"1e29", true, "none"},
      {"1e-30", true, "0.0000000000000000000000000000"},
      {"2.5e-28", true, "0.0000000000000000000000000002"},
      {"3.5e-28", true, "0.0000000000000000000000000004"},
      {"0e999999999999999999", true, "0"},
      {"1e999999999999999999", true, "none"},
      {"1e-999999999999999999", true, "0.0000000000000000000000000000"},
      {"1e", true, "none"},
      {"1e+", true, "none"},
  };
  for (const Case& c : cases) {
    const auto d = c.scientific ? Decimal::parse_scientific(c.input) : Decimal::parse(c.input);
    // Streaming the input names the failing row, since every row shares one EXPECT line.
    EXPECT_EQ(text(d), c.expected) << c.input;
  }
}

TEST(DecimalArithmetic, ExactResultsAndRounding) {
  // The largest value the parse test accepts, used to push every operator to its overflow edge.
  const Decimal max = dec("79228162514264337593543950335");
  struct Case {
    char op;
    Decimal a, b;
    const char* expected;
  } cases[] = {
      {'+', dec("0.1"), dec("0.2"), "0.3"},
      {'+', dec("1"), dec("1e-28"), "1.0000000000000000000000000001"},
      {'+', max, dec("1"), "none"},
      {'+', max, dec("0.5"), "none"},
      {'+', max, dec("0.4"), "79228162514264337593543950335"},
      {'+', max, -max, "0"},
      {'+', dec("10000000000000000000000000000"), dec("0.5"), "10000000000000000000000000000"},
      {'+', dec("10000000000000000000000000001"), dec("0.5"), "10000000000000000000000000002"},
      {'-', dec("5"), dec("7.5"), "-2.5"},
      {'-', dec("-5"), dec("-7.5"), "2.5"},
      {'*', dec("0.1"), dec("0.1"), "0.01"},
      {'*', dec("1.5"), dec("-2"), "-3.0"},
      {'*', dec("1e-28"), dec("1e-28"), "0.0000000000000000000000000000"},
      {'*', dec("1e-14"), dec("1e-14"), "0.0000000000000000000000000001"},
      {'*', dec("1e-14"), dec("5e-15"), "0.0000000000000000000000000000"},
      {'*', dec("1e-14"), dec("1.5e-14"), "0.0000000000000000000000000002"},
      {'*', dec("1e14"), dec("1e14"), "10000000000000000000000000000"},
      {'*', dec("1e15"), dec("1e15"), "none"},
      {'*', max, dec("0.5"), "39614081257132168796771975168"},
      {'*', dec("281474976710656"), dec("281474976710656"), "none"},
      {'/', dec("1"), dec("3"), "0.3333333333333333333333333333"},
      {'/', dec("2"), dec("3"), "0.6666666666666666666666666667"},
      {'/', dec("10"), dec("4"), "2.5"},
      {'/', dec("1.00"), dec("4"), "0.25"},
      {'/', dec("100"), dec("0.01"), "10000"},
      {'/', dec("-7"), dec("2"), "-3.5"},
      {'/', dec("1"), dec("0"), "none"},
      {'/', max, dec("0.1"), "none"},
      {'/', max, dec("3"), "26409387504754779197847983445"},
      {'/', dec("1"), max, "0"},
      {'/', dec("50000"), dec("1609.344"), "31.068559611866698480871709218"},
      {'%', dec("7"), dec("3"), "1"},
      {'%', dec("-7"), dec("3"), "-1"},
      {'%', dec("7.5"), dec("2"), "1.5"},
      {'%', dec("1"), dec("0"), "none"},
      {'%', max, dec("0.0000000000000000000000000007"), "0.0000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    // r starts empty, so an op with no case in the switch would show as "none".
    std::optional<Decimal> r;
    switch (c.op) {
      case '+':
        r = c.a.checked_add(c.b);
        break;
      case '-':
        r = c.a.checked_sub(c.b);
        break;
      case '*':
        r = c.a.checked_mul(c.b);
        break;
      case '/':
        r = c.a.checked_div(c.b);
        break;
      case '%':
        r = c.a.checked_rem(c.b);
        break;
    }
    // Printing both operands and the op identifies the row, because the operands are Decimals
    // built at runtime and not literal text.
    EXPECT_EQ(text(r), c.expected) << c.a.to_string() << ' ' << c.op << ' ' << c.b.to_string();
  }
}

// 2^95 fits and 2^96 does not, which matches the size limit in the parse test. A zero base with a
// negative exponent fails, and so does 10^-30. By contrast, 0.5 raised to a huge power rounds to
// zero. With base -1, INT64_MIN gives 1 (even) and INT64_MAX gives -1 (odd), so both ends of the
// exponent range are handled without negating out of range.
TEST(DecimalArithmetic, WholePowersBySquaring) {
  struct Case {
    const char* base;
    // Signed 64-bit, so the rows can reach INT64_MIN and INT64_MAX.
    int64_t exponent;
    const char* expected;
  } cases[] = {
      {"2", 95, "39614081257132168796771975168"},
      {"2", 96, "none"},
      {"2", -1, "0.5"},
      {"0", 0, "1"},
      {"0", -1, "none"},
      {"1.5", 3, "3.375"},
      {"-2", 3, "-8"},
      // Huge exponents finish in a few dozen steps.
      {"1", 1000000000000, "1"},
      {"0.5", 1000000000000000, "0.0000000000000000000000000000"},
      {"-1", INT64_MAX, "-1"},
      {"-1", INT64_MIN, "1"},
      {"10", -30, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(dec(c.base).checked_powi(c.exponent)), c.expected)
        << c.base << " ^ " << c.exponent;
  }
}

// HalfEven at 2 places: 0.125 goes to 0.12 because 2 is even, and 0.135 goes to 0.14. Asking for
// more places than the value has (1.5 at 5) returns it unchanged without padding. Floor and
// Ceiling follow the number line for negatives (-2.1 floors to -3), and TowardZero cuts -2.7 to
// -2.
TEST(DecimalRounding, ModesAndPlaces) {
  using R = Decimal::Rounding;
  struct Case {
    const char* input;
    int places;
    R mode;
    const char* expected;
  } cases[] = {
      {"0.125", 2, R::HalfEven, "0.12"},
      {"0.135", 2, R::HalfEven, "0.14"},
      {"2.5", 0, R::HalfEven, "2"},
      {"3.5", 0, R::HalfEven, "4"},
      {"-2.5", 0, R::HalfEven, "-2"},
      {"2.51", 0, R::HalfEven, "3"},
      {"1.5", 5, R::HalfEven, "1.5"},
      {"-2.1", 0, R::Floor, "-3"},
      {"2.1", 0, R::Floor, "2"},
      {"2.1", 0, R::Ceiling, "3"},
      {"-2.1", 0, R::Ceiling, "-2"},
      {"-2.7", 0, R::TowardZero, "-2"},
      {"0.00000000001", 10, R::HalfEven, "0.0000000000"},
  };
  for (const Case& c : cases) {
    // round_to is called on a fresh copy for each row, so no row's mode affects another.
    EXPECT_EQ(dec(c.input).round_to(c.places, c.mode).to_string(), c.expected) << c.input;
  }
}

TEST(DecimalRounding, NormalizedIntegerAndCompare) {
  EXPECT_EQ(dec("1.2500").normalized().to_string(), "1.25");
  EXPECT_EQ(dec("100").normalized().to_string(), "100");
  EXPECT_EQ(dec("0.000").normalized().scale(), 0);
  EXPECT_TRUE(dec("3.000").is_integer());
  EXPECT_FALSE(dec("3.001").is_integer());
  EXPECT_EQ(dec("-12.9").trunc_to_i128(), -12);
  EXPECT_EQ(dec("1.50"), dec("1.5"));
  EXPECT_EQ(-Decimal(), Decimal());
  EXPECT_LT(dec("-1"), dec("0.5"));
  EXPECT_LT(dec("-2"), dec("-1.5"));
  EXPECT_GT(dec("79228162514264337593543950335"), dec("0.0000000000000000000000000001"));
  EXPECT_EQ((-Decimal()).to_string(), "0");
}

}  // namespace
}  // namespace tavlin_calc
