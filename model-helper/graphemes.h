// User-perceived characters (extended grapheme clusters) of UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavlin_ai {

// Whether `utf8` holds more than `limit` grapheme clusters. Stops counting just past
// `limit`, so a huge text costs no more than a text of limit + 1 characters.
bool has_more_graphemes_than(std::string_view utf8, std::size_t limit);

}  // namespace tavlin_ai
