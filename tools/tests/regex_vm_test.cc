/*
 * Checks the regex tool's word boundaries, CRLF line mode, groups, case folding and match
 * priorities, and checks that the VM engine agrees with the default engine. Ranges are byte
 * offsets into the UTF-8 text, so "é" spans two bytes and moves every later offset by one extra.
 * Most tests go through check(), which calls match_ranges and compares formatted range strings.
 * GroupsCaseAndPriorities runs the whole tool instead and compares the text of its single output
 * row. AgreesWithRe2WhereBothApply compiles each pattern with both engines and requires identical
 * match and group lists on every sample text.
 */
#include <gtest/gtest.h>

#include "tools/regex_engine.h"
#include "tools/regex_tool.h"
#include "tools/tests/test_support.h"

namespace tavlin_tools::regex_tool {
namespace {

using Ranges = std::vector<MatchRange>;

// Renders each range as a half-open "[start,end)" and joins them, so a mismatch prints readable
// offsets; an empty list gives "".
std::string show(const Ranges& ranges) {
  std::string out;
  for (const auto& r : ranges)
    out += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ")";
  return out;
}

struct Case {
  const char* pattern;
  const char* text;
  Ranges ranges;
};

// ASSERT stops at the first pattern that fails to compile, because the following comparison
// dereferences the result.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto result = match_ranges(c.pattern, c.text);
    ASSERT_TRUE(result.has_value()) << c.pattern;
    EXPECT_EQ(show(*result), show(c.ranges)) << c.pattern << " on \"" << c.text << "\"";
  }
}

// Worked offsets: in "Ødegård gård", Ø and å take two bytes each, so the first word is bytes 0..9,
// the space is byte 9, and "gård" spans 10..15.
TEST(RegexWordBoundary, FollowsUnicodeWordCharacters) {
  check({
      // ASCII next to Latin letters with diacritics.
      {"\\bfoo\\b", "foo éfoo", {{0, 3}}},
      {"\\bgård\\b", "Ødegård gård", {{10, 15}}},
      {"\\b\\w+\\b", "på Ødegård", {{0, 3}, {4, 13}}},
      // CJK, digits of other scripts, underscore.
      {"\\b\\w+\\b", "東京 ٣٤ a_b", {{0, 6}, {7, 11}, {12, 15}}},
      {"\\b\\d+\\b", "x 42 5a", {{2, 4}}},
      {"\\bfoo\\b", "_foo foo_ foo", {{10, 13}}},
      // A combining mark is a word character: no boundary before it.
      {"\\b", "e\u0301 x", {{0, 0}, {3, 3}, {4, 4}, {5, 5}}},
      {"\\b\\w+\\b", "cafe\u0301!", {{0, 6}}},
      // The text's ends.
      {"\\b", "", {}},
      {"\\b", "é", {{0, 0}, {2, 2}}},
      {"\\B", "", {{0, 0}}},
      {"\\B", "éa", {{2, 2}}},
      {"\\B", "é a", {}},
      {"^\\b\\w", "ø", {{0, 2}}},
  });
}

// The start and end forms need a word character on one side and a non-word on the other. The half
// forms only test one side, so they still match at offset 0 of "". In "a é", start-half matches
// before "a" (0) and before "é" (2), and end-half matches after them (1 and 4).
TEST(RegexWordBoundary, BoundedAndHalfForms) {
  check({
      {"\\b{end}.", "a b", {{1, 2}}},
      {"\\b{start}\\w", "å_b 1", {{0, 2}, {5, 6}}},
      {"\\<\\w", "å_b 1", {{0, 2}, {5, 6}}},
      {"\\b{end}", "東京 x", {{6, 6}, {8, 8}}},
      {"\\>", "東京 x", {{6, 6}, {8, 8}}},
      {"\\b{start}", "", {}},
      {"\\b{start-half}", "a é", {{0, 0}, {2, 2}}},
      {"\\b{end-half}", "a é", {{1, 1}, {4, 4}}},
      {"\\b{start-half}", "", {{0, 0}}},
      {"\\b{end-half}", "", {{0, 0}}},
      {"\\b{start}\\d", "1 ١٢ 3_", {{0, 1}, {2, 4}, {7, 8}}},
      {"\\w\\b{end}", "e\u0301 _", {{1, 3}, {4, 5}}},
      // \b{2} stays a counted repetition of \b.
      {"a\\b{2}", "a", {{0, 1}}},
  });
}

