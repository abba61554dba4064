#include "base/json_depth.h"

#include <gtest/gtest.h>

namespace tavlin_base {
namespace {

TEST(JsonTooDeep, FindsTheBracketThatGoesOneLevelTooDeep) {
  const struct {
    std::string_view text;
    int limit;
    std::optional<size_t> offset;
  } cases[] = {
      {"", 2, std::nullopt},
      {"[[1]]", 2, std::nullopt},
      {"[[[1]]]", 2, 2},
      {"[{\"a\":[1]}]", 2, 6},
      {"[1],[2],[3]", 1, std::nullopt},   // siblings do not add up
      {"[\"[[[\"]", 1, std::nullopt},     // brackets in a string do not count
      {"[\"\\\"[[\"]", 1, std::nullopt},  // nor after an escaped quote
      {"[\"\\\\\",[[", 2, 7},             // an escaped backslash ends the string
  };
  for (const auto& c : cases) EXPECT_EQ(json_too_deep(c.text, c.limit), c.offset) << c.text;
}

}  // namespace
}  // namespace tavlin_base
