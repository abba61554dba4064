// The two model tools: asking on Ctrl+Enter, the streamed answer, the check of a regex
// answer against the model's own examples, and Ctrl+T into the regex tester.
#include <nlohmann/json.hpp>

#include "app/accessories/code_tools/code_tools.h"
#include "app/accessories/code_tools/engine_results.h"
#include "app/hotkeys/hotkey_label.h"
#include "tools/regex_tool.h"
#include "tools/text.h"
#include "ui/window.h"

namespace tavlin::accessories::code_tools {

namespace {

constexpr std::string_view kModel = ai::kModelTitle;

// No separator is placed before the first item or after the last; an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Whether the character ending at `end` is escaped: an odd run of backslashes before it.
bool escaped(std::string_view text, size_t end) {
  // Counts the run of backslashes just before index end - 1, so `end` must be at least 1. Example:
  // in "\d+\$" with end 5, index 4 is "$" and one backslash precedes it, so it is escaped.
  size_t backslashes = 0;
  for (size_t i = end - 1; i > 0 && text[i - 1] == '\\'; --i) ++backslashes;
  return backslashes % 2 == 1;
}

std::vector<OutputRow> regex_answer_rows(std::string_view text) {
  auto check = parse_regex_answer(text);
  // An answer that is not a JSON object with a string pattern becomes a single Problem row.
  if (!check) return {{std::string(kModel), "The answer wasn't a pattern", RowStyle::Problem}};
  std::vector<OutputRow> rows;
  // The pattern is the first Plain row, so it is what Ctrl+Enter copies.
  rows.push_back({"Pattern", check->pattern, RowStyle::Plain});
  if (!check->note.empty()) rows.push_back({"What it matches", check->note, RowStyle::Note});
  // A compile error replaces the example check, which parse_regex_answer skips in that case.
  if (check->compile_error) {
    rows.push_back({"It doesn't compile", *check->compile_error, RowStyle::Problem});
  } else if (!check->unmatched.empty()) {
    rows.push_back({"Check it",
                    "The pattern and the model's own examples disagree (" +
                        joined(check->unmatched, ", ") + "). " + hotkeys::keystroke_label("cmd-t") +
                        " tries it in the Regex tester.",
                    RowStyle::Problem});
  } else {
    rows.push_back({"Its examples",
                    joined(check->examples, ", ") +
                        ". The pattern matches these, but the model can be wrong about formats: "
                        "check they look right. " +
                        hotkeys::keystroke_label("cmd-t") + " tries it on your own text.",
                    RowStyle::Note});
  }
  return rows;
}

}  // namespace

std::string clean_pattern(std::string_view pattern) {
  // Example: " /^\d+\$$/ " trims to "/^\d+\$$/", then loses the slashes, the "^" and the unescaped
  // final "$". That leaves "\d+\$", whose last "$" is escaped and stays.
  std::string_view p = tavlin_tools::trim_white_space(pattern);
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/' && !escaped(p, p.size())) p.remove_suffix(1);
  while (!p.empty() && p.front() == '^') p.remove_prefix(1);
  while (!p.empty() && p.back() == '$' && !escaped(p, p.size())) p.remove_suffix(1);
  return std::string(p);
}

size_t unmatched_example(std::string_view anchored, const std::vector<std::string>& examples,
                         size_t next) {
  for (; next < examples.size(); ++next) {
    auto result = tavlin_tools::regex_tool::match_ranges(anchored, examples[next]);
    const auto* ranges = detail::value_of(result);
    // Any range counts as a match, since the pattern is anchored; a compile error or an empty
    // result counts as unmatched.
    if (!ranges || ranges->empty()) return next;
  }
  return examples.size();
}

std::optional<RegexCheck> parse_regex_answer(std::string_view text) {
  // Parsing without exceptions turns malformed text into a discarded value instead of a throw.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto pattern = json.find("pattern");
  if (pattern == json.end() || !pattern->is_string()) return std::nullopt;
  RegexCheck check;
  check.pattern = clean_pattern(pattern->get_ref<const std::string&>());
  // Examples that are not strings are skipped.
  if (auto examples = json.find("examples"); examples != json.end() && examples->is_array())
    for (const auto& example : *examples)
      if (example.is_string()) check.examples.push_back(example.get<std::string>());
  // The anchors with the group make an example count only as a whole-string match, and an
  // alternation such as "a|b" stays inside them.
  std::string anchored = "^(?:" + check.pattern + ")$";
  // Matching the empty string only serves to learn whether the pattern compiles.
  auto compiled = tavlin_tools::regex_tool::match_ranges(anchored, "");
  if (const auto* error = detail::error_of(compiled)) {
    check.compile_error = *error;
  } else {
    // Each pass resumes after the last unmatched example, so every disagreeing example is listed
    // in order.
    for (size_t i = unmatched_example(anchored, check.examples, 0); i < check.examples.size();
         i = unmatched_example(anchored, check.examples, i + 1))
      check.unmatched.push_back(check.examples[i]);
  }
  if (auto note = json.find("note"); note != json.end() && note->is_string())
    check.note = note->get<std::string>();
  return check;
}

std::vector<OutputRow> answer_rows(const std::optional<AiAnswer>& answer, CodeTool tool,
                                   std::string_view input, const ToolContext& context) {
  // An answer for another tool, or for different field text compared untrimmed, is not shown; the
  // engine's rows for the model tool stand in.
  if (!answer || answer->tool != tool || answer->input != input)
    return tavlin_tools::run_tool(tool, input, context);
  // An error outranks done.
  if (answer->error) return {{std::string(kModel), *answer->error, RowStyle::Problem}};
  if (answer->done) {
    if (tool == CodeTool::Explain) return {{"Explanation", answer->answer, RowStyle::Plain}};
    return regex_answer_rows(answer->answer);
  }
  return {{"Asking the local model", answer->answer.empty() ? "Thinking\u2026" : answer->answer,
           RowStyle::Note}};
}

void CodeTools::ask_or_copy(Cx& cx) {
  std::string input = input_editor(tool, cx).read(cx.app()).text();
  // The same tool and exactly the same text with a finished, error-free answer means copy;
  // anything else asks again.
  if (answer && answer->tool == tool && answer->input == input && answer->done && !answer->error) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].style == RowStyle::Plain) {
        copy_output(i, cx);
        return;
      }
    }
    return;
  }
  std::string_view trimmed = tavlin_tools::trim_white_space(input);
  // Blank input asks nothing.
  if (trimmed.empty()) return;
  ai::AiTask task = tool == CodeTool::WriteRegex ? ai::AiTask::Regex : ai::AiTask::Explain;
  // The model gets the trimmed text, while the untrimmed field text is recorded so that
  // answer_rows can match it exactly.
  std::string asked(trimmed);
  answer = AiAnswer{tool, std::move(input), {}, std::nullopt, false};
  // Recomputing before the request shows the Thinking row at once.
  recompute(cx);
  auto replies = ai::request(cx.app(), task, asked);
  reply_task = cx.spawn(receive_replies(cx.app(), cx.weak_entity(), std::move(replies)));
}

