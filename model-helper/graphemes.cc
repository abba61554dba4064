/*
 * Counts the extended grapheme clusters of UTF-8 text with ICU's root-locale character break
 * iterator, stopping as soon as the count passes the limit.
 */
#include "model-helper/graphemes.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace tavlin_ai {

bool has_more_graphemes_than(std::string_view utf8, std::size_t limit) {
  // Every cluster holds at least one byte.
  if (utf8.size() <= limit) return false;

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  // When ICU cannot be set up, the byte count stands in; it is never below the cluster count.
  if (U_FAILURE(status) || !clusters) {
    utext_close(text);
    return utf8.size() > limit;
  }
  clusters->setText(text, status);
  std::size_t count = 0;
  clusters->first();
  // Each boundary after the first ends one cluster. The loop stops at limit + 1, so the result is
  // true exactly when that many clusters exist.
  while (clusters->next() != icu::BreakIterator::DONE) {
    if (++count > limit) break;
  }
  utext_close(text);
  return count > limit;
}

}  // namespace tavlin_ai
