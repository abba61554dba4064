/*
 * Converts text to and from base64, in the standard and URL-safe alphabets, and percent-encoding,
 * and builds the rows two tools show for an input. Decoding is strict and returns nothing on
 * malformed input, and percent-decoded results must be valid UTF-8. base64_tool and url_tool
 * always end with the encoded forms and put decoded forms or query parameters before them only
 * when the input yields them.
 */
#include "tools/coding.h"

#include <array>
#include <cstdint>

#include "tools/text.h"

namespace tavlin_tools {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps each byte to its 6-bit value in alphabet, or -1 for bytes outside it, so decode_with
// rejects them with one lookup.
std::array<int8_t, 256> reverse_table(const char* alphabet) {
  std::array<int8_t, 256> table;
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

std::optional<std::string> decode_with(std::string_view text,
                                       const std::array<int8_t, 256>& table) {
  // Up to two "=" may close the text, and only where they complete a quantum.
  size_t end = text.size();
  size_t padding = 0;
  while (end > 0 && text[end - 1] == '=' && padding < 2) --end, ++padding;
  const size_t remainder = end % 4;
  if (remainder == 1) return std::nullopt;
  // A lone trailing symbol carries only 6 bits, too few for a byte. Padding must fill the final
  // group to four: "TQ==" is 2 symbols plus 2, "TWE=" 3 plus 1, while "TWFu=" is refused. Unpadded
  // "TWE" is accepted.
  if (padding > 0 && (remainder == 0 || remainder + padding != 4)) return std::nullopt;
  std::string out;
  out.reserve(end / 4 * 3 + 2);
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < end; ++i) {
    const int8_t value = table[static_cast<uint8_t>(text[i])];
    if (value < 0) return std::nullopt;
    // Only the low bits + 8 bits of buffer are ever read, so older bits shifted out of the 32-bit
    // value do no harm.
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Two symbols give 12 bits, one byte and 4 left over; three give 18 bits, two bytes and 2
      // left over.
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Leftover bits of the final symbol must be zero.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string encode_with(std::string_view bytes, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, read as four 6-bit symbols from the top: "Man" gives "TWFu".
    const uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // A short tail is zero-filled on the right: one byte yields two symbols and "==", two bytes
    // yield three and "=", the padding only when pad is set.
    const uint32_t n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    if (rest == 2) out += alphabet[(n >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hex_dump(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Each line shows 16 bytes, two lowercase digits each, separated by spaces.
    if (i > 0) out += (i % 16 == 0) ? '\n' : ' ';
    const auto b = static_cast<uint8_t>(bytes[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(text, pos);
    // White space is removed by code point, so a multi-byte character is kept or dropped whole and
    // line-wrapped base64 still decodes.
    if (!is_white_space(c.code_point)) compact.append(text.substr(pos, c.length));
    pos += c.length;
  }
  if (compact.empty()) return std::nullopt;
  static const auto standard = reverse_table(kStandard);
  static const auto url_safe = reverse_table(kUrlSafe);
  // Text using "-" or "_" fails the standard alphabet and is retried URL-safe; text mixing "+"
  // with "-" fails both.
  if (auto bytes = decode_with(compact, standard)) return bytes;
  return decode_with(compact, url_safe);
}

std::string encode_base64(std::string_view bytes) { return encode_with(bytes, kStandard, true); }

std::string encode_base64_url(std::string_view bytes) {
  return encode_with(bytes, kUrlSafe, false);
}

std::optional<std::string> percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high << 4 | low);
      i += 2;
    } else if (c == '+' && plus_as_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  // Decoded bytes must form valid UTF-8, so "%FF" alone yields nothing.
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    // Letters, digits and -._~ pass through; every other byte, each byte of a multi-byte character
    // included, becomes %XX, so "é" becomes "%C3%A9".
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
  }
  return out;
}

std::vector<std::string> query_lines(std::string_view query) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The <= reads the piece after a trailing "&"; it is empty and skipped, as are pieces between
  // "&&".
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      const size_t equals = piece.find('=');
      const std::string_view key = piece.substr(0, equals);
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
      const auto decoded_key = percent_decode(key, true);
      // A piece without "=" gets an empty value ("flag" gives "flag = "); a part that does not
      // decode is shown as written.
      const auto decoded_value = percent_decode(value, true);
      lines.push_back((decoded_key ? *decoded_key : std::string(key)) + " = " +
                      (decoded_value ? *decoded_value : std::string(value)));
    }
    start = end + 1;
  }
  return lines;
}

std::vector<OutputRow> base64_tool(std::string_view raw) {
  if (raw.empty()) return {};
  std::vector<OutputRow> rows;
  if (auto bytes = decode_base64(raw)) {
    if (is_valid_utf8(*bytes)) {
      rows.push_back({"Decoded", std::move(*bytes), RowStyle::Plain});
    } else {
      rows.push_back({"Decoded: " + decimal_unsigned(bytes->size()) + " bytes, not text",
                      hex_dump(*bytes), RowStyle::Plain});
    }
  }
  rows.push_back({"Encoded", encode_base64(raw), RowStyle::Plain});
  rows.push_back({"Encoded, URL-safe", encode_base64_url(raw), RowStyle::Plain});
  return rows;
}

std::vector<OutputRow> url_tool(std::string_view raw) {
  if (raw.empty()) return {};
  std::vector<OutputRow> rows;
  // "+" stays itself here, so input with only "+" decodes to itself and adds no row.
  if (raw.find_first_of("%+") != std::string_view::npos) {
    auto decoded = percent_decode(raw, false);
    if (!decoded) {
      rows.push_back({"Decoded", "Not valid %-encoding", RowStyle::Problem});
    } else if (*decoded != raw) {
      rows.push_back({"Decoded", std::move(*decoded), RowStyle::Plain});
    }
  }
  if (const size_t question = raw.find('?'); question != std::string_view::npos) {
    // The query runs from the first "?" to the first "#" after it, dropping any fragment.
    std::string_view query = raw.substr(question + 1);
    query = query.substr(0, query.find('#'));
    const auto lines = query_lines(query);
    if (!lines.empty()) {
      std::string value;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) value += '\n';
        value += lines[i];
      }
      rows.push_back({"Query parameters", std::move(value), RowStyle::Plain});
    }
  }
  rows.push_back({"Encoded", percent_encode(raw), RowStyle::Plain});
  return rows;
}

}  // namespace tavlin_tools
