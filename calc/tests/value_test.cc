/*
 * Tests the unit table and currency lookup, convert_to_unit, operator results through run_line,
 * and the whole_number and plain_number checks. unit() resolves a word as a unit alias first and
 * falls back to a currency code. of() builds a value with Decimal display from a number and such a
 * word. Conversion results come from division, so they are compared with near to a per-row number
 * of places. All rates come from test_rates as NOK per unit.
 */
#include "calc/value.h"

#include <gtest/gtest.h>

#include <string>

#include "calc/tests/test_util.h"

namespace tavlin_calc::value {
namespace {

using tavlin_calc::testing::dec;
using tavlin_calc::testing::near;
using tavlin_calc::testing::run_line;
using tavlin_calc::testing::test_rates;

// A word that is neither a unit nor a currency fails the test and yields a default Unit, so the
// row still runs.
Unit unit(std::string_view word) {
  if (const UnitDef* row = unit_by_alias(word)) return row->unit();
  auto c = currency_code(word);
  EXPECT_TRUE(c.has_value()) << word;
  return c.value_or(Unit{});
}

CalcValue of(const char* number, std::string_view unit_word) {
  return CalcValue{dec(number), unit(unit_word), DisplayBase::Decimal};
}

// Unit aliases are case-sensitive: "KM", "Kb" and "c" are rejected while "C" and "L" are accepted.
// ISO codes match in any case ("usd", "Usd"), but the word alias "kr" is rejected as "Kr". A
// partial word such as "fl" or "usdx" matches nothing.
TEST(Units, TableAliasesAndCurrencies) {
  EXPECT_EQ(unit_table().size(), 61u);
  EXPECT_EQ(currency_codes().front(), "NOK");
  struct Case {
    const char* word;
    const char* name;  // nullptr: not a unit
  } units[] = {{"km", "km"},    {"kilometres", "km"}, {"floz", "fl oz"}, {"fl", nullptr},
               {"day", "days"}, {"d", "days"},        {"år", "years"},   {"°C", "°C"},
               {"C", "°C"},     {"c", nullptr},       {"L", "l"},        {"kb", "kB"},
               {"Kb", nullptr}, {"mål", "daa"},       {"m²", "m²"},      {"km/h", "km/h"},
               {"in", "in"},    {"knop", "kn"},       {"KM", nullptr}};
  for (const Case& c : units) {
    const UnitDef* row = unit_by_alias(c.word);
    if (!c.name) {
      EXPECT_EQ(row, nullptr) << c.word;
    } else {
      // ASSERT stops before row is dereferenced.
      ASSERT_NE(row, nullptr) << c.word;
      EXPECT_EQ(row->display, c.name) << c.word;
    }
  }
  struct CurrencyCase {
    const char* word;
    const char* code;
  } currencies[] = {{"kr", "NOK"},  {"kroner", "NOK"}, {"$", "USD"},     {"€", "EUR"},
                    {"£", "GBP"},   {"¥", "JPY"},      {"usd", "USD"},   {"Usd", "USD"},
                    {"xdr", "XDR"}, {"Kr", nullptr},   {"abc", nullptr}, {"usdx", nullptr}};
  for (const CurrencyCase& c : currencies) {
    const auto u = currency_code(c.word);
    if (!c.code) {
      EXPECT_FALSE(u.has_value()) << c.word;
    } else {
      ASSERT_TRUE(u.has_value()) << c.word;
      EXPECT_EQ(u->name, c.code);
      // Every code found by currency_code is expected to report itself as a currency.
      EXPECT_TRUE(u->is_currency());
    }
  }
}

// Currencies go through NOK: 10 USD is 105 NOK, and 105 / 11.75 gives 8.9361702... EUR. 21 NOK /
// 10.5 gives exactly 2 USD. Temperatures use an offset, so 0 K gives -459.67 °F and 1 °C gives
// 274.15 K. Rows whose results repeat are checked to 25–27 places, and exact ones to 28.
TEST(ConvertToUnit, EveryDimensionAndTemperature) {
  struct Case {
    const char* number;
    const char* from;  // "" for a plain number
    const char* to;
    const char* expected;
    // near accepts a difference of at most 10^-places.
    int places;
  } cases[] = {
      {"5", "km", "mi", "3.106855961186669848087170922", 26},
      {"100", "°F", "°C", "37.7777777777777777777777778", 25},
      {"0", "K", "°F", "-459.67", 28},
      {"25", "°C", "°F", "77", 26},
      {"1", "°C", "K", "274.15", 28},
      {"1", "acre", "m²", "4046.8564224", 28},
      {"1", "GiB", "MB", "1073.741824", 28},
      {"10", "m/s", "km/h", "36", 28},
      {"2", "h", "days", "0.0833333333333333333333333333", 27},
      {"1", "tsp", "ml", "4.92892159375", 26},
      {"1", "lb", "kg", "0.45359237", 28},
      {"8", "bit", "B", "1", 28},
      {"1", "mil", "km", "10", 28},
      {"5", "", "km", "5", 28},
      {"10", "usd", "eur", "8.936170212765957446808510638", 26},
      {"10", "NOK", "NOK", "10", 28},
      {"21", "NOK", "$", "2", 28},
  };
  for (const Case& c : cases) {
    // An empty from text gives a unitless number, which converts by just taking the target unit.
    CalcValue v = *c.from ? of(c.number, c.from) : CalcValue::plain(dec(c.number));
    v.display = DisplayBase::Percent;  // conversion always gives Decimal
    const auto r = convert_to_unit(v, unit(c.to), test_rates);
    ASSERT_TRUE(r.has_value()) << c.from << " to " << c.to << ": " << r.error().message;
    EXPECT_TRUE(near(r->number, c.expected, c.places))
        << c.number << ' ' << c.from << " to " << c.to;
    // The result must carry the target unit, compared by name.
    EXPECT_EQ(r->unit->name, unit(c.to).name);
    EXPECT_EQ(r->display, DisplayBase::Decimal);
  }
}

// A dimension mismatch is Shown. A missing rate on either side is MissingRate and names the
// unknown code. XDR's zero rate becomes a division by zero, so the conversion divides by the
// target rate. km to mm overflows when it starts from the largest value.
TEST(ConvertToUnit, Failures) {
  struct Case {
    CalcValue value;
    const char* to;
    CalcError expected;
  } cases[] = {
      {of("5", "km"), "kg", {"can't convert km to kg", ErrorLevel::Shown}},
      {of("5", "km"), "USD", {"can't convert km to USD", ErrorLevel::Shown}},
      {of("5", "USD"), "km", {"can't convert USD to km", ErrorLevel::Shown}},
      {of("10", "SEK"), "NOK", {"no exchange rate for SEK", ErrorLevel::MissingRate}},
      {of("10", "NOK"), "SEK", {"no exchange rate for SEK", ErrorLevel::MissingRate}},
      {of("10", "USD"), "XDR", {"division by zero", ErrorLevel::Shown}},
      {of("79228162514264337593543950335", "km"), "mm", {"number too large", ErrorLevel::Shown}},
  };
  for (const Case& c : cases) {
    const auto r = convert_to_unit(c.value, unit(c.to), test_rates);
    ASSERT_FALSE(r.has_value()) << c.expected.message;
    EXPECT_EQ(r.error(), c.expected);
  }
}

// The counting lookup fails every code, so a result can only come back if the lookup was never
// called, which asked confirms.
TEST(ConvertToUnit, SameCurrencyAsksForNoRate) {
  int asked = 0;
  const RateLookup counting = [&](std::string_view) -> std::optional<Decimal> {
    ++asked;
    return std::nullopt;
  };
  const auto r = convert_to_unit(of("10", "NOK"), unit("NOK"), counting);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->number, dec("10"));
  EXPECT_EQ(asked, 0);
}

// A percent on the right of + or - scales the left side (1200 + 25% is 1500), but on the left it
// is just 0.25. Mixed currencies convert to the left one: 10 USD + 21 NOK is 10 + 21/10.5 = 12
// USD. Dividing two amounts of one kind gives a plain number (1050 NOK / 10 NOK is 105). An odd
// root of a negative works, so (-8)^(1/3) is -2. 27! is the largest factorial that fits.
TEST(Operators, NumbersUnitsDisplaysAndErrors) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"1200 + 25%", "1500"},
      {"1200 - 25%", "900"},
      {"25% + 1200", "1200.25"},
      {"50% + 50%", "100%"},
      {"50% * 2", "1"},
      {"20% of 50 kg", "10 kg"},
      {"20% av 50 kg", "10 kg"},
      {"20 of 50", "err1 `of` needs a percentage first"},
      {"3 + 5 km", "8 km"},
      {"1 km + 500 m", "1.5 km"},
      {"1 km - 500 m", "0.5 km"},
      {"10 USD + 21 NOK", "12.00 USD"},
      {"10 USD + 5 km", "err1 can't convert km to USD"},
      {"10 USD + 5 SEK", "err2 no exchange rate for SEK"},
      {"5 km * 2", "10 km"},
      {"2 * 3 km", "6 km"},
      {"5 km * 2 km", "err1 can't multiply two units"},
      {"10 / 2 km", "err1 can't divide by km"},
      {"1 km / 500 m", "2"},
      {"100 USD / 10 NOK", "105"},
      {"10 km / 4", "2.5 km"},
      {"50% / 2", "25%"},
      {"50% / 50%", "1"},
      {"1 / 0", "err1 division by zero"},
      {"10 USD / 0 NOK", "err1 division by zero"},
      {"7 mod 3", "1"},
      {"-7 mod 3", "-1"},
      {"10 km mod 3", "1 km"},
      {"10 mod 3 km", "err1 km has a unit here"},
      {"5 mod 0", "err1 division by zero"},
      {"2^0.5", "1.4142135624"},
      {"(-8)^(1/3)", "-2"},
      {"0^0", "1"},
      {"0^-1", "err1 number too large"},
      {"2^1e20", "err1 exponent too large"},
      {"2 km ^ 2", "err1 km has a unit here"},
      {"2 ^ 2 km", "err1 km has a unit here"},
      {"1^1000000000000", "1"},
      {"0.5^1e15", "0"},
      {"1 << 95", "39614081257132168796771975168"},
      {"1 << 96", "err1 number too large"},
      {"1 << 128", "err1 shift out of range"},
      {"1 << -1", "err1 shift out of range"},
      {"-16 >> 2", "-4"},
      {"6 & 3", "2"},
      {"6 | 3", "7"},
      {"6 xor 3", "5"},
      {"5.5 & 1", "err1 needs a whole number"},
      {"5 km & 1", "err1 km has a unit here"},
      {"~0", "-1"},
      {"~5", "-6"},
      {"~0.5", "err1 needs a whole number"},
      {"(255 to hex) + 1", "0x100"},
      {"27!", "10888869450418352160768000000"},
      {"0!", "1"},
      {"28!", "err1 factorial needs 0 to 27"},
      {"3.5!", "err1 needs a whole number"},
      {"(-1)!", "err1 factorial needs 0 to 27"},
      {"5 km %", "err1 km has a unit here"},
      {"(5 km) m", "err1 two units"},
      {"79228162514264337593543950335 * 2", "err1 number too large"},
      {"79228162514264337593543950335 + 100%", "err1 number too large"},
      {"-(5 km)", "-5 km"},
  };
  // run_line gives the single line's result with err levels, the same text used in eval_test.
  for (const Case& c : cases) EXPECT_EQ(run_line(c.line), c.expected) << c.line;
}

// Both checks return a value on success. For a value with a unit, the error message names that
// unit. whole_number also rejects fractions.
TEST(Operators, WholeAndPlainNumberChecks) {
  EXPECT_EQ(*whole_number(CalcValue::plain(dec("-12"))), -12);
  EXPECT_EQ(whole_number(of("1", "kg")).error().message, "kg has a unit here");
  EXPECT_EQ(whole_number(CalcValue::plain(dec("1.5"))).error().message, "needs a whole number");
  EXPECT_EQ(*plain_number(CalcValue::plain(dec("1.5"))), dec("1.5"));
  EXPECT_EQ(plain_number(of("1", "USD")).error().message, "USD has a unit here");
}

}  // namespace
}  // namespace tavlin_calc::value
