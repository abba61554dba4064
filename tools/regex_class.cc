/*
 * Builds the ICU code-point sets behind the dialect's character classes and writes any such set
 * out as an RE2 bracket class. The sets are Perl shorthands, POSIX names, \p properties and case
 * variants. Fixed sets are parsed from ICU pattern strings, and perl_class builds its six sets
 * once and hands out const references. unicode_property parses a property expression and picks, in
 * a set order, which kind of ICU property it names. re2_class is the last step: it turns whatever
 * set a caller has built, negated or case-closed, into hex ranges.
 */
#include "tools/regex_class.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>

namespace tavlin_tools::regex_tool {

namespace {

// A pattern ICU refuses gives an empty set instead of an error. US_INV reads the C string as
// invariant characters, which is enough for the ASCII patterns passed here.
icu::UnicodeSet from_pattern(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString(pattern, -1, US_INV), status);
  if (U_FAILURE(status)) set.clear();
  return set;
}

// Writes the code point in lowercase hex without leading zeros, e.g. 0x5A gives "\x{5a}". The
// largest value, 10ffff, needs six digits, so the eight-byte buffer is enough.
void append_hex(std::string& out, UChar32 c) {
  char buffer[8];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint32_t>(c), 16);
  out += "\\x{";
  out.append(buffer, result.ptr);
  out += '}';
}

// Drops spaces, underscores, hyphens, tabs, CR and LF, and lowercases only ASCII letters. For
// example, "General_Category" becomes "generalcategory". Bytes above 0x7F pass through unchanged.
std::string loose(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '_' || c == '-' || c == '\t' || c == '\n' || c == '\r') continue;
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

// Replaces the set's contents with the parsed pattern and reports whether ICU accepted it, for
// example false for an unknown property value.
bool apply_pattern(icu::UnicodeSet& set, const std::string& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  set.applyPattern(icu::UnicodeString::fromUTF8(pattern), status);
  return U_SUCCESS(status);
}

}  // namespace

// The statics are built on the first call and shared after that. Callers get a const reference and
// must copy it before negating or case-closing. Space leaves the switch, so every kind reaches a
// return.
const icu::UnicodeSet& perl_class(PerlClass kind, bool unicode) {
  static const icu::UnicodeSet digit = from_pattern("[\\p{Nd}]");
  // Unicode \w: alphabetic characters, marks, decimal digits, connector punctuation and the join
  // controls.
  static const icu::UnicodeSet word =
      from_pattern("[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]");
  static const icu::UnicodeSet space = from_pattern("[\\p{White_Space}]");
  static const icu::UnicodeSet ascii_digit = from_pattern("[0-9]");
  static const icu::UnicodeSet ascii_word = from_pattern("[0-9A-Za-z_]");
  // ASCII \s includes the vertical tab 0x0B as well as \t \n \f \r and space.
  static const icu::UnicodeSet ascii_space = from_pattern("[\\t\\n\\u000B\\f\\r\\u0020]");
  switch (kind) {
    case PerlClass::Digit:
      return unicode ? digit : ascii_digit;
    case PerlClass::Word:
      return unicode ? word : ascii_word;
    case PerlClass::Space:
      break;
  }
  return unicode ? space : ascii_space;
}

// Names are compared exactly and case-sensitively, so "Alpha" gives nothing. Each call builds a
// fresh set, which the caller may then negate or case-close.
std::optional<icu::UnicodeSet> ascii_class(std::string_view name) {
  static constexpr std::pair<std::string_view, const char*> kClasses[] = {
      {"alnum", "[0-9A-Za-z]"},
      {"alpha", "[A-Za-z]"},
      {"ascii", "[\\u0000-\\u007F]"},
      {"blank", "[\\t\\u0020]"},
      {"cntrl", "[\\u0000-\\u001F\\u007F]"},
      {"digit", "[0-9]"},
      {"graph", "[\\u0021-\\u007E]"},
      {"lower", "[a-z]"},
      {"print", "[\\u0020-\\u007E]"},
      {"punct", "[\\u0021-\\u002F\\u003A-\\u0040\\u005B-\\u0060\\u007B-\\u007E]"},
      {"space", "[\\t\\n\\u000B\\f\\r\\u0020]"},
      {"upper", "[A-Z]"},
      {"word", "[0-9A-Za-z_]"},
      {"xdigit", "[0-9A-Fa-f]"},
  };
  for (const auto& [known, pattern] : kClasses)
    if (known == name) return from_pattern(pattern);
  return std::nullopt;
}

