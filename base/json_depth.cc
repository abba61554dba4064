/*
 * Scans the bytes once, noting whether it is inside a string and counting open brackets, and stops
 * at the first bracket past the limit.
 */
#include "base/json_depth.h"

namespace tavlin_base {

std::optional<size_t> json_too_deep(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skipping the escaped byte keeps \" from ending the string, so brackets after it still
      // count as string content.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace tavlin_base
