/*
 * Checks the Json tool's Formatted and Minified rows, its single Problem row for bad input, and
 * how read_json handles repeated keys. A Problem row puts the position in its label and the
 * reader's message in its value, with the reader's own location and exception prefix removed.
 */
#include <gtest/gtest.h>

#include "tools/json_tool.h"
#include "tools/tests/test_support.h"

namespace tavlin_tools {
namespace {

std::vector<OutputRow> json(std::string_view input) {
  return run_tool(CodeTool::Json, input, test_context());
}

// Keys keep their input order. A repeated key keeps its first place but takes its last value, so
// "a" stays ahead of "b" and holds 2. The largest 64-bit unsigned value prints exactly, and blank
// lines around the value are trimmed.
TEST(JsonTool, FormatsAndMinifies) {
  struct Case {
    const char* input;
    const char* formatted;
    const char* minified;
  } cases[] = {
      {"42", "42", "42"},
      {"\"hi\"", "\"hi\"", "\"hi\""},
      {"{\"b\": 1, \"a\": []}", "{\n  \"b\": 1,\n  \"a\": []\n}", "{\"b\":1,\"a\":[]}"},
      {"{\"a\": 1, \"b\": {}, \"a\": 2}", "{\n  \"a\": 2,\n  \"b\": {}\n}", "{\"a\":2,\"b\":{}}"},
      {"[1, [true, null], -7, 18446744073709551615, 2.5]",
       "[\n  1,\n  [\n    true,\n    null\n  ],\n  -7,\n  18446744073709551615,\n  2.5\n]",
       "[1,[true,null],-7,18446744073709551615,2.5]"},
      // Escapes: quote, backslash, short forms, other controls as \u00xx; the
      // solidus and non-ASCII text unchanged.
      {R"(["\"\\\/\b\f\n\r\t\u0001\u00e9\ud83d\ude00"])",
       "[\n  \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001é😀\"\n]", "[\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001é😀\"]"},
      {"\n\n  {\"k\":\"v\"}  \n", "{\n  \"k\": \"v\"\n}", "{\"k\":\"v\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json(c.input), (std::vector<OutputRow>{{"Formatted", c.formatted, RowStyle::Plain},
                                                     {"Minified", c.minified, RowStyle::Plain}}))
        << c.input;
  }
}

TEST(JsonTool, ProblemRowNamesLineAndColumnWithinTheTrimmedText) {
  struct Case {
    const char* input;
    const char* label;
    const char* message_start;
  } cases[] = {
      {"[1, 2,", "Line 1, column 6", "syntax error while parsing value - unexpected end of input"},
      {"\n\n\n[1,\n  tru]", "Line 2, column 6",
       "syntax error while parsing value - invalid literal"},
      {"{} x", "Line 1, column 4", "syntax error while parsing value - invalid literal"},
      {"1e400", "Line 1, column 5", "number overflow parsing '1e400'"},
      {"\"é\u0001\"", "Line 1, column 3", "syntax error while parsing value - invalid string"},
      {"{\"a\" 1}", "Line 1, column 6", "syntax error while parsing object separator"},
  };
  for (const auto& c : cases) {
    const auto rows = json(c.input);
    ASSERT_EQ(rows.size(), 1u) << c.input;
    EXPECT_EQ(rows[0].label, c.label) << c.input;
    EXPECT_EQ(rows[0].style, RowStyle::Problem);
    EXPECT_TRUE(rows[0].value.starts_with(c.message_start)) << rows[0].value;
    EXPECT_EQ(rows[0].value.find(" at line "), std::string::npos) << rows[0].value;
    EXPECT_EQ(rows[0].value.find("json.exception"), std::string::npos) << rows[0].value;
  }
}

// The reader would take a NUL for the end of the text; it is a character like any other.
TEST(JsonTool, ANulIsAStrayCharacterWhereverItStands) {
  using namespace std::string_literals;
  // A NUL shows as <U+0000> in the last-read text. After a complete value the message adds that
  // the end of input was expected.
  struct Case {
    std::string input;
    const char* label;
    const char* message;
  } cases[] = {
      {"123\0"s, "Line 1, column 4",
       "syntax error while parsing value - invalid literal; last read: '123<U+0000>'; "
       "expected end of input"},
      {"{\"a\": 1}\n\0 2"s, "Line 2, column 1",
       "syntax error while parsing value - invalid literal; last read: '1}<U+000A><U+0000>'; "
       "expected end of input"},
      {"[1,\0]"s, "Line 1, column 4",
       "syntax error while parsing value - invalid literal; last read: '1,<U+0000>'"},
      {"\0"s, "Line 1, column 1",
       "syntax error while parsing value - invalid literal; last read: '<U+0000>'"},
      // Inside a string the reader names it itself.
      {"[\"a\0\"]"s, "Line 1, column 4",
       "syntax error while parsing value - invalid string: control character U+0000 (NUL) "
       "must be escaped to \\u0000; last read: '\"a<U+0000>'"},
  };
  // PrintToString makes an input that holds a NUL readable in the failure message.
  for (const auto& c : cases) {
    EXPECT_EQ(json(c.input), (std::vector<OutputRow>{{c.label, c.message, RowStyle::Problem}}))
        << testing::PrintToString(c.input);
  }
}

TEST(JsonTool, NestingIsLimitedTo128Levels) {
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(json(ok).size(), 2u);
  const std::string deep = "\n" + std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(json(deep), (std::vector<OutputRow>{{"Line 1, column 129", "recursion limit exceeded",
                                                 RowStyle::Problem}}));
  // Far deeper input neither recurses nor crashes.
  const std::string abyss(1'000'000, '[');
  EXPECT_EQ(json(abyss).at(0).value, "recursion limit exceeded");
}

// 5001 members, with k0 written again at the end, leave 5000 keys; k0 is still first and holds the
// string.
TEST(ReadJson, RepeatedKeysKeepFirstPlaceAndLastValueInLargeObjects) {
  std::string text = "{";
  for (int i = 0; i < 5000; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k0\":\"last\"}";
  auto result = read_json(text);
  ASSERT_TRUE(result.has_value());
  const auto& value = *result;
  ASSERT_EQ(value.size(), 5000u);
  EXPECT_EQ(value.begin().key(), "k0");
  EXPECT_EQ(value.begin().value(), "last");
}

}  // namespace
}  // namespace tavlin_tools
