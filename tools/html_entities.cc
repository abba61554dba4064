/*
 * Decodes HTML character references and escapes text for the HTML tool. decode_html_references
 * scans from '&' to '&': it tries a numeric reference through numeric_reference or a named one
 * through html_entity's binary search of kHtmlEntities, and copies anything else literally. escape
 * maps the five markup characters to references and, in ASCII-only mode, each non-ASCII UTF-8
 * character to a decimal reference. html_tool shows a Decoded row only when decoding changed the
 * text, then both escapes.
 */
#include "tools/html_entities.h"

#include <algorithm>
#include <cstring>

#include "tools/text.h"

namespace tavlin_tools {

namespace {

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Returns -1 for anything that is not a digit in the chosen base, which ends the digit run: 'f'
// gives 15 in hex but -1 in decimal.
int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Refuses code points past Unicode, surrogates, and controls below 0x20 other than tab, LF, FF and
// CR, so "&#0;" and "&#11;" stay as literal text.
bool decodable(uint64_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  return c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D;
}

// A numeric reference at `pos` ("&#" already seen at pos); sets `end` past ";".
std::optional<char32_t> numeric_reference(std::string_view text, size_t pos, size_t& end) {
  size_t i = pos + 2;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const size_t first_digit = i;
  uint64_t value = 0;
  bool too_big = false;
  for (; i < text.size(); ++i) {
    const int digit = digit_value(text[i], hex);
    if (digit < 0) break;
    // Saturate instead of wrapping: a huge number is never a character.
    if (value > 0x10FFFF)
      too_big = true;
    else
      value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
  }
  // At least one digit and a closing ';' are required, so "&#65" stays literal. For "&#x41;" the
  // digits stop at the ';', value is 0x41 and end lands just past the ';'.
  if (i == first_digit || i >= text.size() || text[i] != ';') return std::nullopt;
  if (too_big || !decodable(value)) return std::nullopt;
  end = i + 1;
  return static_cast<char32_t>(value);
}

std::string escape(std::string_view text, bool ascii_only) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    switch (c) {
      case '&':
        out += ascii_only ? "&#38;" : "&amp;";
        break;
      case '<':
        out += ascii_only ? "&#60;" : "&lt;";
        break;
      case '>':
        out += ascii_only ? "&#62;" : "&gt;";
        break;
      case '"':
        out += ascii_only ? "&#34;" : "&quot;";
        break;
      case '\'':
        out += ascii_only ? "&#39;" : "&#x27;";
        break;
      default:
        if (ascii_only && static_cast<uint8_t>(c) >= 0x80) {
          // Reads one whole UTF-8 character and skips ++pos through continue, so "é" (two bytes)
          // becomes a single "&#233;".
          const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(text, pos);
          out += "&#" + decimal(c.code_point) + ";";
          pos += c.length;
          continue;
        }
        out += c;
    }
    ++pos;
  }
  return out;
}

}  // namespace

std::optional<std::string_view> html_entity(std::string_view name) {
  // lower_bound relies on the table being sorted in the same byte order as std::string_view's
  // comparison; only an exact name match is accepted.
  const HtmlEntity* end = kHtmlEntities + kHtmlEntityCount;
  const HtmlEntity* found =
      std::lower_bound(kHtmlEntities, end, name, [](const HtmlEntity& entity, std::string_view n) {
        return std::string_view(entity.name) < n;
      });
  if (found == end || std::string_view(found->name) != name) return std::nullopt;
  return std::string_view(found->value);
}

std::string decode_html_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(pos, amp - pos));
    pos = amp;
    size_t end = 0;
    if (amp + 1 < text.size() && text[amp + 1] == '#') {
      if (auto c = numeric_reference(text, amp, end)) {
        append_utf8(out, *c);
        pos = end;
        continue;
      }
    } else {
      // Names are ASCII letters and digits; the longest WHATWG name has 31.
      size_t i = amp + 1;
      while (i < text.size() && i - amp <= 32 && is_alnum(text[i])) ++i;
      if (i > amp + 1 && i < text.size() && text[i] == ';') {
        if (auto value = html_entity(text.substr(amp + 1, i - amp - 1))) {
          out.append(*value);
          pos = i + 1;
          continue;
        }
      }
    }
    // A '&' that starts no accepted reference is copied as is and the scan resumes one byte later,
    // so "&amp" without ';' stays "&amp".
    out += '&';
    ++pos;
  }
  // The text after the last reference, or all of it when it holds no '&'.
  out.append(text.substr(pos));
  return out;
}

std::string escape_html(std::string_view text) { return escape(text, false); }
std::string escape_html_ascii(std::string_view text) { return escape(text, true); }

std::vector<OutputRow> html_tool(std::string_view raw) {
  if (raw.empty()) return {};
  std::vector<OutputRow> rows;
  if (raw.find('&') != std::string_view::npos) {
    std::string decoded = decode_html_references(raw);
    if (decoded != raw) rows.push_back({"Decoded", std::move(decoded), RowStyle::Plain});
  }
  rows.push_back({"Escaped", escape_html(raw), RowStyle::Plain});
  rows.push_back({"Escaped, ASCII only", escape_html_ascii(raw), RowStyle::Plain});
  return rows;
}

}  // namespace tavlin_tools
