/*
 * Works on UTF-8 with ICU's macros over a byte index: `lossy_text` walks the bytes one code point
 * at a time, copying each well-formed sequence as it stood and appending the replacement for each
 * ill-formed one. `trim_white_space` steps forward from the start, then back from the end, while
 * the code points are White_Space. `first_scalars` moves the index by whole sequences. None of
 * these copy except `lossy_text`; the trimmed and cut results are views into the text they are
 * given.
 */
#include "app/notepad/note_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tavlin::accessories::notepad {

namespace {

// Appended once for each ill-formed subpart `U8_NEXT` reports.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

const uint8_t* as_bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

std::string lossy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(as_bytes(bytes), i, length, c);
    // `U8_NEXT` gives a negative value for an ill-formed sequence and still moves `i` past the
    // maximal ill-formed subpart, so the loop always advances and writes one replacement per
    // subpart.
    if (c < 0) {
      out.append(kReplacement);
    } else {
      // The original bytes are copied, not re-encoded, so valid input comes out byte for byte the
      // same.
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_text(path.native()); }

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_white_space(std::string_view text) {
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(as_bytes(text), next, length, c);
    // An ill-formed sequence stops the trim as a visible character would.
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    // `start` is the lower bound, so the backward scan never reaches bytes the forward scan kept;
    // on all-white text `start` equals `length` and the result is empty.
    U8_PREV(as_bytes(text), start, previous, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::string_view first_scalars(std::string_view text, size_t count) {
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  // One step per scalar value; e.g. "é" (two bytes) with `count` 1 gives both bytes, and a `count`
  // past the end stops at `length`.
  for (size_t n = 0; n < count && i < length; ++n) U8_FWD_1(as_bytes(text), i, length);
  return text.substr(0, static_cast<size_t>(i));
}

}  // namespace tavlin::accessories::notepad
