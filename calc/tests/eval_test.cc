/*
 * Feeds whole sheets through evaluate_sheet with the fixed test rates and '.' as the decimal
 * separator, then compares each line's result as describe text. Lines are joined by "; ", so a
 * sheet and its context are checked as one string. The cases cover line rules (labels before a
 * colon, comments, blank lines), leading operators that continue the line above, variables,
 * constants, functions, conversions, the two rate flags, a comma locale, and limits on very long
 * or deeply nested lines. The error texts show three levels: err0 for parse errors, err1 for
 * errors shown to the user, and err2 for a missing exchange rate.
 */
#include "calc/eval.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/tests/test_util.h"

namespace tavlin_calc::eval {
namespace {

using tavlin_calc::testing::describe;
using tavlin_calc::testing::run_line;
using tavlin_calc::testing::test_rates;

// The sheet's results joined by "; ".
std::string run_sheet(std::string_view text, const value::RateLookup& rates = test_rates) {
  // Every sheet here is read with '.' as the decimal separator; CommaLocale tests the other
  // choice.
  const SheetResult sheet = evaluate_sheet(text, rates, '.');
  std::string out;
  for (const LineResult& r : sheet.lines) {
    // The separator goes only between results, so a one-line sheet reads as just its value.
    if (!out.empty()) out += "; ";
    out += describe(r);
  }
  return out;
}

// A blank line ends the run that sum or total adds up: "10 20 sum blank 5 total" gives 30, then 5.
// A whitespace-only line counts as blank, and a sum line is not added into a later sum. "- 5" with
// a space continues the result above, but "-5" is a new negative number. A text label before a
// colon is dropped, but "12:30" is an error. Assignment that fails leaves the name undefined, and
// names are case-sensitive. Variables may reuse unit or constant names like km and e, but not sum,
// sqrt or in.
TEST(Sheet, LineRulesContextAndResults) {
  struct Case {
    const char* sheet;
    const char* expected;
  } cases[] = {
      {"price = 1200\nprice * 25%\n+ 25%", "1200; 300; 375"},
      {"10\n20\nsum\n\n5\ntotal", "10; 20; 30; <empty>; 5; 5"},
      {"10\n20\n# Heading\nsum", "10; 20; <empty>; 30"},
      {"10\n// note\nsum", "10; <empty>; 10"},
      {"10\n  \t\nsum", "10; <empty>; err1 nothing to sum"},
      {"10\n20\nsum\nsum", "10; 20; 30; 30"},
      {"10\nsum * 2\nans", "10; 20; 10"},
      {"Rent: 1200", "1200"},
      {"Rent:", "<empty>"},
      {"Leie i år: 1 200 kr", "1200.00 NOK"},
      {"12:30", "err0 unexpected :"},
      {"x = 2: 5", "err0 unexpected :"},
      {": 5", "err0 unexpected :"},
      {"- 5", "err1 no result above"},
      {"-5", "-5"},
      {"10\n-5", "10; -5"},
      {"10\n- 5\n× 2\n÷ 4\n^ 2\n* 2\n/ 2", "10; 5; 10; 2.5; 6.25; 12.5; 6.25"},
      {"10\n-", "10; err0 unfinished"},
      {"sum", "err1 nothing to sum"},
      {"5 USD\n10.5 NOK\ntotal", "5.00 USD; 10.50 NOK; 6.00 USD"},
      {"5\n10 km\n50%\ntotal", "5; 10 km; 50%; 22.5 km"},
      {"5 USD\n5 SEK\ntotal", "5.00 USD; 5.00 SEK; err2 no exchange rate for SEK"},
      {"km", "1 km"},
      {"km = 3\nkm\n2 km", "3; 3; 2 km"},
      {"e = 2\ne * pi", "2; 6.2831853072"},
      {"pi", "3.1415926536"},
      {"π * 2", "6.2831853072"},
      {"e", "2.7182818285"},
      {"x = 1\nx = x + 1\nX", "1; 2; err0 unknown name X"},
      {"sum = 5", "err0 sum can't be a variable"},
      {"sqrt = 5", "err0 sqrt can't be a variable"},
      {"in = 5", "err0 in can't be a variable"},
      {"x =", "err0 unfinished"},
      {"foo", "err0 unknown name foo"},
      {"1 +", "err0 unfinished"},
      {"5 km to mi // road", "3.1068559612 mi"},
      {"ans", "err1 no result above"},
      {"7\nprev + 1", "7; 8"},
      {"1\n2\n", "1; 2; <empty>"},
      {"", "<empty>"},
      {"1\r\n2", "1; 2"},
      {"x = 1 / 0\nx", "err1 division by zero; err0 unknown name x"},
      {"2 km\nans to m", "2 km; 2000 m"},
      {"$ 5", "5.00 USD"},
      {"3 kroner", "3.00 NOK"},
  };
  // The sheet text is streamed with each failure because many rows differ only in line breaks.
  for (const Case& c : cases) EXPECT_EQ(run_sheet(c.sheet), c.expected) << c.sheet;
}

// Domain checks come before unit checks: ln(-1 km) reports "no value" while ln(2 km) reports the
// unit. round halves to even (2.5 gives 2). round(12.5%) gives 0% because it rounds the stored
// 0.125, not the shown 12.5. exp of a huge negative number underflows to 0, while exp of a huge
// positive number is an error.
TEST(Sheet, FunctionsAndConversions) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"255 to hex", "0xFF"},
      {"0.5 to %", "50%"},
      {"5.5 to hex", "err1 needs a whole number"},
      {"5 km to hex", "err1 km has a unit here"},
      {"5 km to %", "500%"},
      {"0x1F to dec", "31"},
      {"10 to bin", "0b1010"},
      {"8 as oct", "0o10"},
      {"25% to decimal", "0.25"},
      {"100 °F to °C", "37.7777777778 °C"},
      {"10 usd to eur", "8.94 EUR"},
      {"10 usd in kr", "105.00 NOK"},
      {"10 km to kg", "err1 can't convert km to kg"},
      {"10 SEK to NOK", "err2 no exchange rate for SEK"},
      {"ln(0)", "err1 ln has no value here"},
      {"ln(-1)", "err1 ln has no value here"},
      {"ln(-1 km)", "err1 ln has no value here"},
      {"ln(2 km)", "err1 km has a unit here"},
      {"log(1000)", "3"},
      {"sqrt(-4)", "err1 sqrt has no value here"},
      {"sqrt(2 m²)", "err1 m² has a unit here"},
      {"sqrt(16)", "4"},
      {"exp(1)", "2.7182818285"},
      {"exp(1e28)", "err1 exp has no value here"},
      {"exp(-1e28)", "0"},
      {"sin(1e28)", "-0.9878291038"},
      {"cos(0)", "1"},
      {"tan(1)", "1.5574077247"},
      {"sin(1 kg)", "err1 kg has a unit here"},
      {"round(2.5)", "2"},
      {"round(3.5)", "4"},
      {"round(-2.5)", "-2"},
      {"ceil(2.1 km)", "3 km"},
      {"floor(-2.1)", "-3"},
      {"abs(-3 USD)", "3.00 USD"},
      {"round(12.5%)", "0%"},
  };
  // run_line evaluates the text as a sheet and returns the last line's description.
  for (const Case& c : cases) EXPECT_EQ(run_line(c.line), c.expected) << c.line;
}

