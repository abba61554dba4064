/*
 * Parses vCard text in three stages. logical_lines unfolds physical lines and joins
 * quoted-printable soft breaks. parse_property splits each line into group, name, parameters and
 * value, then undoes quoted-printable, converts a non-UTF-8 CHARSET and forces valid UTF-8.
 * parse_vcards tracks BEGIN/END depth to collect only top-level card properties. Case folding
 * throughout is ASCII only, so UTF-8 bytes pass through untouched.
 */
#include "platform/contacts/vcard.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace tavlin_platform::contacts {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

// A plain scan at every offset; for example, "quoted-printable" matches inside
// "ENCODING=QUOTED-PRINTABLE".
bool icontains(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (iequals(haystack.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

// The position of the ':' that ends a property's name and parameters, outside
// double quotes; npos when the line has none.
size_t value_colon(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // A quote toggles the state, so with an unbalanced quote no later colon counts and the line
    // has no value.
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

// Physical lines joined into logical ones: a line that starts with a space or
// tab continues the previous one (that one character dropped); a
// quoted-printable line ending in '=' continues on the next line.
std::vector<std::string> logical_lines(std::string_view text) {
  std::vector<std::string> lines;
  // Where the current logical line's name and parameters end, found by
  // scanning each added piece once.
  size_t scanned = 0;
  // State of the current logical line's head: whether the scan is inside quotes, whether the
  // ending colon was found, and whether the head asked for quoted-printable. It is reset for each
  // new logical line.
  bool quoted = false;
  bool head_done = false;
  bool quoted_printable = false;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(i, end - i);
    i = end;
    // CRLF counts as one break and a lone CR or LF as one each, which lets CR-only and LF-only
    // files work.
    if (i < text.size()) i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    // A QP continuation is only recognised once the previous logical line's head named
    // quoted-printable and the line ends in '='. The '=' is dropped and the next physical line is
    // appended whole, leading blanks included. Example: "...=0D=0A=" then "line two =C3=A6=" then
    // "=C3=B8" becomes "...=0D=0Aline two =C3=A6=C3=B8".
    const bool continues_qp =
        quoted_printable && !lines.empty() && !lines.back().empty() && lines.back().back() == '=';
    if (continues_qp) {
      lines.back().pop_back();
      lines.back() += line;
    } else if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      lines.back() += line.substr(1);
    } else {
      lines.emplace_back(line);
      scanned = 0;
      quoted = false;
      head_done = false;
      quoted_printable = false;
    }
    const std::string& current = lines.back();
    // The scan resumes at `scanned`, so each appended piece is scanned once. `quoted` carries
    // over, so a quote opened before a fold closes after it.
    for (; !head_done && scanned < current.size(); ++scanned) {
      if (current[scanned] == '"') quoted = !quoted;
      if (current[scanned] == ':' && !quoted) {
        head_done = true;
        // Any head text containing the phrase turns QP on, whether it appears as
        // ENCODING=QUOTED-PRINTABLE or as the bare 2.1 form.
        quoted_printable =
            icontains(std::string_view(current).substr(0, scanned), "QUOTED-PRINTABLE");
      }
    }
  }
  return lines;
}

// RFC 6868: ^n is a line break, ^^ a caret, ^' a double quote.
std::string decode_caret(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // Unknown pairs such as ^x, and a caret at the very end, are copied unchanged.
    if (value[i] == '^' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == 'n' || next == 'N') {
        out += '\n';
        ++i;
        continue;
      }
      if (next == '^') {
        out += '^';
        ++i;
        continue;
      }
      if (next == '\'') {
        out += '"';
        ++i;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

// "a,b" or "\"a,b\",c" into its values.
std::vector<std::string> split_parameter_values(std::string_view text) {
  std::vector<std::string> values;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      values.push_back(decode_caret(current));
      current.clear();
    } else {
      current += c;
    }
  }
  values.push_back(decode_caret(current));
  return values;
}

VCardParameter parse_parameter(std::string_view text) {
  VCardParameter parameter;
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    // vCard 2.1 writes bare values: TEL;CELL;HOME or ;QUOTED-PRINTABLE.
    const std::string value = to_upper(text);
    if (value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "8BIT" || value == "7BIT") {
      parameter.name = "ENCODING";
    } else {
      parameter.name = "TYPE";
    }
    parameter.values.emplace_back(text);
    return parameter;
  }
  parameter.name = to_upper(text.substr(0, equals));
  parameter.values = split_parameter_values(text.substr(equals + 1));
  // TYPE is split again at commas because a quoted list survives split_parameter_values whole.
  // Example: TYPE="cell,voice" gives ["cell,voice"], then ["cell", "voice"]. Other quoted values,
  // such as LABEL, keep their commas.
  if (parameter.name == "TYPE") {
    // vCard 4.0 quotes a list of types: TYPE="cell,voice".
    std::vector<std::string> types;
    for (const std::string& value : parameter.values) {
      size_t start = 0;
      for (size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1) {
        types.push_back(value.substr(start, comma - start));
      }
      types.push_back(value.substr(start));
    }
    parameter.values = std::move(types);
  }
  return parameter;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_quoted_printable(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // A final '=' is a soft break and is dropped, so "soft=3D=" decodes to "soft=".
    if (value[i] == '=' && i + 1 == value.size()) break;  // a soft break at the very end
    // An '=' needs two more characters and both must be hex digits. Otherwise it is copied
    // literally, as with "=Z1" or an "=4" at the end.
    if (value[i] == '=' && i + 2 < value.size()) {
      const int high = hex_digit(value[i + 1]);
      const int low = hex_digit(value[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

// Bytes in `charset` as UTF-8; nothing when the charset is unknown or the
// bytes are not in it.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
  // A charset name from the file picks a converter; plain names only.
  if (charset.empty() || charset.size() > 40) return std::nullopt;
  // The charset must be 1 to 40 ASCII letters, digits or "-_.:" before it is handed to iconv_open.
  for (char c : charset) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == ':';
    if (!plain) return std::nullopt;
  }
  iconv_t converter = ::iconv_open("UTF-8", charset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // The buffer allows four output bytes per input byte plus slack. A single iconv call converts
  // everything, and any failure (unknown bytes or a full buffer) gives nothing.
  std::string out(bytes.size() * 4 + 16, '\0');
  // iconv's signature takes a non-const input pointer, hence the cast.
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  const size_t result = ::iconv(converter, &in, &in_left, &out_ptr, &out_left);
  ::iconv_close(converter);
  if (result == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

std::optional<VCardProperty> parse_property(std::string_view line) {
  const size_t colon = value_colon(line);
  // A line without an unquoted colon, such as stray text between cards, is not a property.
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view head = line.substr(0, colon);
  VCardProperty property;
  // Parameters are separated by ';' outside double quotes.
  std::vector<std::string_view> pieces;
  bool quoted = false;
  size_t start = 0;
  // The loop runs one step past the end to flush the last piece, so `pieces` always holds at least
  // the name.
  for (size_t i = 0; i <= head.size(); ++i) {
    if (i < head.size() && head[i] == '"') quoted = !quoted;
    if (i == head.size() || (head[i] == ';' && !quoted)) {
      pieces.push_back(head.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string_view name = pieces.front();
  // Only the first dot separates the group: "item1.TEL" gives group "item1" and name "TEL".
  if (const size_t dot = name.find('.'); dot != std::string_view::npos) {
    property.group = std::string(name.substr(0, dot));
    name = name.substr(dot + 1);
  }
  // A line like ":x" or "item1.:x" has no name and is dropped.
  if (name.empty()) return std::nullopt;
  property.name = to_upper(name);
  for (size_t i = 1; i < pieces.size(); ++i) {
    // Empty pieces from ";;" or a trailing ';' are skipped rather than turned into parameters.
    if (!pieces[i].empty()) property.parameters.push_back(parse_parameter(pieces[i]));
  }

  std::string value(line.substr(colon + 1));
  // QP is decoded before the charset conversion because the charset describes the decoded bytes.
  if (property.has("ENCODING", "QUOTED-PRINTABLE")) value = decode_quoted_printable(value);
  if (const auto charset = property.parameter("CHARSET");
      charset && !iequals(*charset, "UTF-8") && !iequals(*charset, "UTF8")) {
    // If conversion fails, the raw bytes stay and to_valid_utf8 below replaces whatever is not
    // UTF-8. An ISO-8859-1 byte without a CHARSET therefore becomes a replacement.
    if (auto converted = convert_to_utf8(value, std::string(*charset))) value = *converted;
  }
  property.value = to_valid_utf8(value);
  return property;
}

}  // namespace

bool VCardProperty::has(std::string_view parameter_name, std::string_view wanted) const {
  for (const VCardParameter& p : parameters) {
    // Names are compared exactly, which works because parsing stores them upper case. Callers must
    // pass upper-case names, while values compare case-folded.
    if (p.name != parameter_name) continue;
    for (const std::string& v : p.values) {
      if (iequals(v, wanted)) return true;
    }
  }
  return false;
}

std::optional<std::string_view> VCardProperty::parameter(std::string_view parameter_name) const {
  for (const VCardParameter& p : parameters) {
    // Parsing always gives a parameter at least one value, so the first parameter with that name
    // wins.
    if (p.name == parameter_name && !p.values.empty()) return std::string_view(p.values.front());
  }
  return std::nullopt;
}

const VCardProperty* VCard::find(std::string_view property_name) const {
  for (const VCardProperty& p : properties) {
    if (p.name == property_name) return &p;
  }
  return nullptr;
}

std::vector<VCard> parse_vcards(std::string_view text) {
  std::vector<VCard> cards;
  VCard card;
  int depth = 0;
  for (const std::string& line : logical_lines(text)) {
    std::optional<VCardProperty> property = parse_property(line);
    if (!property) continue;
    if (property->name == "BEGIN" && iequals(property->value, "VCARD")) {
      // A card inside a card (a 2.1 AGENT) is not a contact of its own.
      if (depth++ == 0) card = VCard();
      continue;
    }
    if (property->name == "END" && iequals(property->value, "VCARD")) {
      // An END with no open card is ignored instead of driving the depth negative.
      if (depth > 0 && --depth == 0) cards.push_back(std::move(card));
      continue;
    }
    if (depth == 1) card.properties.push_back(std::move(*property));
  }
  // An unclosed card is kept only if it collected a property, so a lone "BEGIN:VCARD" yields
  // nothing.
  if (depth > 0 && !card.properties.empty()) cards.push_back(std::move(card));
  return cards;
}

std::string unescape_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // The escape needs a following character, which keeps a trailing backslash as written.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      out += next == 'n' || next == 'N' ? '\n' : next;
      continue;
    }
    out += value[i];
  }
  return out;
}

std::vector<std::string> split_value(std::string_view value, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= value.size(); ++i) {
    // An escaped character is skipped so it cannot split the value. A backslash in the last
    // position is not an escape, so "ends\" stays one part. Example: "Doe;John\;Jr;;Dr." gives
    // Doe, John;Jr, an empty part and Dr.
    if (i + 1 < value.size() && value[i] == '\\') {
      ++i;
      continue;
    }
    if (i == value.size() || value[i] == separator) {
      // Each part is unescaped only after splitting, so an escaped separator ends up in its part
      // as a plain character.
      parts.push_back(unescape_text(value.substr(start, i - start)));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace tavlin_platform::contacts
