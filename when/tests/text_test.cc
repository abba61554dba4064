#include "when/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavlin_when {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TextTest, SplitsOnUnicodeWhiteSpace) {
  // Tab, newline, no-break space, em space, line separator, ideographic space.
  EXPECT_THAT(split_words("møte\tfre\n10\u00a0kl\u2003x\u2028y\u3000z"),
              ElementsAre("møte", "fre", "10", "kl", "x", "y", "z"));
  EXPECT_THAT(split_words("  lunsj   12-13  "), ElementsAre("lunsj", "12-13"));
  // Zero-width space is not white space; a stray byte stays inside its word.
  EXPECT_THAT(split_words("a\u200bb c\xff d"), ElementsAre("a\u200bb", "c\xff", "d"));
  // A truncated sequence at the end does not lose the byte.
  EXPECT_THAT(split_words("x \xc3"), ElementsAre("x", "\xc3"));
  EXPECT_THAT(split_words(""), IsEmpty());
  EXPECT_THAT(split_words(" \u00a0\u3000 "), IsEmpty());
}

TEST(TextTest, LowersWithTheFullRootMapping) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"MØTE", "møte"},
      {"LØRDAG", "lørdag"},
      {"Ærlig Å", "ærlig å"},
      {"KL.", "kl."},
      // Full mapping: capital I with dot above keeps its dot as a combining mark.
      {"İ", "i\u0307"},
      // Root locale, never Turkish: I lowers to i.
      {"I", "i"},
      // Context-sensitive: a final capital sigma becomes the final form.
      {"ΣΟΦΟΣ", "σοφος"},
      {"ẞ", "ß"},
      {"x\xffY", "x\xffy"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.in), c.out) << c.in;
}

TEST(TextTest, StripsTrailingMarksButNotDots) {
  EXPECT_EQ(strip_trailing_marks("busy!?,"), "busy");
  EXPECT_EQ(strip_trailing_marks("?!"), "");
  EXPECT_EQ(strip_trailing_marks("kl."), "kl.");
  EXPECT_EQ(strip_trailing_marks("a?b"), "a?b");
}

TEST(TextTest, FirstAlphabetic) {
  EXPECT_EQ(first_alphabetic("30min"), 2u);
  EXPECT_EQ(first_alphabetic("1,5t"), 3u);
  EXPECT_EQ(first_alphabetic("12"), 2u);
  EXPECT_EQ(first_alphabetic("2ø"), 1u);
  // Letters of any script count; ill-formed bytes do not.
  EXPECT_EQ(first_alphabetic("5\u03c9"), 1u);
  EXPECT_EQ(first_alphabetic("\xff"
                             "h"),
            1u);
  EXPECT_EQ(first_alphabetic(""), 0u);
}

}  // namespace
}  // namespace tavlin_when
