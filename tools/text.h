// UTF-8 helpers shared by the tools. Every reader here is total: invalid bytes
// decode as U+FFFD one byte at a time, so outside input can never derail a tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavlin_tools {

// Decodes the character at `pos`; returns its code point and sets `length` to
// the bytes it takes (U+FFFD and 1 for a byte that starts no valid sequence).
char32_t decode_utf8_at(std::string_view text, size_t pos, size_t& length);

bool is_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

// Unicode White_Space.
bool is_white_space(char32_t c);

// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// Decimal text of a number, independent of any locale.
std::string decimal(int64_t value);
std::string decimal_unsigned(uint64_t value);

}  // namespace tavlin_tools
