// Characters of platform texts, and the locale's number separators.
#pragma once

#include <string_view>

namespace tavlin_platform {

// The first character (a whole Unicode scalar value) of a UTF-8 text; `fallback` for an
// empty text or one that does not start with a well-formed character.
char32_t first_character(std::string_view text, char32_t fallback);

struct NumberSeparators {
  char32_t decimal;   // "." when the locale names none
  char32_t grouping;  // " " when the locale names none (the C locale)
};

// The separators of the user's numeric locale (LC_ALL, LC_NUMERIC, LANG).
NumberSeparators locale_separators();
// The same for a named locale ("nb_NO.UTF-8"); the fallbacks when it is not installed.
NumberSeparators separators_of_locale(const char* name);

}  // namespace tavlin_platform