icu::UnicodeSet unicode_property(std::string_view text, PropertyError& error) {
  error = PropertyError::None;
  icu::UnicodeSet set;
  bool negate = false;
  std::string name;
  std::string value;
  // The first '=' or ':' splits name from value. A '!' just before '=' negates, so "Script !=
  // Greek" gives the name "script", the value "greek" and negate true.
  size_t op = text.find_first_of("=:");
  if (op != std::string_view::npos) {
    if (op > 0 && text[op] == '=' && text[op - 1] == '!') {
      negate = true;
      name = loose(text.substr(0, op - 1));
    } else {
      name = loose(text.substr(0, op));
    }
    value = loose(text.substr(op + 1));
  } else {
    name = loose(text);
  }
  // A bare name is tried as the special names first, then as a general category, then as a script,
  // then as a binary property. A name valid as both a category and a script is therefore taken as
  // a category. Scripts use scx, so characters shared by several scripts are included.
  if (op == std::string_view::npos) {
    if (name == "any") {
      set.add(0, 0x10FFFF);
      return set;
    }
    if (name == "ascii") {
      set.add(0, 0x7F);
      return set;
    }
    if (name == "assigned") {
      apply_pattern(set, "[^\\p{gc=Cn}]");
      return set;
    }
    const bool category =
        u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, name.c_str()) != UCHAR_INVALID_CODE;
    const bool script = u_getPropertyValueEnum(UCHAR_SCRIPT, name.c_str()) != UCHAR_INVALID_CODE;
    const UProperty binary = u_getPropertyEnum(name.c_str());
    bool ok = false;
    if (category)
      ok = apply_pattern(set, "[\\p{gc=" + name + "}]");
    else if (script)
      ok = apply_pattern(set, "[\\p{scx=" + name + "}]");
    else if (binary >= UCHAR_BINARY_START && binary < UCHAR_BINARY_LIMIT)
      ok = apply_pattern(set, "[\\p{" + name + "}]");
    // Reached with ok false when no kind matched or ICU refused the pattern.
    if (!ok) error = PropertyError::NotFound;
    return set;
  }
  // name=value: the short names of the common properties, else ICU's own.
  if (name == "sc" || name == "script") name = "sc";
  if (name == "scx" || name == "scriptextensions") name = "scx";
  if (name == "gc" || name == "generalcategory") name = "gc";
  // An unknown name is NotFound. A known name with an empty or unknown value is ValueNotFound.
  if (u_getPropertyEnum(name.c_str()) == UCHAR_INVALID_CODE) {
    error = PropertyError::NotFound;
    return set;
  }
  if (value.empty() || !apply_pattern(set, "[\\p{" + name + "=" + value + "}]")) {
    error = PropertyError::ValueNotFound;
    return set;
  }
  // Complements over the whole code-point range. A caller negating for \P then applies its own
  // negation on top.
  if (negate) set.complement();
  return set;
}

void close_over_case(icu::UnicodeSet& set, bool unicode) {
  // ASCII mode pairs only a-z with A-Z, so a set holding 'K' gains 'k' but no non-ASCII variant.
  if (!unicode) {
    for (UChar32 c = 'a'; c <= 'z'; ++c) {
      if (set.contains(c)) set.add(c - 'a' + 'A');
      if (set.contains(c - 'a' + 'A')) set.add(c);
    }
    return;
  }
  set.closeOver(USET_CASE_INSENSITIVE);
  // Case closure can add multi-character strings from full case folding. They are dropped so the
  // set holds only single code points.
  set.removeAllStrings();
}

// closeOver collects every case-insensitive relative. The loop then keeps only those whose simple
// fold equals c's. For 'k', the candidates k, K and the Kelvin sign U+212A all fold to 'k', so all
// three stay.
icu::UnicodeSet simple_case_orbit(char32_t c) {
  const auto point = static_cast<UChar32>(c);
  icu::UnicodeSet candidates(point, point);
  candidates.closeOver(USET_CASE_INSENSITIVE);
  candidates.removeAllStrings();
  const UChar32 folded = u_foldCase(point, U_FOLD_CASE_DEFAULT);
  icu::UnicodeSet orbit;
  for (int32_t i = 0; i < candidates.getRangeCount(); ++i) {
    for (UChar32 m = candidates.getRangeStart(i); m <= candidates.getRangeEnd(i); ++m)
      if (u_foldCase(m, U_FOLD_CASE_DEFAULT) == folded) orbit.add(m);
  }
  // Adds c itself unconditionally, so the result always contains c.
  orbit.add(point);
  return orbit;
}

std::string re2_class(const icu::UnicodeSet& input) {
  // Surrogates never occur in UTF-8 text; leave them out of the class.
  icu::UnicodeSet set(input);
  set.remove(0xD800, 0xDFFF);
  // An empty set cannot be written as "[]", so a negated full range stands for a class that
  // matches nothing.
  if (set.isEmpty()) return "[^\\x{0}-\\x{10ffff}]";
  std::string out = "[";
  const int32_t count = set.getRangeCount();
  // Each ICU range becomes "start-end", or a single escape when it is one code point; {A–Z, a}
  // gives "[\x{41}-\x{5a}\x{61}]".
  for (int32_t i = 0; i < count; ++i) {
    const UChar32 start = set.getRangeStart(i);
    const UChar32 end = set.getRangeEnd(i);
    append_hex(out, start);
    if (end != start) {
      out += '-';
      append_hex(out, end);
    }
  }
  out += ']';
  return out;
}

}  // namespace tavlin_tools::regex_tool
