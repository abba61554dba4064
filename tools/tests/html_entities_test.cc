/*
 * Checks how HTML character references are decoded, the rows of the HtmlEntities tool, and the
 * order of the named-entity table.
 */
#include <gtest/gtest.h>

#include "tools/html_entities.h"
#include "tools/tests/test_support.h"

namespace tavlin_tools {
namespace {

// Numeric references decode only to allowed characters. NUL, surrogates, values past U+10FFFF,
// controls such as 31 (though not tab), empty digits and values too wide for 32 bits are all left
// as typed, while any number of leading zeros is accepted.
TEST(HtmlDecode, References) {
  struct Case {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"&lt;b&gt;", "<b>"},
      {"&amp;lt;", "&lt;"},                      // no second pass
      {"&nbsp &nosuch; &", "&nbsp &nosuch; &"},  // ";" required, unknown names kept
      {"&#9;&#x41;&#X1F600;&#128512;", "\tA😀😀"},
      {"&#0;&#xD800;&#x110000;&#31;&#x;&#;", "&#0;&#xD800;&#x110000;&#31;&#x;&#;"},
      {"&#4294967361;&#x100000041;", "&#4294967361;&#x100000041;"},  // never wraps to "A"
      {"&#000000000000000065;", "A"},
      {"&NotNestedGreaterGreater;&CounterClockwiseContourIntegral;&fjlig;", "\u2aa2\u0338\u2233fj"},
      {"a&&amp;b", "a&&b"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_html_references(c.text), c.decoded) << c.text;
}

// Text that decodes to itself, such as "&nbsp &bogus;", gets no Decoded row. The ASCII-only form
// writes every escape as a decimal reference, non-ASCII characters included.
TEST(HtmlTool, Rows) {
  struct Case {
    const char* input;
    std::vector<OutputRow> rows;
  } cases[] = {
      {"Tom & Jerry's",
       {{"Escaped", "Tom &amp; Jerry&#x27;s", RowStyle::Plain},
        {"Escaped, ASCII only", "Tom &#38; Jerry&#39;s", RowStyle::Plain}}},
      {"&lt;\"é\" 😀\t>",
       {{"Decoded", "<\"é\" 😀\t>", RowStyle::Plain},
        {"Escaped", "&amp;lt;&quot;é&quot; 😀\t&gt;", RowStyle::Plain},
        {"Escaped, ASCII only", "&#38;lt;&#34;&#233;&#34; &#128512;\t&#62;", RowStyle::Plain}}},
      {"&nbsp &bogus;",
       {{"Escaped", "&amp;nbsp &amp;bogus;", RowStyle::Plain},
        {"Escaped, ASCII only", "&#38;nbsp &#38;bogus;", RowStyle::Plain}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_tool(CodeTool::HtmlEntities, c.input, test_context()), c.rows) << c.input;
}

// The strict less-than also rules out duplicate names.
TEST(HtmlEntityTable, IsSortedForLookup) {
  for (size_t i = 1; i < kHtmlEntityCount; ++i)
    ASSERT_LT(std::string_view(kHtmlEntities[i - 1].name), std::string_view(kHtmlEntities[i].name));
  EXPECT_EQ(html_entity("amp"), "&");
  EXPECT_EQ(html_entity("AMP"), "&");
  EXPECT_EQ(html_entity("amp;"), std::nullopt);
}

}  // namespace
}  // namespace tavlin_tools
