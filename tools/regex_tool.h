// The regex tester and the match ranges used for highlighting and for checking
// patterns the model proposes. Matching runs on RE2, or on our Pike VM where
// RE2 would answer wrongly (regex_engine.h): linear in the text either way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "tools/tools.h"

namespace tavlin_tools::regex_tool {

// Byte offsets [start, end) of one match, on character boundaries.
struct MatchRange {
  size_t start = 0;
  size_t end = 0;

  friend bool operator==(const MatchRange&, const MatchRange&) = default;
};

// Every successive non-overlapping match, empty ones included; an empty
// pattern gives none. A bad pattern gives the whole error message.
tavlin_base::Expected<std::vector<MatchRange>, std::string> match_ranges(std::string_view pattern,
                                                                         std::string_view text);

// The tester's single row for `pattern` over the raw input.
std::vector<OutputRow> tester_rows(std::string_view pattern, std::string_view input);

}  // namespace tavlin_tools::regex_tool
