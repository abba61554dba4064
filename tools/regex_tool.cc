/*
 * Compiles the pattern with CompiledPattern and walks its matches, either keeping each whole
 * match's byte range for highlighting or building the tester's single row. Both return early on an
 * empty pattern, before compiling. The tester reduces a compile error to its last line, numbers
 * non-empty matches as the engine counts them, and lists each group that took part under its name
 * or number.
 */
#include "tools/regex_tool.h"

#include "tools/regex_engine.h"
#include "tools/text.h"

namespace tavlin_tools::regex_tool {

tavlin_base::Expected<std::vector<MatchRange>, std::string> match_ranges(std::string_view pattern,
                                                                         std::string_view text) {
  std::vector<MatchRange> ranges;
  if (pattern.empty()) return ranges;
  auto compiled = CompiledPattern::compile(pattern);
  if (!compiled) return std::move(compiled).error();
  compiled->for_each_match(text, false, [&](size_t, const std::vector<GroupSpan>& groups) {
    // Only group 0, the whole match, is kept; empty matches are kept too, as zero-length ranges.
    ranges.push_back({groups[0].start, groups[0].end});
  });
  return ranges;
}

std::vector<OutputRow> tester_rows(std::string_view pattern, std::string_view input) {
  if (pattern.empty())
    return {{"Pattern", "Type a pattern above: \\d+, (\\w+)@(\\w+)", RowStyle::Note}};
  auto compiled = CompiledPattern::compile(pattern);
  if (!compiled) {
    // The error text has several lines ending in "error: …"; keeping what follows the last newline
    // and dropping "error: " prefixes leaves only the reason, so "regex parse
    // error:\n(a\n^\nerror: x" becomes "x".
    std::string_view last = compiled.error();
    if (const size_t newline = last.rfind('\n'); newline != std::string_view::npos)
      last.remove_prefix(newline + 1);
    while (last.starts_with("error: ")) last.remove_prefix(7);
    return {{"Pattern", std::string(last), RowStyle::Problem}};
  }
  const CompiledPattern& program = *compiled;
  const std::vector<std::string>& names = program.group_names();
  const auto text_of = [&](const GroupSpan& span) {
    return input.substr(span.start, span.end - span.start);
  };
  std::string lines;
  size_t shown = 0;
  program.for_each_match(input, true, [&](size_t number, const std::vector<GroupSpan>& groups) {
    // The number comes from the engine, so skipping an empty first match still shows a following
    // "ab" as "2: ab".
    if (groups[0].start == groups[0].end) return;  // empty matches keep their number only
    ++shown;
    if (!lines.empty()) lines += '\n';
    lines += decimal_unsigned(number);
    lines += ": ";
    lines += text_of(groups[0]);
    for (size_t g = 1; g < groups.size(); ++g) {
      // Groups that did not take part in this match are left out rather than shown empty.
      if (!groups[g].took_part()) continue;
      lines += "\n   ";
      lines += g < names.size() && !names[g].empty() ? names[g] : decimal_unsigned(g);
      lines += ": ";
      lines += text_of(groups[g]);
    }
  });
  if (shown == 0) return {{"No matches", "", RowStyle::Note}};
  // Gives "1 match", then "2 matches" and so on, counting only the matches shown.
  std::string label = shown == 1 ? "1 match" : decimal_unsigned(shown) + " matches";
  return {{std::move(label), std::move(lines), RowStyle::Plain}};
}

}  // namespace tavlin_tools::regex_tool
