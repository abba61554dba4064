// The Code tools accessory: a list of twelve tools, one input field per tool, and the
// labelled rows the tools engine (tools/tools.h) makes of that input, recomputed on every
// change. A row is copied by a click, by Enter once Ctrl+Down (from an input) or Tab (from a
// row) reaches it, or the first one by Ctrl+Enter.
//
//   auto tools = CodeTools::create(app);   // restores the tool stored under "code_tools_tool"
//   ... .child(ui::view(tools)) ...         // the view sets the key context "CodeTools"
//
// Ten tools run locally on every keystroke. The last two ("explain" and
// "regex-from-words") ask the model through `tavlin::ai::request` only on Ctrl+Enter; their answer
// streams into the rows, and a regex answer is cleaned, compiled and tried on the model's
// own examples before it is shown (model_tools.cc). They are listed only while the
// `apple_intelligence` setting is on and `tavlin-ai` lies beside the program.
//
// Texts live in memory only; the current tool is the one thing stored. Everything runs on
// the main thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ai/ai.h"
#include "app/editor/editor.h"
#include "app/editor/highlight.h"
#include "tools/tools.h"
#include "ui/app.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/task.h"

namespace tavlin::accessories::code_tools {

using tavlin_tools::CodeTool;
using tavlin_tools::OutputRow;
using tavlin_tools::RowStyle;
using tavlin_tools::ToolContext;

struct ToolInfo {
  CodeTool kind;
  std::string_view id;  // stored under "code_tools_tool"
  std::string_view title;
  std::string_view placeholder;
};

// The tab order: the regex tester's pattern, the input field, then the result rows.
inline constexpr int kPatternTabIndex = 1;
inline constexpr int kInputTabIndex = 2;
inline constexpr int kFirstRowTabIndex = 10;

// The twelve tools by kind.
const ToolInfo& tool_info(CodeTool tool);
// The order of the tool list and of cycling.
inline constexpr std::array<CodeTool, 12> kShownOrder = {
    CodeTool::Json,         CodeTool::Base64,    CodeTool::Jwt,     CodeTool::Url,
    CodeTool::HtmlEntities, CodeTool::Timestamp, CodeTool::Uuid,    CodeTool::Hash,
    CodeTool::Regex,        CodeTool::Unicode,   CodeTool::Explain, CodeTool::WriteRegex};

inline bool is_model_tool(CodeTool tool) {
  return tool == CodeTool::Explain || tool == CodeTool::WriteRegex;
}

// The tool whose id `stored` is exactly; json for anything else or nothing.
CodeTool restored_tool(const std::optional<std::string>& stored);

// The help line of the footer.
std::string help_line(CodeTool tool);

// ---- Drawing long values

// A value as drawn: at most 400 lines (a line feed that ends the value opens no line, and
// a carriage return before a line feed is dropped), and at most kDrawnBytes of text, so a
// pasted multi-megabyte text never has to be laid out. `more`: something was left out.
inline constexpr size_t kDrawnLines = 400;
inline constexpr size_t kDrawnBytes = 32 * 1024;
struct DisplayValue {
  std::string text;
  bool more = false;
};
DisplayValue display_form(std::string_view value);

// ---- Recomputing

// Inputs up to this size (with the pattern) are run within the keystroke; a longer one (a
// pasted multi-megabyte text) runs on the background pool, so the panel never waits for it.
inline constexpr size_t kInlineInputBytes = 256 * 1024;
inline constexpr std::string_view kWorkingLabel = "Working";
inline constexpr std::string_view kWorkingValue = "A long text: the results follow in a moment.";

// The spans of an input field, for the text they were computed on (without colour): where
// the JSON reader stopped, or the regex tester's matches.
struct InputMarks {
  std::string text;
  std::vector<editor::HighlightSpan> spans;
};

// ---- Highlighters

// Accent-coloured, bold and underlined spans over the matches of `pattern`; none for an
// empty pattern or one that does not compile.
std::vector<editor::HighlightSpan> highlight_matches(std::string_view pattern,
                                                     std::string_view text,
                                                     const editor::Theme& theme);
// For text that is not JSON: the line at which the reader stopped, underlined in the
// danger colour (a carriage return ending it included). None for blank text, valid JSON
// or an empty line.
std::vector<editor::HighlightSpan> json_error_line(std::string_view text,
                                                   const editor::Theme& theme);

// ---- The model tools (model_tools.cc)

// The last model request: what was asked, and the answer so far.
struct AiAnswer {
  CodeTool tool = CodeTool::Explain;
  std::string input;  // the whole field text when asked, untrimmed
  std::string answer;
  std::optional<std::string> error;
  bool done = false;
};

// What the accessory reads from a regex answer.
struct RegexCheck {
  std::string pattern;  // cleaned
  std::string note;
  std::vector<std::string> examples;
  std::vector<std::string> unmatched;  // examples the whole pattern does not match
  std::optional<std::string> compile_error;
};

// The model's pattern without surrounding white space, the slashes of a /literal/, a
// leading "^" and a trailing "$". A "/" or "$" that a backslash escapes stays: "\d+\$"
// means a literal dollar sign.
std::string clean_pattern(std::string_view pattern);
// None when the answer is not a JSON object with a string "pattern".
std::optional<RegexCheck> parse_regex_answer(std::string_view text);
// The first example from `next` on that "^(?:pattern)$" does not match; examples.size()
// when there is none.
size_t unmatched_example(std::string_view anchored, const std::vector<std::string>& examples,
                         size_t next);

// The rows of a model tool for `input`, given the last request. `context` serves the
// notice row shown while the answer belongs to another tool or text.
std::vector<OutputRow> answer_rows(const std::optional<AiAnswer>& answer, CodeTool tool,
                                   std::string_view input, const ToolContext& context);

// ---- The accessory

class CodeTools {
 public:
  static constexpr std::string_view kId = "code-tools", kTitle = "Code tools", kIcon = "{}";
  using Field = editor::Editor;
  using Cx = ui::Context<CodeTools>;

