// Character classes and UTF-8 helpers for the calculator's tokenizer, kept here
// so the calculator depends on nothing but the standard library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavlin_calc::unicode {

// Letters of any script (general categories L* and Nl).
bool is_alphabetic(char32_t c);
// Digits and other numeric characters (general categories Nd, Nl and No).
bool is_numeric(char32_t c);
// The White_Space property.
bool is_white_space(char32_t c);

// Decodes the scalar value at `pos` and advances past it. A malformed sequence
// reads as U+FFFD and advances by one byte, so every input makes progress.
char32_t decode_utf8(std::string_view text, size_t& pos);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

}  // namespace tavlin_calc::unicode
