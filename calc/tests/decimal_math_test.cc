/*
 * Checks the decimal math functions against reference values in tables. Each case gives a
 * function, an argument as text, and either the expected result, compared by near to the stated
 * number of places, or nullptr when the function must return no value. A second test does the same
 * for decimal_pow with two arguments, covering fractional and huge exponents, negative bases, and
 * results that overflow or shrink to zero.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "calc/decimal.h"
#include "calc/tests/test_util.h"

namespace tavlin_calc {
namespace {

using testing::dec;
using testing::near;

using Fn = std::optional<Decimal> (*)(const Decimal&);

// One table row; places 0 is used for large results where only the whole part is compared.
struct Case {
  const char* name;
  Fn fn;
  const char* arg;
  const char* expected;  // nullptr: no result
  int places;            // how close the result must be
};

// References computed to 60 digits elsewhere.
const Case kCases[] = {
    {"sqrt", decimal_sqrt, "2", "1.4142135623730950488016887242", 27},
    {"sqrt", decimal_sqrt, "4", "2", 28},
    {"sqrt", decimal_sqrt, "0.25", "0.5", 28},
    {"sqrt", decimal_sqrt, "1e-28", "0.00000000000001", 28},
    {"sqrt", decimal_sqrt, "79228162514264337593543950335", "281474976710655.99999999999999", 13},
    {"sqrt", decimal_sqrt, "0", "0", 28},
    {"sqrt", decimal_sqrt, "-4", nullptr, 0},
    {"ln", decimal_ln, "2", "0.6931471805599453094172321215", 27},
    {"ln", decimal_ln, "1", "0", 28},
    {"ln", decimal_ln, "1e-28", "-64.472382603833279152503760731", 25},
    {"ln", decimal_ln, "79228162514264337593543950335", "66.542129333754749704054283660", 25},
    {"ln", decimal_ln, "1.0000000000000000000000000001", "1e-28", 28},
    {"ln", decimal_ln, "0", nullptr, 0},
    {"ln", decimal_ln, "-1", nullptr, 0},
    {"log", decimal_log10, "1000", "3", 28},
    {"log", decimal_log10, "2", "0.3010299956639811952137388947", 27},
    {"exp", decimal_exp, "0", "1", 28},
    {"exp", decimal_exp, "1", "2.7182818284590452353602874714", 27},
    {"exp", decimal_exp, "-1", "0.3678794411714423215955237702", 27},
    {"exp", decimal_exp, "66", "46071866343312915426773184428", 0},
    {"exp", decimal_exp, "-60", "0.0000000000000000000000000088", 28},
    {"exp", decimal_exp, "67", nullptr, 0},
    {"exp", decimal_exp, "1e28", nullptr, 0},
    {"exp", decimal_exp, "-1e28", "0", 28},
    {"sin", decimal_sin, "0", "0", 28},
    {"sin", decimal_sin, "1", "0.8414709848078965066525023216", 27},
    {"sin", decimal_sin, "-1", "-0.8414709848078965066525023216", 27},
    {"sin", decimal_sin, "100", "-0.5063656411097587936565576105", 27},
    {"sin", decimal_sin, "1e28", "-0.9878291038355987467552561610", 27},
    {"sin", decimal_sin, "79228162514264337593543950335", "0.8753832556517298517600511989", 27},
    {"sin", decimal_sin, "3.1415926535897932384626433833", "0", 27},
    {"cos", decimal_cos, "0", "1", 28},
    {"cos", decimal_cos, "1e28", "-0.1555431181870733532435700137", 27},
    {"cos", decimal_cos, "0.0000001", "0.999999999999995", 27},
    {"tan", decimal_tan, "1", "1.5574077246549022305069748075", 27},
    {"tan", decimal_tan, "1.5707963267948966192313216916", "25156320052992586843308997627", 0},
};

// A missing result where one is expected stops the test at that case; a wrong value is reported
// and the loop goes on.
TEST(DecimalMath, FunctionsMatchReferences) {
  for (const Case& c : kCases) {
    const auto r = c.fn(dec(c.arg));
    if (!c.expected) {
      // The message is built only when the check fails, that is when r holds a value, so r-> reads
      // a present value.
      EXPECT_FALSE(r.has_value()) << c.name << "(" << c.arg << ") = " << r->to_string();
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name << "(" << c.arg << ")";
    EXPECT_TRUE(near(*r, c.expected, c.places)) << c.name << "(" << c.arg << ")";
  }
}

TEST(DecimalMath, PowerWithAnyExponent) {
  // Same shape as Case for two arguments: 10 ^ 28.5 still fits while 10 ^ 29.5 gives no result,
  // and 10 ^ -40.5 and 0.5 ^ 1e15 come out as zero rather than failing.
  struct PowCase {
    const char* base;
    const char* exponent;
    const char* expected;
    int places;
  } cases[] = {
      {"2", "0.5", "1.4142135623730950488016887242", 26},
      {"-8", "0.3333333333333333333333333333", "-1.9999999999999999999999999998614", 26},
      // Squaring 37 times keeps about 21 digits here, far more than are shown.
      {"1.0000000001", "100000000000", "22026.465783793483623042066136", 12},
      {"1.0000000001", "100000000000.5", "22026.465784894806912204207", 12},
      {"0", "0.5", "0", 28},
      {"1", "0.5", "1", 28},
      {"-1", "0.5", "-1", 28},
      {"10", "-40.5", "0", 28},
      {"0.5", "1e15", "0", 28},
      {"1", "1000000000000", "1", 28},
      {"10", "28.5", "31622776601683793319988935444", 0},
      {"10", "29.5", nullptr, 0},
      {"10", "1e28", nullptr, 0},
      {"0.1", "-1e28", nullptr, 0},
  };
  // Each result is checked like the rows of the first test.
  for (const PowCase& c : cases) {
    const auto r = decimal_pow(dec(c.base), dec(c.exponent));
    if (!c.expected) {
      EXPECT_FALSE(r.has_value()) << c.base << "^" << c.exponent;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.base << "^" << c.exponent;
    EXPECT_TRUE(near(*r, c.expected, c.places)) << c.base << "^" << c.exponent;
  }
}

}  // namespace
}  // namespace tavlin_calc
