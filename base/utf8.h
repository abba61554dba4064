// UTF-8: the one decoder every module uses. Ill-formed bytes read as U+FFFD the
// way the Unicode Standard (3.9, "U+FFFD Substitution of Maximal Subparts") and
// the WHATWG Encoding Standard replace them: each maximal prefix of a
// well-formed sequence becomes one U+FFFD, and every other bad byte one U+FFFD.
// So "\xE2\x82" before "A" is one U+FFFD, "\xC0\xAF" two, "\xED\xA0\x80" three.
// Every reader here is total: any bytes decode, and each step advances.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavlin_base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One decoded character: its code point and the bytes it took (at least 1).
// `well_formed` is false for a replacement of ill-formed bytes, which a
// well-formed U+FFFD in the text is not.
struct Utf8Char {
  char32_t code_point;
  size_t length;
  bool well_formed = true;
};

namespace detail {
Utf8Char decode_utf8_sequence(std::string_view text, size_t pos);
}

// The character starting at byte `pos` (which must be < text.size()). An
// ill-formed sequence gives U+FFFD and the length of its maximal subpart.
inline Utf8Char decode_utf8(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1};
  return detail::decode_utf8_sequence(text, pos);
}

// Appends the UTF-8 form of `c`; a surrogate or a value past U+10FFFF, which no
// UTF-8 can carry, appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

// True when `bytes` are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `text` with every ill-formed part replaced by U+FFFD as described above; the
// same bytes when it is already valid.
std::string to_valid_utf8(std::string_view text);

// The largest length no greater than `max_bytes` that does not split a UTF-8
// sequence of `text`: the whole text when it fits, else `max_bytes` moved back
// to the start of the character it falls into.
size_t utf8_cut(std::string_view text, size_t max_bytes);

// The Unicode White_Space property (stable since Unicode 6.3), so that modules
// without ICU trim and split the same way.
bool is_white_space(char32_t c);

// The first at most `max_bytes` bytes of `text`, cut at a character boundary.
inline std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
  return text.substr(0, utf8_cut(text, max_bytes));
}

}  // namespace tavlin_base
