// How deep a JSON text nests, read before a recursive reader sees it, so that a hostile
// text is refused instead of overflowing the stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavlin_base {

// The byte offset of the first "[" or "{" that opens a level deeper than `limit`, counting
// only brackets outside strings (a backslash in a string escapes the next byte); nothing
// when the text stays within `limit` levels. Whether the text is JSON is not checked.
std::optional<size_t> json_too_deep(std::string_view text, int limit);

}  // namespace tavlin_base