// Under (?-u:...) only ASCII letters, digits and underscore are word characters, so the bytes of
// "é" count as non-word. In "é a" the only boundaries are around "a", at 3 and 4.
TEST(RegexWordBoundary, AsciiFormsWithoutUnicode) {
  check({
      {"(?-u:\\b)", "é a", {{3, 3}, {4, 4}}},
      // Never inside a character, as RE2 would have it.
      {"(?-u:\\B)", "aé", {{3, 3}}},
      {"(?-u:\\b{start})\\w", "éa", {{2, 3}}},
      {"(?-u:\\>)", "aé", {{1, 1}}},
      {"(?-u:\\b{start-half})", "aé", {{0, 0}, {3, 3}}},
      {"(?-u:\\b{end-half})", "éa", {{0, 0}, {3, 3}}},
  });
}

// With m and R, "\r\n" counts as one terminator, so ^ never matches between its two bytes. In
// "\r\n\r\n", ^ matches only at 0, 2 and 4.
TEST(RegexCrlf, LineEndsAreCrLfCrOrLf) {
  check({
      {"(?mR)^.*$", "a\r\nb\rc\nd", {{0, 1}, {3, 4}, {5, 6}, {7, 8}}},
      {"(?mR)$", "a\r\n", {{1, 1}, {3, 3}}},
      {"(?mR)^", "\r\n\r\n", {{0, 0}, {2, 2}, {4, 4}}},
      {"(?mR)^$", "\r\r\n\n", {{0, 0}, {1, 1}, {3, 3}, {4, 4}}},
      {"(?mR)^x$", "x\rx\nx\r\nx", {{0, 1}, {2, 3}, {4, 5}, {7, 8}}},
      // Without R only "\n" ends a line; without m, ^ and $ are the text's ends.
      {"(?m)^$", "\r\r\n\n", {{3, 3}, {4, 4}}},
      {"(?R)^.+$", "a\r\nb", {}},
      {"(?R)^", "a\rb", {{0, 0}}},
      {"(?mR:^)a|b$", "\ra\rb\r", {{1, 2}}},
  });
}

// Each case sets context.pattern and feeds the input to the tool. The expected row text numbers
// each match and indents its groups, by name or number, beneath it. An empty string means no match
// is listed.
TEST(RegexVm, GroupsCaseAndPriorities) {
  struct RowCase {
    const char* pattern;
    const char* input;
    const char* lines;
  } cases[] = {
      {"\\b(?<w>\\w)(\\w)?", "på ø", "1: på\n   w: p\n   2: å\n2: ø\n   w: ø"},
      {"\\b(a|ab)(c|bcd)\\b", "abcd", "1: abcd\n   1: a\n   2: bcd"},
      {"\\b\\w+?\\b", "abc de", "1: abc\n2: de"},
      {"\\b\\w{2,3}?", "abcd ef", "1: ab\n2: ef"},
      {"(?U)\\b\\w{2,3}", "abcd ef", "1: ab\n2: ef"},
      // An empty last iteration does not replace the group, as with RE2.
      {"\\b(a*)*\\b", "aa", "1: aa\n   1: aa"},
      {"\\b(a|)+\\b", "a", "1: a\n   1: a"},
      {"(?i)\\bstrasse\\b", "STRASSE Straße", "1: STRASSE"},
      {"(?i)\\bk\\b", "\u212a", "1: \u212a"},
      {"(?i)\\bÅ\\w*", "ål", "1: ål"},
      {"(?i-u)\\bé|\\bk", "É \u212a K", "1: K"},
      {"(?m)\\b(\\w+)$", "a b\nc", "1: b\n   1: b\n2: c\n   1: c"},
      {"(?s)\\b.", "\n", ""},
      {"\\b[^\\W\\d]+", "ab12 åø", "1: ab\n2: åø"},
  };
  for (const auto& c : cases) {
    ToolContext context = test_context();
    context.pattern = c.pattern;
    const auto rows = run_tool(CodeTool::Regex, c.input, context);
    // Whatever the number of matches, the tool gives exactly one row for these inputs.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value, c.lines) << c.pattern << " on " << c.input;
  }
}

