/*
 * Turns the first UTF-8 character of a text into a code point, and reads a locale's decimal and
 * grouping separators through a locale object of its own, falling back to '.' and ' '.
 */
#include "platform/desktop/locale_text.h"

#include <langinfo.h>
#include <locale.h>

#include "base/utf8.h"

namespace tavlin_platform {

char32_t first_character(std::string_view text, char32_t fallback) {
  if (text.empty()) return fallback;
  const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(text, 0);
  return c.well_formed ? c.code_point : fallback;
}

NumberSeparators separators_of_locale(const char* name) {
  NumberSeparators out{U'.', U' '};
  // A separate locale object leaves the process's locale untouched; the empty name takes the
  // choice from the environment.
  locale_t loc = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
  if (!loc) return out;
  out.decimal = first_character(nl_langinfo_l(RADIXCHAR, loc), U'.');
  out.grouping = first_character(nl_langinfo_l(THOUSEP, loc), U' ');
  // The strings nl_langinfo_l returned belong to loc, so both are decoded before it is freed.
  freelocale(loc);
  return out;
}

NumberSeparators locale_separators() { return separators_of_locale(""); }

}  // namespace tavlin_platform