ui::Task<void> CodeTools::receive_replies(ui::App& app, ui::WeakEntity<CodeTools> self,
                                          ui::Receiver<ai::AiReply> replies) {
  for (;;) {
    auto next = replies.recv();
    std::optional<ai::AiReply> reply = co_await next;
    if (!reply) co_return;
    ai::note_reply(app, *reply);
    // Done and Error end the stream. Text replies replace the answer text rather than add to it.
    bool final_reply = reply->kind != ai::AiReply::Kind::Text;
    bool alive = self.update(app, [&](CodeTools& tools, Cx& cx) {
      if (tools.answer) {
        switch (reply->kind) {
          case ai::AiReply::Kind::Text:
            tools.answer->answer = reply->text;
            break;
          case ai::AiReply::Kind::Done:
            tools.answer->answer = reply->text;
            tools.answer->done = true;
            break;
          case ai::AiReply::Kind::Error:
            tools.answer->error = reply->text;
            break;
        }
      }
      tools.recompute(cx);
    });
    // The loop also ends when update reports that the accessory is gone, or when the channel
    // closes.
    if (!alive || final_reply) co_return;
  }
}

void CodeTools::try_pattern(ui::Window& window, Cx& cx) {
  // Only a finished Write a regex answer can be tried.
  if (!answer || answer->tool != CodeTool::WriteRegex || !answer->done) return;
  auto check = parse_regex_answer(answer->answer);
  if (!check) return;
  pattern_editor.update(cx.app(),
                        [&](Field& f, Field::Cx& fcx) { f.set_text(check->pattern, fcx); });
  *pattern = check->pattern;
  auto tester = input_editor(CodeTool::Regex, cx);
  // The model's examples fill the tester only while it is blank, so text already there is kept.
  if (tavlin_tools::trim_white_space(tester.read(cx.app()).text()).empty())
    tester.update(cx.app(), [&](Field& f, Field::Cx& fcx) {
      f.set_text(joined(check->examples, "\n"), fcx);
    });
  select_tool(CodeTool::Regex, window, cx);
  // Focus is set on the tester afterwards, so it ends there even when select_tool chose the
  // pattern field for an empty cleaned pattern.
  tester.read(cx.app()).focus_handle.focus(window);
}

}  // namespace tavlin::accessories::code_tools
