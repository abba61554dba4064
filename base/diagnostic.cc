#include "base/diagnostic.h"

#include <unistd.h>

#include <cstdlib>

#include "base/files.h"
#include "base/utf8.h"

namespace tavlin_base {

namespace {

void append_escape(std::string& out, char32_t c) {
  switch (c) {
    case 0:
      out += "\\0";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  constexpr char kHex[] = "0123456789abcdef";
  if (c < 0x100) {
    out += "\\x";
  } else {
    out += "\\u";
    out += kHex[(c >> 12) & 0xF];
    out += kHex[(c >> 8) & 0xF];
  }
  out += kHex[(c >> 4) & 0xF];
  out += kHex[c & 0xF];
}

// C0 controls, DEL, and the C1 controls (U+0080..U+009F), which some terminals
// read as escape sequences too (U+009B is CSI). Line and paragraph separators
// end a line in some viewers of logs.
bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string diagnostic_line(std::string_view message) {
  std::string line = "tavlin: ";
  line.reserve(line.size() + message.size() + 1);
  for (size_t pos = 0; pos < message.size();) {
    const Utf8Char c = decode_utf8(message, pos);
    if (needs_escape(c.code_point)) {
      append_escape(line, c.code_point);
    } else if (!c.well_formed) {
      line += "\xEF\xBF\xBD";
    } else {
      line.append(message, pos, c.length);
    }
    pos += c.length;
  }
  line += '\n';
  return line;
}

void print_diagnostic(std::string_view message) {
  // Nothing useful is left to do when standard error cannot be written.
  (void)write_all(STDERR_FILENO, diagnostic_line(message));
}

void fatal(std::string_view message) {
  print_diagnostic(message);
  std::abort();
}

}  // namespace tavlin_base
