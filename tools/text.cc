/*
 * Provides UTF-8 aware trimming and locale-independent integer text. trim_white_space decodes
 * whole characters forward from the start until one is not White_Space. It then walks back from
 * the end one character at a time, never past the forward position. decimal and decimal_unsigned
 * format through std::to_chars into a stack buffer.
 */
#include "tools/text.h"

#include <algorithm>
#include <charconv>

namespace tavlin_tools {

std::string_view trim_white_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(text, start);
    if (!is_white_space(c.code_point)) break;
    start += c.length;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last character.
    const size_t begin = std::max(start, tavlin_base::utf8_cut(text, end - 1));
    const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(text, begin);
    // A tail that does not decode to exactly the remaining bytes is kept untrimmed.
    if (begin + c.length != end) break;  // a stray byte: not white space
    if (!is_white_space(c.code_point)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string decimal(int64_t value) {
  // 24 bytes hold the longest int64 text, "-9223372036854775808", which is 20 characters, so
  // to_chars cannot run out of room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string decimal_unsigned(uint64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace tavlin_tools