  // Built once at launch: the stored tool, its input field and its rows.
  static ui::Entity<CodeTools> create(ui::App& app);

  // The tools to list, in order: ten, or twelve while the model can be offered (the
  // setting and the helper are asked at every call).
  static std::vector<CodeTool> shown_tools(ui::App& app);

  // Makes `tool` current, stores its id, recomputes and focuses its field.
  void select_tool(CodeTool tool, ui::Window& window, Cx& cx);
  // The next (+1) or previous (-1) listed tool, wrapping around.
  void cycle_tool(int step, ui::Window& window, Cx& cx);
  // The tool's input field, made on first use.
  ui::Entity<Field> input_editor(CodeTool tool, Cx& cx);
  // Runs the current tool on its whole input and redraws.
  void recompute(Cx& cx);
  // Copies row `index` when it is a plain row, and says so for 2 seconds.
  void copy_output(size_t index, Cx& cx);

  void on_pattern_changed(const editor::EditorEvent& event, Cx& cx);
  void on_input_changed(const editor::EditorEvent& event, Cx& cx);

  // The actions of the key context "CodeTools" (bound by the view).
  // CopyOutput: a local tool copies its first plain row; a model tool copies its finished
  // answer or asks the model.
  void copy_first_or_ask(Cx& cx);
  // Regenerate: two new UUIDs.
  void regenerate(Cx& cx);
  // TryPattern: a finished regex answer goes into the regex tester.
  void try_pattern(ui::Window& window, Cx& cx);

  // The accessory contract.
  ui::FocusHandle focus_target(ui::App& app) const;
  void on_enter(ui::Window&, Cx& cx) { recompute(cx); }
  void on_leave(Cx&) {}
  ui::Element render(ui::Window& window, Cx& cx);

  CodeTool tool = CodeTool::Json;
  std::vector<std::pair<CodeTool, ui::Entity<Field>>> inputs;
  ui::Entity<Field> pattern_editor;
  // The pattern field's text, shared with the regex tester's highlighter.
  std::shared_ptr<std::string> pattern = std::make_shared<std::string>();
  tavlin_tools::Uuid new_v4{};
  tavlin_tools::Uuid new_v7{};
  std::vector<OutputRow> rows;
  std::vector<ui::FocusHandle> row_focus;  // row i's section; only grows
  std::optional<AiAnswer> answer;
  std::optional<ui::Task<void>> reply_task;
  std::optional<std::string> status;
  std::optional<ui::Task<void>> status_task;
  std::vector<ui::Subscription> subscriptions;
  ui::ScrollHandle results_scroll;
  std::optional<size_t> focused_row;  // the section that had focus at the last drawing
  // The JSON field's error line and the tester's matches, written with the rows and read
  // by the fields' highlighters.
  std::shared_ptr<InputMarks> json_marks = std::make_shared<InputMarks>();
  std::shared_ptr<InputMarks> match_marks = std::make_shared<InputMarks>();
  // A long input's rows while they are computed; a newer recompute drops it.
  std::optional<ui::Task<void>> compute_task;
  std::shared_ptr<std::atomic<uint64_t>> latest_compute =
      std::make_shared<std::atomic<uint64_t>>(0);

 private:
  const ui::Entity<Field>* find_input(CodeTool tool) const;
  ToolContext context(std::string pattern_text) const;
  void show_rows(std::vector<OutputRow> new_rows, Cx& cx);
  void keep_marks(InputMarks marks);
  static ui::Task<void> apply_when_computed(
      ui::App& app, ui::WeakEntity<CodeTools> self,
      ui::Task<std::optional<std::pair<std::vector<OutputRow>, InputMarks>>> work);
  // Model tools: copy the finished answer, or ask.
  void ask_or_copy(Cx& cx);
  static ui::Task<void> receive_replies(ui::App& app, ui::WeakEntity<CodeTools> self,
                                        ui::Receiver<ai::AiReply> replies);
  ui::Element render_tool_list(Cx& cx);
  ui::Element render_section(size_t index, ui::Window& window, Cx& cx);
};

}  // namespace tavlin::accessories::code_tools
