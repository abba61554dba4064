#include "when/text.h"

#include <algorithm>
#include <cstdint>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tavlin_when {
namespace {

// Decodes the code point at `pos` and moves past it; ill-formed bytes give a
// negative value.
UChar32 next_code_point(std::string_view text, size_t& pos) {
  // A window of at most four bytes keeps the offsets within int32 for any text.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + pos);
  const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size() - pos, 4));
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, length, c);
  pos += static_cast<size_t>(i);
  return c;
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t here = pos;
    const UChar32 c = next_code_point(text, pos);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      if (here > start) words.push_back(text.substr(start, here - start));
      start = pos;
    }
  }
  if (pos > start) words.push_back(text.substr(start, pos - start));
  return words;
}

std::string lower(std::string_view word) {
  bool ascii = true;
  for (const char c : word) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // In the root locale ASCII letters map to ASCII letters only; skip ICU.
  if (ascii) {
    std::string out(word);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // ICU takes 32-bit lengths; no word that long names anything, keep it as typed.
  if (word.size() > static_cast<size_t>(INT32_MAX)) return std::string(word);
  std::string out;
  out.reserve(word.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale; a null locale would mean the process default.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(word.data(), static_cast<int32_t>(word.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(word);
  return out;
}

std::string_view strip_trailing_marks(std::string_view word) {
  while (!word.empty() && (word.back() == '!' || word.back() == ',' || word.back() == '?'))
    word.remove_suffix(1);
  return word;
}

size_t first_alphabetic(std::string_view word) {
  size_t pos = 0;
  while (pos < word.size()) {
    const size_t here = pos;
    const UChar32 c = next_code_point(word, pos);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return here;
  }
  return word.size();
}

}  // namespace tavlin_when
