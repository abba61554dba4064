/*
 * Exercises Expected, which holds either a value or an error, and Status, which holds only an
 * error. It covers construction from either side, access, value_or, moving a value out and
 * comparison with standard error codes.
 */
#include "base/expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavlin_base {
namespace {

struct Error {
  std::string message;
};

Expected<int, Error> half(int n) {
  if (n % 2 != 0) return Error{"odd"};
  return n / 2;
}

TEST(ExpectedTest, ValueOrError) {
  const auto good = half(4);
  ASSERT_TRUE(good.has_value());
  EXPECT_TRUE(static_cast<bool>(good));
  EXPECT_EQ(*good, 2);
  EXPECT_EQ(good.value(), 2);
  EXPECT_EQ(good.value_or(-1), 2);

  const auto bad = half(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "odd");
  EXPECT_EQ(bad.value_or(-1), -1);
  // Asking for the value of an error result throws rather than giving a default.
  EXPECT_THROW((void)bad.value(), std::bad_variant_access);
}

TEST(ExpectedTest, SameTypeForValueAndErrorNeedsUnexpected) {
  auto name = [](bool ok) -> Expected<std::string, std::string> {
    // With one type on both sides a plain string would be taken as the value, so unexpected marks
    // the error.
    if (!ok) return unexpected(std::string("no name"));
    return "a name";  // converts to the value
  };
  EXPECT_EQ(*name(true), "a name");
  EXPECT_FALSE(name(false));
  EXPECT_EQ(name(false).error(), "no name");
}

TEST(ExpectedTest, MoveOnlyValuesAndArrow) {
  Expected<std::unique_ptr<std::string>, Error> owned = std::make_unique<std::string>("text");
  ASSERT_TRUE(owned);
  EXPECT_EQ((*owned)->size(), 4u);
  // Calling value() on the moved Expected hands the unique_ptr out by move.
  std::unique_ptr<std::string> taken = std::move(owned).value();
  EXPECT_EQ(*taken, "text");

  Expected<std::string, Error> text = std::string("abc");
  EXPECT_EQ(text->size(), 3u);
}

TEST(ExpectedTest, StatusCarriesOnlyTheError) {
  auto check = [](bool ok) -> Status<std::string> {
    if (!ok) return "it failed";
    // An empty brace list is the success result.
    return {};
  };
  EXPECT_TRUE(check(true));
  ASSERT_FALSE(check(false));
  EXPECT_EQ(check(false).error(), "it failed");

  const Status<> io = std::make_error_code(std::errc::no_space_on_device);
  ASSERT_FALSE(io.has_value());
  EXPECT_EQ(io.error(), std::errc::no_space_on_device);
}

}  // namespace
}  // namespace tavlin_base
