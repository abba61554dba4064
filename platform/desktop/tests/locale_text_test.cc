#include "platform/desktop/locale_text.h"

#include <gtest/gtest.h>

namespace tavlin_platform {
namespace {

TEST(FirstCharacter, WholeScalarValuesOrTheFallback) {
  const std::pair<std::string_view, char32_t> cases[] = {
      {",", U','},
      {".5", U'.'},
      {"\u00a0", U'\u00a0'},  // no-break space, as nb_NO groups
      {"\u202f", U'\u202f'},  // narrow no-break space
      {"\U0001F600x", U'\U0001F600'},
      {"", U'?'},
      {"\xff", U'?'},
      {"\xc3", U'?'},              // cut short
      {"\xc3(", U'?'},             // bad continuation
      {"\xc0\x80", U'?'},          // overlong
      {"\xed\xa0\x80", U'?'},      // a surrogate
      {"\xf4\x90\x80\x80", U'?'},  // beyond U+10FFFF
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(first_character(text, U'?'), expected) << testing::PrintToString(text);
}

TEST(LocaleSeparators, CLocaleAndUnknownLocalesFallBack) {
  for (const char* name : {"C", "C.UTF-8", "xx_NOSUCH.UTF-8"}) {
    NumberSeparators s = separators_of_locale(name);
    EXPECT_EQ(s.decimal, U'.') << name;
    EXPECT_EQ(s.grouping, U' ') << name;  // C names no grouping separator
  }
}

}  // namespace
}  // namespace tavlin_platform
