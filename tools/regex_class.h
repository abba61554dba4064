// Character sets of the regex dialect, computed with ICU and written as RE2
// bracket classes.
#pragma once

#include <unicode/uniset.h>

#include <optional>
#include <string>
#include <string_view>

namespace tavlin_tools::regex_tool {

enum class PerlClass { Digit, Word, Space };

// The Unicode (or, with `unicode` false, ASCII) set of \d, \w or \s.
const icu::UnicodeSet& perl_class(PerlClass kind, bool unicode);

// A POSIX bracket name such as "alpha"; nothing for an unknown name.
std::optional<icu::UnicodeSet> ascii_class(std::string_view name);

enum class PropertyError { None, NotFound, ValueNotFound };

// \p{…}: a general category, a script (by its extensions), a binary property,
// "any", "ascii", "assigned", or name=value / name:value / name!=value.
icu::UnicodeSet unicode_property(std::string_view text, PropertyError& error);

// Adds the case variants of every member (simple folding; ASCII only when
// `unicode` is false).
void close_over_case(icu::UnicodeSet& set, bool unicode);

// The characters that simple case folding maps to the same character as `c`
// (`c` included): how a case-insensitive literal matches.
icu::UnicodeSet simple_case_orbit(char32_t c);

// "[\x{41}-\x{5a}…]"; a class that matches nothing when the set is empty.
std::string re2_class(const icu::UnicodeSet& set);

}  // namespace tavlin_tools::regex_tool
