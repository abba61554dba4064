// The code-tools engine: one entry point that turns an input text into the
// labelled rows the Code tools accessory shows. Pure functions, no state, no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/time_texts.h"

namespace tavlin_tools {

// The kind of tool; the values are stored, so they never change.
enum class CodeTool : uint8_t {
  Base64 = 0,
  Url = 1,
  HtmlEntities = 2,
  Json = 3,
  Jwt = 4,
  Hash = 5,
  Uuid = 6,
  Timestamp = 7,
  Regex = 8,
  Unicode = 9,
  Explain = 10,
  WriteRegex = 11,
};

enum class RowStyle : uint8_t {
  Plain = 0,    // an ordinary result
  Note = 1,     // a hint or an informative line
  Problem = 2,  // the input cannot be read this way; the value says why
};

// One result row. `value` may hold several lines joined with "\n".
struct OutputRow {
  std::string label;
  std::string value;
  RowStyle style = RowStyle::Plain;

  friend bool operator==(const OutputRow&, const OutputRow&) = default;
};

using Uuid = std::array<uint8_t, 16>;

// What the caller passes besides the input.
struct ToolContext {
  std::string pattern;  // the regex tester's pattern field
  Now now;              // taken afresh for every call
  Uuid new_v4{};        // the offered new UUIDs, kept by the caller
  Uuid new_v7{};
};

// Rows for `input` under `tool`, in display order; empty means nothing to show.
// Never fails: a problem with the input becomes a row.
std::vector<OutputRow> run_tool(CodeTool tool, std::string_view input, const ToolContext& context);

// Two lower-case hexadecimal digits per byte, no separators.
std::string lower_hex(std::span<const uint8_t> bytes);
std::string lower_hex(std::string_view bytes);

}  // namespace tavlin_tools
