// Our front end for the regex tester's dialect: reads a pattern (Unicode-aware
// classes, properties, class set operations, named groups, inline flags) and
// writes an equivalent RE2 pattern, or the multi-line error message the tester
// shows. Capture groups keep their numbers, so RE2 group n is pattern group n.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "tools/regex_error.h"
#include "tools/regex_tree.h"

namespace tavlin_tools::regex_tool {

struct Translation {
  std::string re2_pattern;
  // Name of each capture group by number; index 0 (the whole match) and
  // unnamed groups hold "".
  std::vector<std::string> group_names;
  // The same pattern as a syntax tree, for our own matcher.
  Tree tree;
};

// The RE2 pattern, or the message: "regex parse error:", the pattern with a
// marker under the fault, then "error: …" (regex_error.h); or the size limit
// message for a pattern whose translation grows too large.
tavlin_base::Expected<Translation, std::string> translate(std::string_view pattern);

}  // namespace tavlin_tools::regex_tool