// Reads the raw Decimal rather than the formatted text, so any trailing zeros left by sqrt or ln
// would show here.
TEST(Sheet, FunctionResultsDropTrailingZeros) {
  const SheetResult sheet = evaluate_sheet("sqrt(16)\nln(1)", test_rates, '.');
  EXPECT_EQ(sheet.lines[0].value.number.to_string(), "4");
  EXPECT_EQ(sheet.lines[1].value.number.to_string(), "0");
}

// asked_foreign_rate is set only when a conversion needs a rate other than NOK's own, whether from
// "to" or from total. Same-currency work and a bare "10 SEK" set neither flag. missing_rate is set
// only when a needed lookup fails. Unit errors on other lines set neither flag.
TEST(Sheet, RateFlags) {
  struct Case {
    const char* sheet;
    bool asked_foreign;
    bool missing;
  } cases[] = {
      {"10 NOK to NOK\n5 kr + 5 NOK", false, false},
      {"1 USD to NOK", true, false},
      {"10 NOK to USD", true, false},
      {"10 SEK to NOK", true, true},
      {"5 USD\n10 NOK\ntotal", true, false},
      {"10 km to kg\n5 + 5", false, false},
      {"10 SEK", false, false},
  };
  for (const Case& c : cases) {
    const SheetResult sheet = evaluate_sheet(c.sheet, test_rates, '.');
    EXPECT_EQ(sheet.asked_foreign_rate, c.asked_foreign) << c.sheet;
    EXPECT_EQ(sheet.missing_rate, c.missing) << c.sheet;
  }
}

