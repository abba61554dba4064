/*
 * Describes Unicode characters for the Unicode tool. unicode_tool picks one of four answers. Empty
 * input gives an ASCII table. A code-point notation or a single character gives one detailed row.
 * Other text gives one row per character for up to 20 characters. Text of only ASCII letters,
 * digits, hyphens and spaces becomes a name search. The name search runs ICU's name enumeration
 * over fixed ranges, with search_one as the callback filling a shared SearchState until 60
 * matches.
 */
#include "tools/unicode_tool.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "tools/text.h"

namespace tavlin_tools {

namespace {

// Indexed by code point 0 to 31; name_column uses it for every C0 control.
constexpr const char* kControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                           "BS",  "TAB", "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                           "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                           "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

constexpr size_t kMaxMatches = 60;
constexpr size_t kMaxCharacters = 20;

// to_chars writes lower-case digits without leading zeros; they are raised to upper case when
// asked, then left-padded. For example, hex(0x41, true, 4) gives "0041", and min_digits 0 pads
// nothing.
std::string hex(uint32_t value, bool upper, size_t min_digits) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  std::string out(buffer, result.ptr);
  if (upper)
    for (char& c : out)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  while (out.size() < min_digits) out.insert(out.begin(), '0');
  return out;
}

// Empty when ICU reports a failure or returns length 0, which name_column turns into "(no name)".
std::string unicode_name(char32_t c) {
  char buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, buffer, sizeof buffer, &status);
  if (U_FAILURE(status) || length <= 0) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

std::string name_column(char32_t c) {
  // C0 controls and DEL get fixed abbreviations; C1 controls (0x80 to 0x9F) go through ICU like
  // any other character.
  if (c < 0x20) return std::string(kControlNames[c]) + " (control)";
  if (c == 0x7F) return "DEL (control)";
  std::string name = unicode_name(c);
  return name.empty() ? "(no name)" : name;
}

// Only ASCII letters change; bytes of multi-byte UTF-8 are above 'Z', so they pass untouched.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Digits of `base` between `open` and `close` make up the whole text.
std::optional<uint32_t> wrapped_number(std::string_view text, std::string_view open,
                                       std::string_view close, int base) {
  // `<=` demands at least one digit between the markers, so a bare "u+" or "&#;" is rejected.
  if (text.size() <= open.size() + close.size()) return std::nullopt;
  if (!text.starts_with(open) || !text.ends_with(close)) return std::nullopt;
  const std::string_view digits =
      text.substr(open.size(), text.size() - open.size() - close.size());
  for (const char c : digits) {
    // Only lower-case hex digits pass, which is why code_point_notation lowers the text before
    // calling.
    const bool ok = (c >= '0' && c <= '9') || (base == 16 && c >= 'a' && c <= 'f');
    if (!ok) return std::nullopt;
  }
  uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars reports out of range above 32 bits, so "u+100000000" yields nothing instead of a
  // wrapped value.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A Unicode scalar value: at most 0x10FFFF and not a surrogate.
bool scalar(uint32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Shared between name_search and the ICU callback: the query words (not owned) and the character
// lines collected so far.
struct SearchState {
  const std::vector<std::string>* words;
  std::vector<std::string> lines;
};

// ICU keeps enumerating while this returns true. A name missing any word is skipped with true; a
// full match adds a line and returns false once 60 lines are held, which stops that range.
UBool search_one(void* context, UChar32 code, UCharNameChoice, const char* name, int32_t length) {
  auto* state = static_cast<SearchState*>(context);
  const std::string_view text(name, static_cast<size_t>(length));
  for (const auto& word : *state->words)
    if (text.find(word) == std::string_view::npos) return true;
  state->lines.push_back(char_line(static_cast<char32_t>(code)));
  return state->lines.size() < kMaxMatches;
}

}  // namespace

std::string char_line(char32_t c) {
  std::string line = "U+" + hex(c, true, 4) + "  ";
  // C0 and C1 controls and DEL print a space in the glyph column so the line never carries a raw
  // control character.
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
    line += ' ';
  else
    append_utf8(line, c);
  return line + "  " + name_column(c);
}

OutputRow char_row(char32_t c) {
  std::string utf8;
  append_utf8(utf8, c);
  std::string value = "Code point: U+" + hex(c, true, 4) + " (" + decimal(c) + ")\nUTF-8:";
  for (const char byte : utf8) value += " " + hex(static_cast<uint8_t>(byte), true, 2);
  value += "\nUTF-16:";
  // Above the BMP the value is split into a surrogate pair. For example, U+1F600 gives v = 0xF600,
  // so the high unit is 0xD800 + 0x3D = D83D and the low unit is 0xDC00 + 0x200 = DE00.
  if (c >= 0x10000) {
    const uint32_t v = c - 0x10000;
    value += " " + hex(0xD800 + (v >> 10), true, 4) + " " + hex(0xDC00 + (v & 0x3FF), true, 4);
  } else {
    value += " " + hex(c, true, 4);
  }
  // Minimum width 0, so U+0041 shows as "&#x41;" rather than "&#x0041;".
  value += "\nHTML: &#x" + hex(c, true, 0) + "; &#" + decimal(c) + ";";
  value += "\nRust, JavaScript: \\u{" + hex(c, false, 0) + "}";
  return {char_line(c), std::move(value), RowStyle::Plain};
}

std::optional<char32_t> code_point_notation(std::string_view trimmed) {
  // A single character is never a notation, so "u" or "7" is shown as a character instead.
  if (trimmed.size() <= 1) return std::nullopt;
  const std::string text = lower_ascii(trimmed);
  std::optional<uint32_t> value;
  if (!value) value = wrapped_number(text, "u+", "", 16);
  if (!value) value = wrapped_number(text, "0x", "", 16);
  if (!value) value = wrapped_number(text, "\\u{", "}", 16);
  if (!value) value = wrapped_number(text, "&#x", ";", 16);
  // The bare "u" form needs at least four digits (five characters), so short words like "u12" are
  // not taken as code points.
  if (!value && text.size() >= 5) value = wrapped_number(text, "u", "", 16);
  if (!value) value = wrapped_number(text, "&#", ";", 10);
  // Non-scalar values such as "U+D800" yield nothing, so the caller falls through to per-character
  // rows.
  if (!value || !scalar(*value)) return std::nullopt;
  return static_cast<char32_t>(*value);
}

std::vector<std::string> name_search(const std::vector<std::string>& words) {
  // Only these seven ranges are searched, so characters outside them never appear in results. The
  // end is passed as last + 1 because u_enumCharNames takes an exclusive limit.
  static constexpr std::pair<UChar32, UChar32> kRanges[] = {
      {0x0020, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x04FF},   {0x2000, 0x2BFF},
      {0x3000, 0x303F}, {0xFF00, 0xFFEF}, {0x1F000, 0x1FAFF},
  };
  SearchState state{&words, {}};
  for (const auto& [first, last] : kRanges) {
    // search_one only stops the current range; this check keeps later ranges from running once 60
    // lines are held.
    if (state.lines.size() >= kMaxMatches) break;
    UErrorCode status = U_ZERO_ERROR;
    u_enumCharNames(first, last + 1, search_one, &state, U_UNICODE_CHAR_NAME, &status);
  }
  return std::move(state.lines);
}

std::vector<OutputRow> unicode_tool(std::string_view trimmed) {
  if (trimmed.empty()) {
    std::string table;
    // Empty input lists all 128 ASCII code points, one char_line each.
    for (char32_t c = 0; c < 0x80; ++c) {
      if (c > 0) table += '\n';
      table += char_line(c);
    }
    return {{"ASCII", std::move(table), RowStyle::Plain}};
  }
  // The notation is checked first, so "U+0041" gives the row for A instead of a name search.
  if (auto c = code_point_notation(trimmed)) return {char_row(*c)};
  std::vector<char32_t> first_characters;
  size_t count = 0;
  bool name_like = true;
  // Decodes one character per step. It counts characters, keeps the first 20 and tracks whether
  // every character so far fits a name query.
  for (size_t pos = 0; pos < trimmed.size();) {
    const tavlin_base::Utf8Char decoded = tavlin_base::decode_utf8(trimmed, pos);
    const char32_t c = decoded.code_point;
    pos += decoded.length;
    if (count++ < kMaxCharacters) first_characters.push_back(c);
    const bool word_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == ' ';
    if (!word_char) name_like = false;
    // Past 20 characters only the name question remains open.
    if (!name_like && count >= kMaxCharacters) break;
  }
  // One character always gets its detailed row, even a letter such as "a". Non-name text shows at
  // most its first 20 characters.
  if (count == 1 || !name_like) {
    std::vector<OutputRow> rows;
    for (const char32_t c : first_characters) rows.push_back(char_row(c));
    return rows;
  }
  // A name query: ASCII words. A repeated word asks nothing new, so long
  // queries cost no more than their distinct words.
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> words;
  // Splits on single spaces; runs of spaces produce empty words, which are skipped. Hyphens stay
  // inside words as in ICU names.
  for (size_t start = 0; start < trimmed.size();) {
    size_t end = trimmed.find(' ', start);
    if (end == std::string_view::npos) end = trimmed.size();
    const std::string_view word = trimmed.substr(start, end - start);
    if (!word.empty() && seen.insert(word).second) {
      std::string upper(word);
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      words.push_back(std::move(upper));
    }
    start = end + 1;
  }
  // The set only removes exact repeats; sorting and unique after upper-casing also merge case
  // variants such as "smile Smile".
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  const auto lines = name_search(words);
  if (lines.empty()) return {{"No characters found", "", RowStyle::Note}};
  std::string value;
  for (size_t i = 0; i < lines.size(); ++i) value += (i > 0 ? "\n" : "") + lines[i];
  // Reaching the cap means more matches may exist, so the label says "First 60 matches" instead of
  // a count.
  std::string label = lines.size() >= kMaxMatches ? "First " + decimal(kMaxMatches) + " matches"
                                                  : decimal(lines.size()) + " found";
  return {{std::move(label), std::move(value), RowStyle::Plain}};
}

}  // namespace tavlin_tools
