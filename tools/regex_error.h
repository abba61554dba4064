// The regex tester's error messages, laid out as the tester shows them: the
// pattern with a marker under the fault, then "error: …".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavlin_tools::regex_tool {

// The limit on a compiled pattern, in bytes, and the message for exceeding it.
inline constexpr int64_t kSizeLimit = int64_t{32} << 20;
std::string size_limit_message();

// The message layout for a fault spanning bytes [start, end) of the pattern:
// "regex parse error:", the pattern (numbered lines when it has several) with
// carets under the fault, then "error: " and `message`.
std::string format_parse_error(std::string_view pattern, size_t start, size_t end,
                               std::string_view message);

}  // namespace tavlin_tools::regex_tool
