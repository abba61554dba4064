/*
 * Checks the Jwt tool: header and payload shown as formatted JSON, a Times row built from the time
 * claims, a Signature note that never verifies, and Problem rows for a bad shape or bad parts.
 * part() and token() build tokens from JSON text using URL-safe Base64 and a fixed third part.
 */
#include <gtest/gtest.h>

#include "tools/coding.h"
#include "tools/jwt_tool.h"
#include "tools/tests/test_support.h"

namespace tavlin_tools {
namespace {

std::string part(std::string_view json) { return encode_base64_url(json); }

std::string token(std::string_view header, std::string_view payload) {
  return part(header) + "." + part(payload) + ".c2ln";
}

// Every Signature row ends with this, after the alg or "unknown".
const char kSignatureNote[] = ", not verified: decoding only shows what the token claims";

// An exp one day after the context's time and an iat 30 seconds before it give "in 1 day" and
// "(now)". The nbf is a string, so it adds no line. A Bearer prefix, even a repeated one, and
// surrounding white space are stripped before the token is split.
TEST(JwtTool, ShowsHeaderPayloadTimesAndSignature) {
  const ToolContext context = test_context();
  const int64_t now = context.now.instant.seconds;
  const std::string payload = "{\"sub\":\"ada\",\"exp\":" + std::to_string(now + 86400) +
                              ",\"iat\":" + std::to_string(now - 30) + ",\"nbf\":\"soon\"}";
  const std::string jwt = token("{\"alg\":\"HS256\",\"typ\":\"JWT\"}", payload);
  const std::vector<OutputRow> expected = {
      {"Header", "{\n  \"alg\": \"HS256\",\n  \"typ\": \"JWT\"\n}", RowStyle::Plain},
      {"Payload",
       "{\n  \"sub\": \"ada\",\n  \"exp\": " + std::to_string(now + 86400) +
           ",\n  \"iat\": " + std::to_string(now - 30) + ",\n  \"nbf\": \"soon\"\n}",
       RowStyle::Plain},
      {"Times", "Expires: 2026-09-22 14:00:00 (in 1 day)\nIssued: 2026-09-21 13:59:30 (now)",
       RowStyle::Plain},
      {"Signature", std::string("HS256") + kSignatureNote, RowStyle::Note},
  };
  EXPECT_EQ(run_tool(CodeTool::Jwt, jwt, context), expected);
  EXPECT_EQ(run_tool(CodeTool::Jwt, "Bearer " + jwt, context), expected);
  EXPECT_EQ(run_tool(CodeTool::Jwt, " Bearer Bearer " + jwt + "\n", context), expected);
}

TEST(JwtTool, ShapeAndPartProblems) {
  const ToolContext context = test_context();
  const OutputRow not_a_jwt{"Not a JWT",
                            "A JWT has three parts separated by dots: header.payload.signature",
                            RowStyle::Problem};
  EXPECT_EQ(run_tool(CodeTool::Jwt, "a.b.c.d", context), std::vector<OutputRow>{not_a_jwt});
  EXPECT_EQ(run_tool(CodeTool::Jwt, "a.b", context), std::vector<OutputRow>{not_a_jwt});
  EXPECT_EQ(run_tool(CodeTool::Jwt, "..", context),
            (std::vector<OutputRow>{
                {"Header", "Not Base64URL", RowStyle::Problem},
                {"Payload", "Not Base64URL", RowStyle::Problem},
                {"Signature", std::string("unknown") + kSignatureNote, RowStyle::Note}}));
  // A bad header still lets the payload show; "alg" that is no string is unknown.
  const auto rows = run_tool(CodeTool::Jwt, part("{\"a\":") + "." + part("[1]") + ".x", context);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, "Header");
  EXPECT_EQ(rows[0].style, RowStyle::Problem);
  EXPECT_TRUE(rows[0].value.starts_with("Not JSON: syntax error")) << rows[0].value;
  EXPECT_TRUE(rows[0].value.ends_with(" at line 1 column 5")) << rows[0].value;
  EXPECT_EQ(rows[1], (OutputRow{"Payload", "[\n  1\n]", RowStyle::Plain}));
  // A NUL after the value is no white space.
  EXPECT_EQ(run_tool(CodeTool::Jwt, token("{}", std::string("{}\0", 3)), context)[1],
            (OutputRow{"Payload",
                       "Not JSON: syntax error while parsing value - invalid literal; last read: "
                       "'{}<U+0000>'; expected end of input at line 1 column 3",
                       RowStyle::Problem}));
  EXPECT_EQ(run_tool(CodeTool::Jwt, token("{\"alg\":5}", "{}"), context).back().value,
            std::string("unknown") + kSignatureNote);
}

// Only integer numbers that fit the date range become lines; strings, fractions, booleans and
// payloads that are not objects give none. Expires comes before Not before whatever the payload's
// order, and epoch 0 reads as 02:00, two hours ahead, in the test context.
TEST(ClaimLines, OnlyWholeNumbersInRangeBecomeTimes) {
  const Now now = test_context().now;
  const auto lines = [&](const char* payload) {
    return claim_lines(nlohmann::ordered_json::parse(payload), now);
  };
  EXPECT_TRUE(lines("{\"exp\":1.5}").empty());
  EXPECT_TRUE(lines("{\"exp\":\"1790000000\"}").empty());
  EXPECT_TRUE(lines("{\"exp\":true}").empty());
  EXPECT_TRUE(lines("[1790000000]").empty());
  EXPECT_TRUE(lines("{\"exp\":9223372036854775807}").empty());   // beyond the date range
  EXPECT_TRUE(lines("{\"exp\":18446744073709551615}").empty());  // beyond 64-bit signed
  EXPECT_EQ(lines("{\"nbf\":-86400,\"exp\":0}"),
            (std::vector<std::string>{"Expires: 1970-01-01 02:00:00 (56 years ago)",
                                      "Not before: 1969-12-31 02:00:00 (56 years ago)"}));
}

}  // namespace
}  // namespace tavlin_tools
