// Fuzzes run_tool for every tool. The first byte picks the tool; for the regex
// tester the rest is "pattern\0input".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/regex_tool.h"
#include "tools/tools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace tavlin_tools;
  const auto tool = static_cast<CodeTool>(data[0] % 12);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  ToolContext context;
  context.now.instant = {1'790'000'000, 500'000'000};
  context.now.offset = -34200;
  context.new_v4[6] = 0x40;
  context.new_v7[6] = 0x70;
  std::string_view input = rest;
  if (tool == CodeTool::Regex) {
    const size_t split = rest.find('\0');
    context.pattern = std::string(rest.substr(0, split));
    input = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
    (void)regex_tool::match_ranges(context.pattern, input);
  }
  run_tool(tool, input, context);
  return 0;
}
