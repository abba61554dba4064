// The JWT tool: shows what a token claims; never verifies a signature.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "tools/tools.h"

namespace tavlin_tools {

// One Base64 part read as JSON, or the finished problem row under `label`.
tavlin_base::Expected<nlohmann::ordered_json, OutputRow> jwt_part(std::string_view part,
                                                                  std::string_view label);

// The "Times" lines for the exp, iat and nbf claims of a payload.
std::vector<std::string> claim_lines(const nlohmann::ordered_json& payload, const Now& now);

std::vector<OutputRow> jwt_tool(std::string_view trimmed, const Now& now);

}  // namespace tavlin_tools
