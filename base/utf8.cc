/*
 * Implements the UTF-8 helpers. Its decoder for multi-byte sequences reports the maximal-subpart
 * length of ill-formed input, and validation and repair both advance by that length. The length is
 * at least 1, so both always finish. An encoder, a boundary-keeping cut and the White_Space test
 * complete the set.
 */
#include "base/utf8.h"

namespace tavlin_base {

namespace detail {

// An ill-formed sequence gives U+FFFD and the count of bytes that still formed a valid prefix, so
// the first offending byte is decoded afresh by the caller.
Utf8Char decode_utf8_sequence(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  // The ranges of Table 3-7 (Well-Formed UTF-8 Byte Sequences): the second byte
  // has narrower bounds after E0, ED, F0 and F4.
  size_t need;
  char32_t c;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes, 0xC0, 0xC1 and 0xF5 upward start no sequence and cost one byte.
    return {kReplacementCharacter, 1, false};
  }
  for (size_t i = 1; i <= need; ++i) {
    // i bytes, the lead and i - 1 continuations, were read before the text ran out; a three-byte
    // lead with one continuation at the end gives length 2.
    if (pos + i >= text.size()) return {kReplacementCharacter, i, false};
    const unsigned char b = byte(pos + i);
    if (b < low || b > high) return {kReplacementCharacter, i, false};
    low = 0x80, high = 0xBF;
    c = (c << 6) | (b & 0x3F);
  }
  return {c, need + 1};
}

}  // namespace detail

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  // The replacement character is below 0x10000, so it takes the three-byte path.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x800) {
    // For 0xE6 this gives 0xC0 | (0xE6 >> 6) = 0xC3, and the last byte is 0x80 | (0xE6 & 0x3F) =
    // 0xA6.
    out += static_cast<char>(0xC0 | (c >> 6));
  } else {
    if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    }
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t pos = 0; pos < bytes.size();) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Char c = detail::decode_utf8_sequence(bytes, pos);
    if (!c.well_formed) return false;
    pos += c.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    // Runs of valid bytes are copied whole.
    size_t end = pos;
    Utf8Char c{0, 0};
    while (end < text.size()) {
      c = decode_utf8(text, end);
      if (!c.well_formed) break;
      end += c.length;
    }
    out.append(text, pos, end - pos);
    if (end == text.size()) break;
    out += "\xEF\xBF\xBD";
    // The replaced part's length is at least 1, so each pass advances. For "a\xF5z", "a" is
    // copied, one byte is replaced and the scan resumes at "z".
    pos = end + c.length;
  }
  return out;
}

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

size_t utf8_cut(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t end = max_bytes;
  // A character is at most four bytes, so at most three steps back.
  for (int steps = 0; steps < 3 && end > 0; ++steps) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) break;
    --end;
  }
  return end;
}

}  // namespace tavlin_base
