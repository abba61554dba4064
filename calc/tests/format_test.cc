/*
 * Checks the column text made by format_value, format_decimal and format_radix. with() builds a
 * CalcValue from a number, a display base and an optional unit word. The expected texts show plain
 * numbers cut to 10 places with ties to even (0.00000000015 becomes 0.0000000002, 0.00000000005
 * becomes 0), and currencies at exactly two places. A negative that rounds to zero prints without
 * a sign. Percent multiplies by 100 and drops the unit. Hex, binary and octal truncate toward
 * zero.
 */
#include <gtest/gtest.h>

#include <string>

#include "calc/tests/test_util.h"
#include "calc/value.h"

namespace tavlin_calc::value {
namespace {

using tavlin_calc::testing::dec;

// The unit table is tried first and currency codes only on a miss, which is how the same words are
// resolved in value_test.
CalcValue with(const char* number, DisplayBase display, const char* unit_word = nullptr) {
  CalcValue v{dec(number), std::nullopt, display};
  if (unit_word) {
    if (const UnitDef* row = unit_by_alias(unit_word)) {
      v.unit = row->unit();
    } else {
      v.unit = currency_code(unit_word);
    }
  }
  return v;
}

TEST(FormatValue, ColumnTexts) {
  using B = DisplayBase;
  struct Case {
    CalcValue value;
    const char* expected;
  } cases[] = {
      {with("1234567.891", B::Decimal), "1 234 567.891"},
      {with("123456", B::Decimal), "123 456"},
      {with("-1234", B::Decimal), "-1 234"},
      {CalcValue::plain(*dec("1").checked_div(dec("3"))), "0.3333333333"},
      {CalcValue::plain(*dec("2").checked_div(dec("3"))), "0.6666666667"},
      {CalcValue::plain(*dec("0.1").checked_add(dec("0.2"))), "0.3"},
      {with("0.00000000001", B::Decimal), "0"},
      {with("-0.00000000001", B::Decimal), "0"},
      {with("-0.00000000005", B::Decimal), "0"},
      {with("-0.00000000006", B::Decimal), "-0.0000000001"},
      {with("0.00000000005", B::Decimal), "0"},
      {with("0.00000000015", B::Decimal), "0.0000000002"},
      {with("-0", B::Decimal), "0"},
      {with("5", B::Decimal, "USD"), "5.00 USD"},
      {with("1234.5", B::Decimal, "NOK"), "1 234.50 NOK"},
      {with("0.005", B::Decimal, "USD"), "0.00 USD"},
      {with("0.015", B::Decimal, "USD"), "0.02 USD"},
      {with("-0.001", B::Decimal, "EUR"), "0.00 EUR"},
      {with("0.25", B::Percent), "25%"},
      {with("0.125", B::Percent), "12.5%"},
      {with("5", B::Percent, "km"), "500%"},
      {with("12345.67", B::Percent), "1 234 567%"},
      {with("79228162514264337593543950335", B::Percent), "number too large"},
      {with("255", B::Hex), "0xFF"},
      {with("-255", B::Hex), "-0xFF"},
      {with("0", B::Hex), "0x0"},
      {with("255.9", B::Hex), "0xFF"},
      {with("-0.5", B::Hex), "0x0"},
      {with("255", B::Bin), "0b11111111"},
      {with("8", B::Oct), "0o10"},
      {with("79228162514264337593543950335", B::Hex), "0xFFFFFFFFFFFFFFFFFFFFFFFF"},
      {with("3.10685596118666984808717092", B::Decimal, "mi"), "3.1068559612 mi"},
      {with("2", B::Decimal, "floz"), "2 fl oz"},
      {with("16", B::Hex, "kg"), "0x10 kg"},
  };
  for (const Case& c : cases) {
    // The arguments are '.' as the decimal separator, a space as the group separator, and grouping
    // turned on.
    EXPECT_EQ(format_value(c.value, '.', ' ', true), c.expected) << c.value.number.to_string();
  }
}

// Passing false for grouping prints "1000" ungrouped. format_decimal's last true forces two
// places, so 999.995 rounds to 1000.00 and is then regrouped as "1 000.00". format_radix puts the
// sign before the prefix it is given.
TEST(FormatValue, SeparatorsAndGrouping) {
  const CalcValue v = CalcValue::plain(dec("1234.5"));
  EXPECT_EQ(format_value(v, ',', '.', true), "1.234,5");
  EXPECT_EQ(format_value(CalcValue::plain(dec("1000")), '.', ' ', false), "1000");
  // The group separator is a char32_t and comes out UTF-8 encoded inside the std::string.
  EXPECT_EQ(format_value(CalcValue::plain(dec("1234567.25")), ',', U'\u202f', true),
            "1\u202f234\u202f567,25");
  EXPECT_EQ(format_decimal(dec("1234567"), '.', ',', true, true), "1,234,567.00");
  EXPECT_EQ(format_decimal(dec("999.995"), '.', ' ', true, true), "1 000.00");
  EXPECT_EQ(format_radix(CalcValue::plain(dec("-10")), "0b", 2), "-0b1010");
}

}  // namespace
}  // namespace tavlin_calc::value
