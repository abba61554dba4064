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
  return ::testing::AssertionFailure() << a.to_string() << " is not within 1e-" << places << " of "
                                       << b;
}

}  // namespace tavlin_calc::testing
