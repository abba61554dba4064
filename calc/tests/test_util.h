#pragma once

#include <gtest/gtest.h>

#include <string>

#include "calc/decimal.h"

namespace tavlin_calc::testing {

inline Decimal dec(const std::string& text) {
  auto d = Decimal::parse_scientific(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal());
}

// True when |a - b| <= 10^-places.
inline ::testing::AssertionResult near(const Decimal& a, const std::string& b, int places) {
  const Decimal expected = dec(b);
  const auto diff = a.checked_sub(expected);
  const Decimal tolerance = *Decimal::from_parts(1, places, false);
  if (diff && diff->abs() <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << a.to_string() << " is not within 1e-" << places << " of " << b;
}

}  // namespace tavlin_calc::testing

#include <string_view>

#include "calc/eval.h"
#include "calc/value.h"

namespace tavlin_calc::testing {

// NOK per unit: USD and EUR known, XDR at zero, everything else missing.
inline std::optional<Decimal> test_rates(std::string_view code) {
  if (code == "NOK") return Decimal::from_int(1);
  if (code == "USD") return Decimal::parse("10.5");
  if (code == "EUR") return Decimal::parse("11.75");
  if (code == "XDR") return Decimal();
  return std::nullopt;
}

// A line result as one text: the value as the column shows it without
// grouping, "err<level> message" for an error, "<empty>" for nothing.
inline std::string describe(const eval::LineResult& r) {
  switch (r.kind) {
    case eval::LineResult::Kind::Empty:
      return "<empty>";
    case eval::LineResult::Kind::Value:
      return value::format_value(r.value, '.', ' ', false);
    case eval::LineResult::Kind::Error:
      return "err" + std::to_string(static_cast<int>(r.error.level)) + " " + r.error.message;
  }
  return {};
}

inline std::string run_line(std::string_view line, char32_t decimal_sep = '.') {
  const auto sheet = eval::evaluate_sheet(line, test_rates, decimal_sep);
  return describe(sheet.lines.back());
}

}  // namespace tavlin_calc::testing
