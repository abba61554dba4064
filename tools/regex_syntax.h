// Our front end for the regex tester's dialect: reads a pattern (Unicode-aware
// classes, properties, class set operations, named groups, inline flags) and
// writes an equivalent RE2 pattern, or the multi-line error message the tester
// shows. Capture groups keep their numbers, so RE2 group n is pattern group n.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/regex_tree.h"

namespace tavlin_tools::regex_tool {

// The limit on a compiled pattern, in bytes, and the message for exceeding it.
inline constexpr int64_t kSizeLimit = int64_t{32} << 20;
std::string size_limit_message();

struct Translation {
  std::string re2_pattern;
  // Name of each capture group by number; index 0 (the whole match) and
  // unnamed groups hold "".
  std::vector<std::string> group_names;
  // The same pattern as a syntax tree, for our own matcher.
  Tree tree;
};

// The RE2 pattern, or the message: "regex parse error:", the pattern with a
// marker under the fault, then "error: …".
std::variant<Translation, std::string> translate(std::string_view pattern);

// The message layout for a fault spanning bytes [start, end) of the pattern.
std::string format_parse_error(std::string_view pattern, size_t start, size_t end,
                               std::string_view message);

}  // namespace tavlin_tools::regex_tool
