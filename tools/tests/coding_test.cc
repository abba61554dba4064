/*
 * Checks the Base64 and percent-encoding helpers and the Base64 and URL tools built on them, each
 * against a table of inputs and expected results. The decoders return an empty optional for input
 * they refuse. The tools show a Decoded row only when the input decodes, then Encoded rows made
 * from the raw input text.
 */
#include <gtest/gtest.h>

#include "tools/coding.h"
#include "tools/tests/test_support.h"

namespace tavlin_tools {
namespace {

// Both alphabets are accepted but never mixed in one text, and white space is skipped wherever it
// stands. A text with no symbols at all gives no bytes rather than an empty string.
TEST(DecodeBase64, AcceptsBothAlphabetsOptionalPaddingAndLineBreaks) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"aGVsbG8=", "hello"},       {"aGVsbG8", "hello"},  // padding left off
      {"aGVs\nbG8=", "hello"},                            // broken into lines
      {" aG Vs bG 8= ", "hello"},                         // white space anywhere
      {"-_8=", "\xfb\xff"},                               // URL-safe alphabet
      {"+/8=", "\xfb\xff"},                               // standard alphabet
      {"abcde", std::nullopt},                            // a lone final symbol
      {"aGVsbG9=", std::nullopt},                         // unused bits not zero
      {"aGVsbG8==", std::nullopt},                        // too much padding
      {"aGVs=bG8", std::nullopt},                         // padding in the middle
      {"a+_b", std::nullopt},                             // alphabets mixed
      {"", std::nullopt},          {" \n ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

// "hello" has five symbols, which leaves a lone final symbol, so it does not decode and only the
// Encoded rows appear. Bytes that are not text get a count label and a hex dump, and the URL-safe
// row uses - and _ and drops the padding.
TEST(Base64Tool, Rows) {
  struct Case {
    const char* input;
    std::vector<OutputRow> rows;
  } cases[] = {
      {"aGk=",
       {{"Decoded", "hi", RowStyle::Plain},
        {"Encoded", "YUdrPQ==", RowStyle::Plain},
        {"Encoded, URL-safe", "YUdrPQ", RowStyle::Plain}}},
      {"abcd",
       {{"Decoded: 3 bytes, not text", "69 b7 1d", RowStyle::Plain},
        {"Encoded", "YWJjZA==", RowStyle::Plain},
        {"Encoded, URL-safe", "YWJjZA", RowStyle::Plain}}},
      {"hello",
       {{"Encoded", "aGVsbG8=", RowStyle::Plain},
        {"Encoded, URL-safe", "aGVsbG8", RowStyle::Plain}}},
      {"\xfb\xff?",
       {{"Encoded", "+/8/", RowStyle::Plain}, {"Encoded, URL-safe", "-_8_", RowStyle::Plain}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_tool(CodeTool::Base64, c.input, test_context()), c.rows) << c.input;
}

// Seventeen bytes fill one line of sixteen and put the last one on a second line; the other two
// rows are the Encoded pair.
TEST(Base64Tool, DumpsSixteenBytesToALine) {
  // 17 bytes 0x80..0x90.
  const auto rows = run_tool(CodeTool::Base64, "gIGCg4SFhoeIiYqLjI2Oj5A=", test_context());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, "Decoded: 17 bytes, not text");
  EXPECT_EQ(rows[0].value, "80 81 82 83 84 85 86 87 88 89 8a 8b 8c 8d 8e 8f\n90");
}

// A plus turns into a space only when asked. A % needs two hex digits after it, and the decoded
// bytes must form UTF-8.
TEST(PercentDecode, Cases) {
  struct Case {
    const char* text;
    bool plus_as_space;
    std::optional<std::string> decoded;
  } cases[] = {
      {"a%20b%2fc", false, "a b/c"}, {"a+b", false, "a+b"},         {"a+b", true, "a b"},
      {"%C3%A6", false, "æ"},        {"100%", false, std::nullopt}, {"%4", false, std::nullopt},
      {"%+4", false, std::nullopt},  {"%FF", false, std::nullopt},  // not UTF-8
      {"%zz", false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(percent_decode(c.text, c.plus_as_space), c.decoded) << c.text;
}

// Each piece is split at its first = before decoding, so "k%3D=v=w" gives the key "k=" and the
// value "v=w". A piece without = gets an empty value, empty pieces are dropped, and a part that
// fails to decode is shown as typed.
TEST(QueryLines, SplitsDecodesAndKeepsWhatDoesNotDecode) {
  EXPECT_EQ(query_lines("a=1&b=&c&&d=%41"),
            (std::vector<std::string>{"a = 1", "b = ", "c = ", "d = A"}));
  EXPECT_EQ(query_lines("q=a+b%21&x=%zz&k%3D=v=w"),
            (std::vector<std::string>{"q = a b!", "x = %zz", "k= = v=w"}));
  EXPECT_TRUE(query_lines("&&").empty());
}

// A Decoded row appears only when decoding changes the text, so "a+b" and "?#" get none. A Query
// parameters row appears only for a query, and the query ends at the #. Encoding keeps ~ and . but
// escapes %, /, ?, #, spaces and non-ASCII bytes.
TEST(UrlTool, Rows) {
  struct Case {
    const char* input;
    std::vector<OutputRow> rows;
  } cases[] = {
      {"100%",
       {{"Decoded", "Not valid %-encoding", RowStyle::Problem},
        {"Encoded", "100%25", RowStyle::Plain}}},
      {"a+b", {{"Encoded", "a%2Bb", RowStyle::Plain}}},
      {"a%2Bb", {{"Decoded", "a+b", RowStyle::Plain}, {"Encoded", "a%252Bb", RowStyle::Plain}}},
      {"https://x.test/p?a=1&b=&c&&d=%41#frag&e=2",
       {{"Decoded", "https://x.test/p?a=1&b=&c&&d=A#frag&e=2", RowStyle::Plain},
        {"Query parameters", "a = 1\nb = \nc = \nd = A", RowStyle::Plain},
        {"Encoded", "https%3A%2F%2Fx.test%2Fp%3Fa%3D1%26b%3D%26c%26%26d%3D%2541%23frag%26e%3D2",
         RowStyle::Plain}}},
      {"?#", {{"Encoded", "%3F%23", RowStyle::Plain}}},
      {"é ~", {{"Encoded", "%C3%A9%20~", RowStyle::Plain}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_tool(CodeTool::Url, c.input, test_context()), c.rows) << c.input;
}

}  // namespace
}  // namespace tavlin_tools