// Every match with its groups, from either engine.
std::vector<std::vector<GroupSpan>> all_matches(const CompiledPattern& pattern,
                                                std::string_view text) {
  std::vector<std::vector<GroupSpan>> out;
  // The callback ignores its first argument and keeps each match's group spans in order, so the
  // two engines can be compared span by span.
  pattern.for_each_match(
      text, true, [&](size_t, const std::vector<GroupSpan>& groups) { out.push_back(groups); });
  return out;
}

// compile() without an engine argument must pick the non-VM engine and Engine::Vm must force the
// VM; the uses_vm asserts guard both. Every pattern is then run over every text, including "",
// CRLF and multibyte texts.
TEST(RegexVm, AgreesWithRe2WhereBothApply) {
  const char* patterns[] = {
      "a|ab|abc", "(a+)(b*)",   "(a*?)(a*)",    "(?:(a)|b)+",      "(a|b)*?c",    "x*",
      "(?i)ǅ+",   "(?i)[k-m]+", "(?m)^(\\w*)$", "(\\d{2,3}){2}",   "((a)|(b))*c", "(?-u:\\b)\\w+",
      "()|a",     "(a?){3}",    "(?U)(a+)(a*)", "\\p{Greek}+|\\s", "(?s).{0,2}",  "(|a)+",
      "(a*)+b",   "[^a]",
  };
  const char* texts[] = {"",           "abcabc",     "aaab", "b ac",   "ǅǆǄ KLm",
                         "a\nbb\n\nc", "1234567 12", "αβ γ", "x\r\ny", "ééa"};
  for (const char* pattern : patterns) {
    auto re2 = CompiledPattern::compile(pattern);
    auto vm = CompiledPattern::compile(pattern, Engine::Vm);
    ASSERT_FALSE(re2.value().uses_vm()) << pattern;
    ASSERT_TRUE(vm.value().uses_vm()) << pattern;
    for (const char* text : texts) {
      EXPECT_EQ(all_matches(vm.value(), text), all_matches(re2.value(), text))
          << pattern << " on " << text;
    }
  }
}

// Both error texts are compared character for character, so any rewording in the engine or its
// parser fails here.
TEST(RegexVm, KeepsTheSizeLimitsAndMessages) {
  EXPECT_EQ(match_ranges("\\b{start}a{1001}", "x").error(),
            "Compiled regex exceeds size limit of 33554432 bytes.");
  EXPECT_EQ(match_ranges("\\b{middle}", "x").error(),
            "regex parse error:\n    \\b{middle}\n    ^^^^^^^^^^\nerror: unrecognized special "
            "word boundary assertion, valid choices are: start, end, start-half or end-half");
  // A long input with a match at every word stays linear.
  std::string text;
  // Each repetition holds two words, so 5000 repetitions must yield exactly 10000 matches.
  for (int i = 0; i < 5'000; ++i) text += "ord på ";
  EXPECT_EQ(match_ranges("\\b\\w+\\b", text).value().size(), 10'000u);
}

}  // namespace
}  // namespace tavlin_tools::regex_tool
