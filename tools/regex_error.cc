/*
 * Builds the tester's error text. It clamps the fault span to the pattern, finds the line holding
 * the span's start and converts byte offsets to character columns so the carets line up under
 * UTF-8 text. A single-line pattern is indented four spaces. A multi-line pattern gets
 * right-aligned line numbers and '~' dividers, and the caret line goes under the faulty line only.
 */
#include "tools/regex_error.h"

#include <algorithm>
#include <vector>

#include "base/utf8.h"

namespace tavlin_tools::regex_tool {

namespace {

// A 1-based column found by counting UTF-8 characters before the byte. In "é=", byte 2 gives
// column 2.
size_t column_of(std::string_view line, size_t byte) {
  size_t column = 1;
  for (size_t pos = 0; pos < byte && pos < line.size();) {
    pos += tavlin_base::decode_utf8(line, pos).length;
    ++column;
  }
  return column;
}

}  // namespace

std::string size_limit_message() {
  return "Compiled regex exceeds size limit of " + std::to_string(kSizeLimit) + " bytes.";
}

std::string format_parse_error(std::string_view pattern, size_t start, size_t end,
                               std::string_view message) {
  // Clamping turns any span, even one past the end or reversed, into a valid one.
  if (start > pattern.size()) start = pattern.size();
  if (end < start) end = start;
  if (end > pattern.size()) end = pattern.size();
  // Split into lines, remembering where the fault starts.
  std::vector<std::string_view> lines;
  size_t line_start = 0;
  size_t fault_line = 0;
  while (true) {
    const size_t newline = pattern.find('\n', line_start);
    const size_t line_end = newline == std::string_view::npos ? pattern.size() : newline;
    // A start equal to the line's end, at its newline, belongs to that line. The next line begins
    // after the newline, so only one line matches.
    if (start >= line_start && start <= line_end) fault_line = lines.size();
    lines.push_back(pattern.substr(line_start, line_end - line_start));
    if (newline == std::string_view::npos) break;
    line_start = newline + 1;
  }
  size_t offset = 0;
  for (size_t i = 0; i < fault_line; ++i) offset += lines[i].size() + 1;
  const std::string_view line = lines[fault_line];
  const size_t first = column_of(line, start - offset);
  const size_t last = column_of(line, std::min(end - offset, line.size()));
  // An empty span, such as one at the end of the pattern, still gets one caret.
  const size_t width = last > first ? last - first : 1;

  const bool multi_line = lines.size() > 1;
  const size_t number_width = multi_line ? std::to_string(lines.size()).size() : 0;
  // The padding equals the width of the line prefix: the number plus ": ", or four spaces.
  const size_t padding = multi_line ? 2 + number_width : 4;
  std::string out = "regex parse error:\n";
  const std::string divider(79, '~');
  if (multi_line) out += divider + "\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (multi_line) {
      std::string number = std::to_string(i + 1);
      out += std::string(number_width - number.size(), ' ') + number + ": ";
    } else {
      out += "    ";
    }
    out += lines[i];
    out += '\n';
    if (i == fault_line)
      out += std::string(padding + first - 1, ' ') + std::string(width, '^') + "\n";
  }
  if (multi_line) out += divider + "\n";
  out += "error: ";
  out += message;
  return out;
}

}  // namespace tavlin_tools::regex_tool