// With a null lookup the sheet still evaluates. Any currency conversion then becomes a
// missing-rate error and sets the flag.
TEST(Sheet, WithoutAnyRateLookup) {
  const SheetResult sheet = evaluate_sheet("10 USD to NOK", nullptr, '.');
  EXPECT_EQ(describe(sheet.lines[0]), "err2 no exchange rate for USD");
  EXPECT_TRUE(sheet.missing_rate);
}

// With ',' as the separator, "1 234,25" groups with a space and "1.500" is read as one and a half,
// so 1.500 * 2 gives 3.
TEST(Sheet, CommaLocale) {
  const SheetResult sheet = evaluate_sheet("1,5 + 1 234,25\n1.500 * 2", test_rates, ',');
  EXPECT_EQ(sheet.lines[0].value.number, *Decimal::parse("1235.75"));
  EXPECT_EQ(sheet.lines[1].value.number, *Decimal::parse("3"));
}

// The chains check that long flat input is evaluated left to right without failing. 0 + 1 + ... +
// 3000 is 3000*3001/2 = 4501500. In the mixed chain, 1500 additions of 1 m onto 1 km give 2.5 km.
// 100 - 1 - 2 - 3 is 94, which is 0x5E only if subtraction groups left.
TEST(Sheet, LongChainsEvaluateInOrder) {
  std::string sum = "0";
  std::string mixed = "1 km";
  for (int i = 1; i <= 3000; ++i) {
    sum += " + " + std::to_string(i);
    // Odd i adds a metre and even i multiplies by one, so only the 1500 additions change the
    // value.
    mixed += i % 2 ? " + 1 m" : " * 1";
  }
  EXPECT_EQ(run_line(sum), "4501500");
  EXPECT_EQ(run_line(mixed), "2.5 km");
  EXPECT_EQ(run_line("100 - 1 - 2 - 3 to hex"), "0x5E");
  EXPECT_EQ(run_line("2 km + 3 m - 1 m to m"), "2002 m");
}

// 100000 nested parentheses are refused, but a flat 100001-term sum still evaluates. The next
// line's result is unaffected by the refused line.
TEST(Sheet, HostileLinesFailQuietly) {
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  std::string chain = "1";
  for (int i = 0; i < 100000; ++i) chain += "+1";
  const SheetResult sheet = evaluate_sheet(deep + "\n" + chain + "\n2", test_rates, '.');
  // ASSERT stops the test before the indexing below if fewer lines came back.
  ASSERT_EQ(sheet.lines.size(), 3u);
  EXPECT_EQ(describe(sheet.lines[0]), "err0 too deeply nested");
  EXPECT_EQ(describe(sheet.lines[1]), "100001");
  EXPECT_EQ(describe(sheet.lines[2]), "2");
}

}  // namespace
}  // namespace tavlin_calc::eval
