/*
 * Checks the Regex tool's rows for the pattern held in the context, the Unicode classes and set
 * operations it accepts, and the messages for patterns it refuses. It also checks match_ranges,
 * which gives the byte ranges of all matches or the whole error message. tester() puts the pattern
 * into a fresh test context, and plain() builds a Plain row.
 */
#include <gtest/gtest.h>

#include "tools/regex_tool.h"
#include "tools/tests/test_support.h"

namespace tavlin_tools::regex_tool {
namespace {

std::vector<OutputRow> tester(std::string pattern, std::string_view input) {
  ToolContext context = test_context();
  context.pattern = std::move(pattern);
  return run_tool(CodeTool::Regex, input, context);
}

OutputRow plain(std::string label, std::string value) {
  return {std::move(label), std::move(value), RowStyle::Plain};
}

// Each match is listed as its number and then its text, followed by group lines indented three
// spaces: named groups by name, other groups by number, and groups that took no part left out.
// Empty matches are neither listed nor counted, yet they still take a number: "a*" on "baaa" first
// matches empty at byte 0, so the a's show as "2: aaa". With "a{2}?b{1,}" on "aaabbb", the try at
// byte 0 fails after "aa", so the match starts at byte 1.
TEST(RegexTester, Rows) {
  struct Case {
    const char* pattern;
    const char* input;
    OutputRow row;
  } cases[] = {
      {"", "", {"Pattern", "Type a pattern above: \\d+, (\\w+)@(\\w+)", RowStyle::Note}},
      {"", "abc", {"Pattern", "Type a pattern above: \\d+, (\\w+)@(\\w+)", RowStyle::Note}},
      {"a", "", {"No matches", "", RowStyle::Note}},
      {"\\d+", "a 12 b 345", plain("2 matches", "1: 12\n2: 345")},
      {"(a)|(b)", "b", plain("1 match", "1: b\n   2: b")},
      {"(?<user>\\w+)@(\\w+)", "ada@example",
       plain("1 match", "1: ada@example\n   user: ada\n   2: example")},
      {"(?P<x>a)(b)?()", "a", plain("1 match", "1: a\n   x: a\n   3: ")},
      {"a*", "baaa", plain("1 match", "2: aaa")},
      {"a*", "aba", plain("2 matches", "1: a\n2: a")},
      {" ", "a b  c", plain("3 matches", "1:  \n2:  \n3:  ")},
      // A match over several lines is one match, even when a line starts with a space.
      {"(?s)x.*y", "x\n 1: y", plain("1 match", "1: x\n 1: y")},
      {"\\w+", "på tur, 東京", plain("3 matches", "1: på\n2: tur\n3: 東京")},
      {"\\d", "٣4", plain("2 matches", "1: ٣\n2: 4")},
      {"(?i)straSSe", "STRASSE", plain("1 match", "1: STRASSE")},
      {"(?i)ǅ", "ǆ", plain("1 match", "1: ǆ")},
      {"(?m)^\\w$", "a\nb", plain("2 matches", "1: a\n2: b")},
      {"^\\w$", "a\nb", {"No matches", "", RowStyle::Note}},
      {"(?U)a+", "aa", plain("2 matches", "1: a\n2: a")},
      {"a{2}?b{1,}", "aaabbb", plain("1 match", "1: aabbb")},
      {"(?x) a b # comment\n c", "abc", plain("1 match", "1: abc")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tester(c.pattern, c.input), std::vector<OutputRow>{c.row})
        << c.pattern << " on " << c.input;
}

// && intersects, -- subtracts, and ~~ keeps what is in only one of the two sets. Under (?i) a
// negated class excludes every case form, so [^k] refuses k, K and the Kelvin sign. The . skips \n
// and, with R, \r as well.
TEST(RegexTester, ClassesFollowUnicodeAndSetOperations) {
  struct Case {
    const char* pattern;
    const char* input;
    const char* lines;
  } cases[] = {
      {"\\p{Greek}+", "abc αβγ", "1: αβγ"},
      {"\\p{sc=Cyrillic}", "яz", "1: я"},
      {"\\pL\\PL", "a1", "1: a1"},
      {"\\p{Lu}", "aB", "1: B"},
      {"(?i)\\p{Lu}", "a", "1: a"},
      {"[\\w&&\\p{Greek}]+", "aαb", "1: α"},
      {"[a-z--[aeiou]]+", "education", "1: d\n2: c\n3: t\n4: n"},
      {"[[:alpha:]~~[a-c]]+", "abcdef", "1: def"},
      {"[[:^digit:]]", "1x", "1: x"},
      {"(?i)[^k]", "kK\u212ax", "1: x"},
      {"[]a]+", "]a", "1: ]a"},
      {"[a-]+", "-a", "1: -a"},
      {"[\\x41-\\u0043]+", "ABCD", "1: ABC"},
      {"\\x{1F600}|\\U0001F601", "😀😁", "1: 😀\n2: 😁"},
      {"(?-u:\\w)+", "é", ""},
      {"\\s", "a\u3000b", "1: \u3000"},
      {".", "\n", ""},
      {"(?R).", "\r", ""},
      {"(?s).", "\n", "1: \n"},
  };
  // A case without matches still gives one row, the No matches note, and its value is empty.
  for (const auto& c : cases) {
    const auto rows = tester(c.pattern, c.input);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value, c.lines) << c.pattern << " on " << c.input;
  }
}

// The Pattern row carries only the last line of the message, the text after "error:".
TEST(RegexTester, BadPatternsShowTheLastLineOfTheMessage) {
  struct Case {
    const char* pattern;
    const char* value;
  } cases[] = {
      {"(", "unclosed group"},
      {"a)", "unopened group"},
      {"a(?=b)", "look-around, including look-ahead and look-behind, is not supported"},
      {"(?<!a)b", "look-around, including look-ahead and look-behind, is not supported"},
      {"(a)\\1", "backreferences are not supported"},
      {"[a", "unclosed character class"},
      {"[z-a]", "invalid character class range, the start must be <= the end"},
      {"[\\d-z]", "invalid range boundary, must be a literal"},
      {"*a", "repetition operator missing expression"},
      {"a|*", "repetition operator missing expression"},
      {"a{2", "unclosed counted repetition"},
      {"a{x}", "repetition quantifier expects a valid decimal"},
      {"a{3,2}", "invalid repetition count range, the start must be <= the end"},
      {"\\q", "unrecognized escape sequence"},
      {"a\\", "incomplete escape sequence, reached end of pattern prematurely"},
      {"\\xZZ", "invalid hexadecimal digit"},
      {"\\x{D800}", "hexadecimal literal is not a Unicode scalar value"},
      {"\\x{}", "hexadecimal literal empty"},
      {"(?z)", "unrecognized flag"},
      {"(?ii)", "duplicate flag"},
      {"(?i-)", "dangling flag negation operator"},
      {"(?-i-m)", "flag negation operator repeated"},
      {"(?", "expected flag but got end of regex"},
      {"(?<>a)", "empty capture group name"},
      {"(?<1a>a)", "invalid capture group character"},
      {"(?<a", "unclosed capture group name"},
      {"(?<a>x)(?<a>y)", "duplicate capture group name"},
      {"\\p{Klingon}", "Unicode property not found"},
      {"\\p{sc=Klingon}", "Unicode property value not found"},
      {"(?-u)\\p{L}", "Unicode not allowed here"},
      {"(?-u:.)", "pattern can match invalid UTF-8"},
      {"(?-u)\\xFF", "pattern can match invalid UTF-8"},
      {"[\\b]", "invalid escape sequence found in character class"},
      {"\\b{middle}",
       "unrecognized special word boundary assertion, valid choices are: start, end, start-half or "
       "end-half"},
      {"a{1001}", "Compiled regex exceeds size limit of 33554432 bytes."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tester(c.pattern, "text"),
              (std::vector<OutputRow>{{"Pattern", c.value, RowStyle::Problem}}))
        << c.pattern;
  }
  // Thousands of Unicode classes are refused before they take memory.
  std::string classes;
  // At 2000 copies the compiled classes pass the size limit, though the pattern text is only 4000
  // bytes.
  for (int i = 0; i < 2000; ++i) classes += "\\w";
  EXPECT_EQ(tester(classes, "").at(0).value,
            "Compiled regex exceeds size limit of 33554432 bytes.");
  // 251 levels is one past the nesting limit that the message names.
  const std::string nested = std::string(251, '(') + std::string(251, ')');
  EXPECT_EQ(tester(nested, "").at(0).value,
            "exceed the maximum number of nested parentheses/brackets (250)");
}

// Ranges are half-open byte offsets: é takes two bytes, so "x*" matches empty at 0, 2 and 4, and
// \b matches at each word edge, while an empty pattern yields no ranges. The caret counts
// characters, so under "é(?z)" seven spaces put it below the z. A pattern over several lines is
// framed by rows of 79 tildes, with its lines numbered. The size-limit error comes without the
// parse-error frame.
TEST(MatchRanges, RangesOrTheWholeMessage) {
  using Ranges = std::vector<MatchRange>;
  EXPECT_EQ(match_ranges("a", "banana").value(), (Ranges{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(match_ranges("", "banana").value(), Ranges{});
  EXPECT_EQ(match_ranges("a*", "baaa").value(), (Ranges{{0, 0}, {1, 4}}));
  EXPECT_EQ(match_ranges("", "x").value(), Ranges{});
  EXPECT_EQ(match_ranges("x*", "éé").value(), (Ranges{{0, 0}, {2, 2}, {4, 4}}));
  EXPECT_EQ(match_ranges("\\b", "ab cd").value(), (Ranges{{0, 0}, {2, 2}, {3, 3}, {5, 5}}));
  EXPECT_EQ(match_ranges("a(", "x").error(),
            "regex parse error:\n    a(\n     ^\nerror: unclosed group");
  EXPECT_EQ(match_ranges("é(?z)", "x").error(),
            "regex parse error:\n    é(?z)\n       ^\nerror: unrecognized flag");
  EXPECT_EQ(match_ranges("ab\n(?=c)", "x").error(),
            "regex parse error:\n" + std::string(79, '~') + "\n1: ab\n2: (?=c)\n   ^^^\n" +
                std::string(79, '~') +
                "\nerror: look-around, including look-ahead and look-behind, is not supported");
  EXPECT_EQ(match_ranges("a{1001}", "x").error(),
            "Compiled regex exceeds size limit of 33554432 bytes.");
}

// 250,000 copies of "ab1 " make 1,000,000 bytes. With \d* each copy gives three ranges: an empty
// one before a, an empty one before b, then the digit. The empty match at the space right after a
// digit is skipped, and the one extra range is the empty match at the very end, giving 750,001.
TEST(MatchRanges, HugeInputStaysLinear) {
  // 1 MiB with 250,000 digits and a pattern that can match empty.
  std::string text;
  for (int i = 0; i < 250'000; ++i) text += "ab1 ";
  const auto ranges = match_ranges("\\d*", text).value();
  EXPECT_EQ(ranges.size(), 750'001u);
  const auto rows = tester("(\\d)", text);
  EXPECT_EQ(rows.at(0).label, "250000 matches");
}

}  // namespace
}  // namespace tavlin_tools::regex_tool
