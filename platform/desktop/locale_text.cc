#include "platform/desktop/locale_text.h"

#include <langinfo.h>
#include <locale.h>

namespace tavlin_platform {

char32_t first_character(std::string_view text, char32_t fallback) {
  if (text.empty()) return fallback;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t len;
  char32_t c;
  if (s[0] < 0x80) return s[0];
  if ((s[0] & 0xE0) == 0xC0) {
    len = 2;
    c = s[0] & 0x1F;
  } else if ((s[0] & 0xF0) == 0xE0) {
    len = 3;
    c = s[0] & 0x0F;
  } else if ((s[0] & 0xF8) == 0xF0) {
    len = 4;
    c = s[0] & 0x07;
  } else {
    return fallback;
  }
  if (text.size() < len) return fallback;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return fallback;
    c = (c << 6) | (s[i] & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return fallback;
  return c;
}

NumberSeparators separators_of_locale(const char* name) {
  NumberSeparators out{U'.', U' '};
  locale_t loc = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
  if (!loc) return out;
  out.decimal = first_character(nl_langinfo_l(RADIXCHAR, loc), U'.');
  out.grouping = first_character(nl_langinfo_l(THOUSEP, loc), U' ');
  freelocale(loc);
  return out;
}

NumberSeparators locale_separators() { return separators_of_locale(""); }

}  // namespace tavlin_platform
