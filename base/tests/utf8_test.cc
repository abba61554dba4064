/*
 * Tests the UTF-8 helpers. It covers decoding each sequence length and its ill-formed cases with
 * their maximal-subpart lengths, replacing bad bytes, encoding and its round trip, cutting at
 * character boundaries, and the White_Space property.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace tavlin_base {
namespace {

// The three-byte UTF-8 form of U+FFFD, which is the expected output for each replaced part.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(Utf8Test, DecodesEachLengthAndRejectsIllFormed) {
  struct Case {
    std::string text;
    char32_t code_point;
    size_t length;
    bool well_formed;
  };
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA6", U'æ', 2, true},
      {"\xE2\x82\xAC", U'€', 3, true},
      {"\xF0\x9F\x98\x80", U'😀', 4, true},
      {"\xEF\xBF\xBD", 0xFFFD, 3, true},        // a real U+FFFD
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},  // the last scalar value
      {"\x80", 0xFFFD, 1, false},               // stray continuation
      {"\xC0\xAF", 0xFFFD, 1, false},           // overlong lead
      {"\xE0\x9F\x80", 0xFFFD, 1, false},       // overlong three-byte form
      {"\xED\xA0\x80", 0xFFFD, 1, false},       // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},   // past U+10FFFF
      {"\xF5", 0xFFFD, 1, false},
      {"\xE2\x82", 0xFFFD, 2, false},  // cut short: one maximal subpart
      {"\xE2\x82"
       "A",
       0xFFFD, 2, false},
      {"\xF0\x9F\x98", 0xFFFD, 3, false},
  };
  for (const Case& c : cases) {
    const Utf8Char got = decode_utf8(c.text, 0);
    EXPECT_EQ(got.code_point, c.code_point) << testing::PrintToString(c.text);
    EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.text);
    EXPECT_EQ(got.well_formed, c.well_formed) << testing::PrintToString(c.text);
    // is_valid_utf8 is true only when one well-formed character spans the whole string; the case
    // ending in "A" is false because the decode stops after two bytes.
    EXPECT_EQ(is_valid_utf8(c.text), c.well_formed && c.length == c.text.size());
  }
  // Decoding at an offset.
  EXPECT_EQ(decode_utf8("a\xC3\xA6", 1).code_point, U'æ');
}

TEST(Utf8Test, ReplacesMaximalSubparts) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain æøå 😀", "plain æøå 😀"},
      {"\xC3", kFFFD},
      {"\xC0\xAF", kFFFD + kFFFD},
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"a\xF5z", "a" + kFFFD + "z"},
      {"\xE2\x82"
       "A",
       kFFFD + "A"},
      {"\xF0\x9F\x98"
       "\xF0\x9F\x98\x80",
       kFFFD + "😀"},
      // The Unicode Standard's own example (Table 3-8).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + kFFFD + kFFFD + kFFFD + "b" + kFFFD + "c" + kFFFD + kFFFD + "d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.input), c.expected) << testing::PrintToString(c.input);
    // Whatever the input, the repaired text is valid.
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.input)));
  }
}

TEST(Utf8Test, AppendRoundTripsEveryLengthAndReplacesNonScalars) {
  // The values around 0x80, 0x800 and 0x10000 sit on either side of a change in encoded length, so
  // every length is round-tripped.
  for (const char32_t c :
       {U'A', U'æ', U'€', U'😀', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
        char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string out;
    append_utf8(out, c);
    const Utf8Char back = decode_utf8(out, 0);
    EXPECT_EQ(back.code_point, c);
    // The decoder must take exactly the bytes that were appended.
    EXPECT_EQ(back.length, out.size());
  }
  // The first and last surrogates and the first value past U+10FFFF.
  for (const char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out;
    append_utf8(out, c);
    EXPECT_EQ(out, kFFFD);
  }
}

TEST(Utf8Test, CutsAtCharacterBoundaries) {
  const std::string text = "a\xC3\xA6\xF0\x9F\x98\x80";  // a æ 😀: boundaries 0 1 3 7
  // expected[max] is the largest boundary not past max: max 2 falls inside the two-byte character
  // and gives 1, and max 6 falls inside the four-byte one and gives 3.
  const size_t expected[] = {0, 1, 1, 3, 3, 3, 3, 7, 7};
  for (size_t max = 0; max < std::size(expected); ++max)
    EXPECT_EQ(utf8_cut(text, max), expected[max]) << max;
  // Five bytes end inside the four-byte character, so the prefix stops after the two-byte one.
  EXPECT_EQ(utf8_prefix(text, 5), "a\xC3\xA6");
  // Stray continuation bytes never cost more than three bytes.
  EXPECT_EQ(utf8_cut("\x80\x80\x80\x80\x80\x80", 5), 2u);
}

TEST(Utf8Test, WhiteSpaceProperty) {
  for (const char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', char32_t{0x85}, char32_t{0xA0},
                           char32_t{0x1680}, char32_t{0x2000}, char32_t{0x200A}, char32_t{0x2028},
                           char32_t{0x2029}, char32_t{0x202F}, char32_t{0x205F}, char32_t{0x3000}})
    EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
  // Characters outside the property, U+FFFD among them, must be rejected.
  for (const char32_t c : {U'a', char32_t{0}, char32_t{0x1F}, char32_t{0x200B}, char32_t{0x180E},
                           char32_t{0xFEFF}, kReplacementCharacter})
    EXPECT_FALSE(is_white_space(c)) << static_cast<uint32_t>(c);
}

}  // namespace
}  // namespace tavlin_base
