// The JSON reader the JSON and JWT tools share, and the JSON tool's rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "tools/tools.h"

namespace tavlin_tools {

inline constexpr int kJsonDepthLimit = 128;

// Why a text is not JSON: the reader's message without its position, and the
// 1-based line and column (in characters) at which it stopped.
struct JsonProblem {
  std::string message;
  size_t line = 1;
  size_t column = 1;
};

// Reads exactly one JSON value (white space around it allowed). Object members
// keep the place of their first occurrence and the value of their last.
// Nesting deeper than 128 arrays and objects is refused. Never throws.
tavlin_base::Expected<nlohmann::ordered_json, JsonProblem> read_json(std::string_view text);

// Indented by two spaces per level; the "Formatted" row.
std::string formatted_json(const nlohmann::ordered_json& value);
// No white space between tokens; the "Minified" row.
std::string minified_json(const nlohmann::ordered_json& value);

std::vector<OutputRow> json_tool(std::string_view trimmed);

}  // namespace tavlin_tools
