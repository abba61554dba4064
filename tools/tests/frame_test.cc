/*
 * Checks how run_tool treats empty and white-space-only input across the tools, plus the lower_hex
 * and trim_white_space helpers.
 */
#include <gtest/gtest.h>

#include "tools/tests/test_support.h"
#include "tools/text.h"
#include "tools/tools.h"

namespace tavlin_tools {
namespace {

using V = std::vector<std::string>;

// The two model tools give the same single notice row whatever they are given, whether blank,
// cron-like or JSON.
TEST(RunTool, ModelToolsShowTheNoticeWhateverTheInput) {
  const OutputRow notice{
      "Local model",
      "Asks the local model server that TAVLIN_AI_URL names. Nothing leaves this computer.",
      RowStyle::Note};
  for (const CodeTool tool : {CodeTool::Explain, CodeTool::WriteRegex}) {
    for (const char* input : {"", "  ", "0 9 * * 1-5", "{\"a\":1}"}) {
      EXPECT_EQ(run_tool(tool, input, test_context()), std::vector<OutputRow>{notice}) << input;
    }
  }
}

// The blank text includes U+3000, so trimming has to know Unicode white space. The trimming tools
// then give no rows, while the Unicode and Uuid tools still give rows with nothing left to read.
TEST(RunTool, WhiteSpaceOnlyInputFollowsEachToolsTextRule) {
  const ToolContext context = test_context();
  const std::string blank = "  \n\t \u3000\n";
  EXPECT_TRUE(run_tool(CodeTool::Json, blank, context).empty());
  EXPECT_TRUE(run_tool(CodeTool::Jwt, blank, context).empty());
  EXPECT_TRUE(run_tool(CodeTool::Timestamp, blank, context).empty());
  EXPECT_EQ(labels(run_tool(CodeTool::Unicode, blank, context)), V{"ASCII"});
  EXPECT_EQ(labels(run_tool(CodeTool::Uuid, blank, context)),
            (V{"New v4 (random)", "New v7 (time-ordered)"}));
  // The raw tools see the spaces.
  EXPECT_EQ(labels(run_tool(CodeTool::Base64, blank, context)),
            (V{"Encoded", "Encoded, URL-safe"}));
  EXPECT_EQ(labels(run_tool(CodeTool::Url, blank, context)), V{"Encoded"});
  EXPECT_EQ(labels(run_tool(CodeTool::HtmlEntities, blank, context)),
            (V{"Escaped", "Escaped, ASCII only"}));
  EXPECT_EQ(labels(run_tool(CodeTool::Hash, blank, context)),
            (V{"SHA-256", "SHA-1", "MD5", "SHA-512"}));
}

// Empty input differs from blank input for the raw tools: Base64, Url, HtmlEntities and Hash give
// rows for spaces but none for the empty string.
TEST(RunTool, EmptyInputGivesNoRowsForTheConverters) {
  const ToolContext context = test_context();
  for (const CodeTool tool : {CodeTool::Base64, CodeTool::Url, CodeTool::HtmlEntities,
                              CodeTool::Json, CodeTool::Jwt, CodeTool::Hash, CodeTool::Timestamp}) {
    EXPECT_TRUE(run_tool(tool, "", context).empty()) << static_cast<int>(tool);
  }
}

// The length has to be passed so that the leading NUL byte is part of the view.
TEST(LowerHex, TwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(lower_hex(std::string_view("abc")), "616263");
  EXPECT_EQ(lower_hex(std::string_view("\x00\xff\x0a", 3)), "00ff0a");
  EXPECT_EQ(lower_hex(std::string_view()), "");
}

// Inner white space stays, and a byte that is not valid UTF-8 is neither removed nor taken for
// white space.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space("\u00a0\t a b \u2003\n"), "a b");
  EXPECT_EQ(trim_white_space("\u200b"), "\u200b");  // zero width space is not White_Space
  EXPECT_EQ(trim_white_space(" \xff "), "\xff");    // a stray byte is kept, not misread
  EXPECT_EQ(trim_white_space(" \n "), "");
}

}  // namespace
}  // namespace tavlin_tools
