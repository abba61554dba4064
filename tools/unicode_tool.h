// The Unicode tool: what a character is, the characters of a text, and which
// characters a name describes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tools.h"

namespace tavlin_tools {

// "U+0041  A  LATIN CAPITAL LETTER A".
std::string char_line(char32_t code_point);

// The character line over code point, UTF-8, UTF-16, HTML and source forms.
OutputRow char_row(char32_t code_point);

// "U+1F600", "0x1f600", "\u{1F600}", "&#x1F600;", "u1f600", "&#128512;";
// only Unicode scalar values.
std::optional<char32_t> code_point_notation(std::string_view trimmed);

// Character lines of the first 60 characters whose names hold every word.
std::vector<std::string> name_search(const std::vector<std::string>& words);

std::vector<OutputRow> unicode_tool(std::string_view trimmed);

}  // namespace tavlin_tools
