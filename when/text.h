// Unicode handling of the phrase parser, on ICU: word splitting, lower-casing
// and the Alphabetic property. Results never depend on the process locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavlin_when {

// The pieces of `text` between runs of Unicode White_Space, empty pieces
// dropped. Ill-formed UTF-8 bytes are kept inside the pieces.
std::vector<std::string_view> split_words(std::string_view text);

// Full Unicode lower-casing in the root locale ("İ" becomes "i̇", never a
// Turkish dotless form). Ill-formed UTF-8 is copied unchanged.
std::string lower(std::string_view word);

// `word` without its trailing run of "!", "," and "?".
std::string_view strip_trailing_marks(std::string_view word);

// Byte offset of the first code point with the Unicode Alphabetic property, or
// the size of `word` when there is none.
size_t first_alphabetic(std::string_view word);

}  // namespace tavlin_when
