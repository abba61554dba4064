/*
 * Turns a tool choice and an input text into display rows by handing the input to the matching
 * tool's function, and formats bytes as lower-case hex for the tools. run_tool trims white space
 * once. The tools that read one value (JSON, JWT, UUID, Timestamp, Unicode) get the trimmed text.
 * Base64, URL, HTML entities, Hash and the regex tester get the raw input, so leading and trailing
 * spaces count as data there.
 */
#include "tools/tools.h"

#include "tools/coding.h"
#include "tools/html_entities.h"
#include "tools/json_tool.h"
#include "tools/jwt_tool.h"
#include "tools/regex_tool.h"
#include "tools/text.h"
#include "tools/timestamp_tool.h"
#include "tools/unicode_tool.h"
#include "tools/uuid_hash.h"

namespace tavlin_tools {

std::vector<OutputRow> run_tool(CodeTool tool, std::string_view input, const ToolContext& context) {
  const std::string_view trimmed = trim_white_space(input);
  switch (tool) {
    case CodeTool::Base64:
      return base64_tool(input);
    case CodeTool::Url:
      return url_tool(input);
    case CodeTool::HtmlEntities:
      return html_tool(input);
    case CodeTool::Json:
      return json_tool(trimmed);
    case CodeTool::Jwt:
      return jwt_tool(trimmed, context.now);
    case CodeTool::Hash:
      return hash_tool(input);
    case CodeTool::Uuid:
      return uuid_tool(trimmed, context);
    case CodeTool::Timestamp:
      return timestamp_tool(trimmed, context.now);
    case CodeTool::Regex:
      return regex_tool::tester_rows(context.pattern, input);
    case CodeTool::Unicode:
      return unicode_tool(trimmed);
    // These two have no rows of their own here; they leave the switch and get the notice row
    // below.
    case CodeTool::Explain:
    case CodeTool::WriteRegex:
      break;
  }
  // The model tools (and any value from a newer caller) show the model notice. The key that
  // asks is the accessory's to name, in its help line.
  return {{"Local model",
           "Asks the local model server that TAVLIN_AI_URL names. Nothing leaves this computer.",
           RowStyle::Note}};
}

// High nibble first, so the byte 0xA7 becomes "a7" and three bytes always give six characters.
std::string lower_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string lower_hex(std::string_view bytes) {
  // Views the same bytes as unsigned so both overloads share one loop.
  return lower_hex(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tavlin_tools
