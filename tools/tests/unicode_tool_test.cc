/*
 * Checks the Unicode tool's responses through run_tool with the fixed test context. A whole
 * code-point notation, or a single character, gives one detail row with its encodings. Text that
 * is not a valid notation is listed character by character, empty input gives the ASCII table, and
 * words are searched in character names. code_point_notation and char_line are also checked
 * directly for the notations they accept and for control and unnamed code points.
 */
#include <gtest/gtest.h>

#include "tools/tests/test_support.h"
#include "tools/unicode_tool.h"

namespace tavlin_tools {
namespace {

std::vector<OutputRow> unicode(std::string_view input) {
  return run_tool(CodeTool::Unicode, input, test_context());
}

const OutputRow kGrinning{
    "U+1F600  😀  GRINNING FACE",
    "Code point: U+1F600 (128512)\nUTF-8: F0 9F 98 80\nUTF-16: D83D DE00\nHTML: &#x1F600; "
    "&#128512;\nRust, JavaScript: \\u{1f600}",
    RowStyle::Plain};

TEST(UnicodeTool, CodePointNotationsGiveOneRow) {
  for (const char* input : {"U+1F600", "u+1f600", "0x1F600", "\\u{1F600}", "&#x1F600;", "u1f600",
                            "U1F600", "&#128512;", "😀"})
    EXPECT_EQ(unicode(input), std::vector<OutputRow>{kGrinning}) << input;
}

// Only a whole notation of a Unicode scalar value is accepted: surrogates, values above U+10FFFF,
// a trailing space and an HTML reference without ";" all give nullopt. A bare "u" needs at least
// four hex digits, so "u41" fails while "u0041" passes.
TEST(CodePointNotation, OnlyWholeNotationsOfScalarValues) {
  struct Case {
    const char* text;
    std::optional<char32_t> code_point;
  } cases[] = {
      {"U+41", U'A'},
      {"u41", std::nullopt},
      {"u0041", U'A'},
      {"0x", std::nullopt},
      {"\\u{41", std::nullopt},
      {"&#x41", std::nullopt},
      {"&#65;", U'A'},
      {"&#x;", std::nullopt},
      {"U+D800", std::nullopt},
      {"U+110000", std::nullopt},
      {"0x100000041", std::nullopt},
      {"U+41 ", std::nullopt},
      {"U", std::nullopt},
      {"&#6a;", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(code_point_notation(c.text), c.code_point) << c.text;
}

TEST(UnicodeTool, CharactersOfAText) {
  // U+D800 is a surrogate, so the text is not a notation and each of its six characters gets its
  // own row.
  const auto rows = unicode("U+D800");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].label, "U+0055  U  LATIN CAPITAL LETTER U");
  EXPECT_EQ(rows[1].label, "U+002B  +  PLUS SIGN");
  std::string accented;
  for (int i = 0; i < 25; ++i) accented += "é";
  // 25 characters yield only 20 rows, so the per-character listing is capped.
  EXPECT_EQ(unicode(accented).size(), 20u);
  EXPECT_EQ(
      unicode("A"),
      (std::vector<OutputRow>{{"U+0041  A  LATIN CAPITAL LETTER A",
                               "Code point: U+0041 (65)\nUTF-8: 41\nUTF-16: 0041\nHTML: &#x41; "
                               "&#65;\nRust, JavaScript: \\u{41}",
                               RowStyle::Plain}}));
  // U+0080 has no name and its glyph column is left blank.
  EXPECT_EQ(unicode("\u0080x").at(0).label, "U+0080     (no name)");
}

TEST(CharLine, ControlsAndUnnamed) {
  // Controls show an abbreviation marked "(control)" and no glyph, while unassigned U+0378 and
  // U+10FFFF show their glyph and "(no name)".
  EXPECT_EQ(char_line(0x09), "U+0009     TAB (control)");
  EXPECT_EQ(char_line(0x7F), "U+007F     DEL (control)");
  EXPECT_EQ(char_line(0x0378), "U+0378  \u0378  (no name)");
  EXPECT_EQ(char_line(0x10FFFF), "U+10FFFF  \U0010FFFF  (no name)");
}

TEST(UnicodeTool, AsciiTableWhenEmpty) {
  // The single ASCII row lists U+0000 to U+007F joined by newlines, with no trailing newline, as
  // the ends_with check requires.
  const auto rows = unicode("");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "ASCII");
  EXPECT_TRUE(rows[0].value.starts_with("U+0000     NUL (control)\nU+0001     SOH (control)\n"));
  EXPECT_NE(rows[0].value.find("\nU+0009     TAB (control)\n"), std::string::npos);
  EXPECT_NE(rows[0].value.find("\nU+0041  A  LATIN CAPITAL LETTER A\n"), std::string::npos);
  EXPECT_TRUE(rows[0].value.ends_with("\nU+007F     DEL (control)"));
}

TEST(UnicodeTool, NameSearch) {
  // Every word must occur in a name; the label shows the results were cut at 60.
  const auto two_words = unicode("latin letter");
  ASSERT_EQ(two_words.size(), 1u);
  EXPECT_EQ(two_words[0].label, "First 60 matches");
  EXPECT_TRUE(two_words[0].value.starts_with("U+0041  A  LATIN CAPITAL LETTER A\n"));
  EXPECT_EQ(unicode("zzqx"), (std::vector<OutputRow>{{"No characters found", "", RowStyle::Note}}));
  // Words match inside longer words; order follows the search ranges.
  EXPECT_EQ(unicode("grinn  cat"),
            (std::vector<OutputRow>{
                {"1 found", "U+1F638  😸  GRINNING CAT FACE WITH SMILING EYES", RowStyle::Plain}}));
  // A historic script outside the ranges is never found by name.
  EXPECT_EQ(unicode("gothic letter ahsa").at(0).label, "No characters found");
  EXPECT_EQ(unicode("\U00010330").at(0).label, "U+10330  \U00010330  GOTHIC LETTER AHSA");
}

}  // namespace
}  // namespace tavlin_tools
