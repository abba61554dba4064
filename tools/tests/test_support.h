// Helpers shared by the tools tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/tools.h"

namespace tavlin_tools {

// 2026-09-21T12:00:00Z, two hours east of UTC.
inline ToolContext test_context() {
  ToolContext context;
  // Subtracting seconds % 86400 truncates 1790000000 to the start of its UTC day, and adding 12 *
  // 3600 moves it to noon; nanos stay 0.
  context.now.instant = {1'790'000'000 - 1'790'000'000 % 86400 + 12 * 3600, 0};
  // Offset 7200 puts every "Local" text two hours ahead of UTC.
  context.now.offset = 7200;
  return context;
}

// Lets gtest print OutputRow values in failure messages, with style shown as its integer value.
inline std::ostream& operator<<(std::ostream& out, const OutputRow& row) {
  return out << "{" << row.label << " | " << row.value << " | " << static_cast<int>(row.style)
             << "}";
}

inline std::vector<std::string> labels(const std::vector<OutputRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.label);
  return out;
}

}  // namespace tavlin_tools
