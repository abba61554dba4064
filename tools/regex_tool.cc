#include "tools/regex_tool.h"

#include <re2/re2.h>

#include <memory>

#include "tools/regex_syntax.h"
#include "tools/text.h"

namespace tavlin_tools::regex_tool {

namespace {

struct Compiled {
  std::unique_ptr<RE2> re2;
  std::vector<std::string> group_names;
};

std::variant<Compiled, std::string> compile(std::string_view pattern) {
  auto translated = translate(pattern);
  if (auto* message = std::get_if<std::string>(&translated)) return std::move(*message);
  auto& translation = std::get<Translation>(translated);
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kSizeLimit);
  auto re2 = std::make_unique<RE2>(translation.re2_pattern, options);
  if (!re2->ok()) {
    // Our translation is always well formed; RE2 refuses only what is too big
    // (its repetition and nesting limits included).
    if (re2->error_code() == RE2::ErrorPatternTooLarge ||
        re2->error_code() == RE2::ErrorRepeatSize || re2->error_code() == RE2::ErrorRepeatOp)
      return size_limit_message();
    return format_parse_error(pattern, 0, pattern.size(), re2->error());
  }
  return Compiled{std::move(re2), std::move(translation.group_names)};
}

// Calls `visit(number, groups)` for every match in order, numbering from 1.
// After a match, an empty match that ends where it ended is skipped and the
// search moves one character on, so matches never overlap.
template <typename Visit>
void for_each_match(const RE2& re2, std::string_view text, int group_count, Visit visit) {
  static constexpr char kEmpty[] = "";
  if (text.data() == nullptr) text = std::string_view(kEmpty, 0);
  std::vector<re2::StringPiece> groups(static_cast<size_t>(group_count) + 1);
  const re2::StringPiece whole(text.data(), text.size());
  size_t start = 0;
  bool have_last = false;
  size_t last_end = 0;
  size_t number = 0;
  while (start <= text.size()) {
    if (!re2.Match(whole, start, text.size(), RE2::UNANCHORED, groups.data(),
                   static_cast<int>(groups.size())))
      break;
    const size_t match_start = static_cast<size_t>(groups[0].data() - text.data());
    const size_t match_end = match_start + groups[0].size();
    if (match_start == match_end && have_last && match_end == last_end) {
      if (start >= text.size()) break;
      start += tavlin_base::decode_utf8(text, start).length;
      continue;
    }
    ++number;
    visit(number, groups);
    have_last = true;
    last_end = match_end;
    start = match_end;
  }
}

}  // namespace

std::variant<std::vector<MatchRange>, std::string> match_ranges(std::string_view pattern,
                                                                std::string_view text) {
  std::vector<MatchRange> ranges;
  if (pattern.empty()) return ranges;
  auto compiled = compile(pattern);
  if (auto* message = std::get_if<std::string>(&compiled)) return std::move(*message);
  const RE2& re2 = *std::get<Compiled>(compiled).re2;
  const char* base = text.data();
  for_each_match(re2, text, 0, [&](size_t, const std::vector<re2::StringPiece>& groups) {
    const size_t start = static_cast<size_t>(groups[0].data() - base);
    ranges.push_back({start, start + groups[0].size()});
  });
  return ranges;
}

std::vector<OutputRow> tester_rows(std::string_view pattern, std::string_view input) {
  if (pattern.empty())
    return {{"Pattern", "Type a pattern above: \\d+, (\\w+)@(\\w+)", RowStyle::Note}};
  auto compiled = compile(pattern);
  if (auto* message = std::get_if<std::string>(&compiled)) {
    std::string_view last = *message;
    if (const size_t newline = last.rfind('\n'); newline != std::string_view::npos)
      last.remove_prefix(newline + 1);
    while (last.starts_with("error: ")) last.remove_prefix(7);
    return {{"Pattern", std::string(last), RowStyle::Problem}};
  }
  const Compiled& program = std::get<Compiled>(compiled);
  const RE2* re2 = program.re2.get();
  const std::vector<std::string>& names = program.group_names;
  const int group_count = re2->NumberOfCapturingGroups();
  std::string lines;
  size_t shown = 0;
  for_each_match(
      *re2, input, group_count, [&](size_t number, const std::vector<re2::StringPiece>& groups) {
        if (groups[0].empty()) return;  // empty matches keep their number only
        ++shown;
        if (!lines.empty()) lines += '\n';
        lines += decimal_unsigned(number);
        lines += ": ";
        lines.append(groups[0].data(), groups[0].size());
        for (size_t g = 1; g < groups.size(); ++g) {
          if (groups[g].data() == nullptr) continue;  // took no part
          lines += "\n   ";
          lines += g < names.size() && !names[g].empty() ? names[g] : decimal_unsigned(g);
          lines += ": ";
          lines.append(groups[g].data(), groups[g].size());
        }
      });
  if (shown == 0) return {{"No matches", "", RowStyle::Note}};
  std::string label = shown == 1 ? "1 match" : decimal_unsigned(shown) + " matches";
  return {{std::move(label), std::move(lines), RowStyle::Plain}};
}

}  // namespace tavlin_tools::regex_tool
