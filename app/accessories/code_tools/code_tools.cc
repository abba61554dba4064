/*
 * Runs the current code tool on its input field, turns the result into copyable rows, and keeps
 * the tool list, the input fields and the row focus that the panel draws. Each change to an input
 * or to the regex pattern goes through recompute. For short text it runs a local tool within the
 * keystroke; for long text it hands the work to the background pool, guarded by a generation
 * counter; the two model tools go to answer_rows instead. Rows reach the panel through show_rows,
 * and the JSON and regex fields' marks are written beside them in shared InputMarks that the
 * fields' highlighters read at every frame. The chosen tool is the one value saved to the state
 * store.
 */
#include "app/accessories/code_tools/code_tools.h"

#include <algorithm>
#include <chrono>

#include "app/accessories/code_tools/engine_results.h"
#include "app/accessories/fields.h"
#include "app/hotkeys/hotkey_label.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/queries.h"
#include "tools/json_tool.h"
#include "tools/regex_tool.h"
#include "tools/text.h"
#include "tools/uuid_hash.h"
#include "ui/window.h"

namespace tavlin::accessories::code_tools {

namespace {

// tool_info indexes this array by the enum's numeric value, so entry i has to be the tool whose
// value is i. The ids are what select_tool saves and restored_tool looks up, so renaming one loses
// a stored choice.
constexpr std::array<ToolInfo, 12> kTools = {{
    {CodeTool::Base64, "base64", "Base64", "Text to encode, or Base64 to decode"},
    {CodeTool::Url, "url", "URL encoding", "Text to encode, a URL or %-encoded text to decode"},
    {CodeTool::HtmlEntities, "html", "HTML entities", "Text to escape, or &entities; to decode"},
    {CodeTool::Json, "json", "JSON", "JSON to format or minify"},
    {CodeTool::Jwt, "jwt", "JWT", "A JSON Web Token (eyJ\u2026)"},
    {CodeTool::Hash, "hash", "Hash", "Text to hash"},
    {CodeTool::Uuid, "uuid", "UUID", "A UUID to inspect (new ones below)"},
    {CodeTool::Timestamp, "timestamp", "Timestamp",
     "Unix time (s or ms) or a date: 2026-09-24 14:00"},
    {CodeTool::Regex, "regex", "Regex", "Text to match against"},
    {CodeTool::Unicode, "unicode", "Unicode",
     "Characters, a name (arrow), or a code point (U+2192)"},
    {CodeTool::Explain, "explain", "Explain",
     "A regex, a cron line, an error message, a command or some code"},
    {CodeTool::WriteRegex, "regex-from-words", "Write a regex",
     "What to match, in words: an ISO date, a hex color, an e-mail address"},
}};

constexpr std::string_view kPatternPlaceholder = kPatternField.placeholder;
// How long the "Copied …" status stays after copy_output.
constexpr std::chrono::seconds kStatusTime{2};

// The fields' highlighters run at every frame; their spans are made with the rows.
editor::Highlighter marks_highlighter(std::shared_ptr<const InputMarks> marks, bool matches) {
  // The closure shares ownership of the marks, so whatever keep_marks writes after the field was
  // built still reaches it.
  return [marks = std::move(marks), matches](std::string_view text, const editor::Theme& theme) {
    // Marks computed for another text are stale, because the field changed since the rows were
    // made, and would sit on the wrong bytes; none are drawn until matching marks arrive.
    if (marks->text != text) return std::vector<editor::HighlightSpan>{};
    auto spans = marks->spans;
    // Spans are kept without colour and take the current theme's accent for regex matches, or
    // danger for a JSON error, at drawing time.
    for (auto& span : spans) span.color = matches ? theme.accent : theme.danger;
    return spans;
  };
}

using Computed = std::pair<std::vector<OutputRow>, InputMarks>;

// A local tool's rows, and for JSON that the reader refused, where it stopped.
Computed compute(CodeTool tool, std::string input, const ToolContext& context) {
  Computed out;
  out.first = tavlin_tools::run_tool(tool, input, context);
  // A refused JSON text comes back as a single Problem row, and only then is the error line looked
  // for. The default theme is enough because the highlighter recolours the spans.
  if (tool == CodeTool::Json && out.first.size() == 1 && out.first[0].style == RowStyle::Problem)
    out.second.spans = json_error_line(input, editor::Theme{});
  // Regex matches are marked whatever the rows are; an empty or uncompilable pattern gives no
  // spans.
  if (tool == CodeTool::Regex) out.second.spans = highlight_matches(context.pattern, input, {});
  // The text is moved in last, after both span computations have read it, so the highlighter can
  // tell which text the spans belong to.
  out.second.text = std::move(input);
  return out;
}

}  // namespace

const ToolInfo& tool_info(CodeTool tool) {
  // A value past the table's end is clamped to the last entry instead of being read out of bounds.
  return kTools[std::min<size_t>(static_cast<size_t>(tool), kTools.size() - 1)];
}

CodeTool restored_tool(const std::optional<std::string>& stored) {
  if (stored)
    for (const auto& info : kTools)
      if (info.id == *stored) return info.kind;
  // An unknown id, or nothing stored, falls back to JSON.
  return CodeTool::Json;
}

std::string help_line(CodeTool tool) {
  using hotkeys::keystroke_label;
  const std::string ask_or_copy = keystroke_label("cmd-enter");
  const std::string first = ask_or_copy + " copies the first result";
  // Tab indents in the inputs: Ctrl+Down is the key that reaches the rows from one. The line
  // is too long for one row of the footer beside the first: it has a row of its own.
  const std::string one = "click or " + keystroke_label("cmd-down") + " and " +
                          keystroke_label("enter") + " copies one";
  // The model tools copy only once an answer exists, so their line describes asking. The "\n" in
  // the others starts the second footer row.
  switch (tool) {
    case CodeTool::Explain:
      return ask_or_copy + " asks the local model, then copies the answer";
    case CodeTool::WriteRegex:
      return ask_or_copy + " asks the model, then copies \u00b7 " + keystroke_label("cmd-t") +
             " tries the pattern";
    case CodeTool::Uuid:
      return first + " \u00b7 " + keystroke_label("cmd-r") + " new UUIDs\n" + one;
    default:
      return first + "\n" + one;
  }
}

DisplayValue display_form(std::string_view value) {
  DisplayValue out;
  size_t pos = 0, lines = 0;
  // Walks the value line by line until the line cap or the byte cap is hit. Example: "a\r\nb\n"
  // gives lines "a" and "b", drawn as "a\nb" with more false; the final feed moves pos to the end,
  // so it opens no third line.
  while (pos < value.size()) {
    if (lines == kDrawnLines) {
      out.more = true;
      break;
    }
    size_t end = value.find('\n', pos);
    bool last = end == std::string_view::npos;
    if (last) end = value.size();
    std::string_view line = value.substr(pos, end - pos);
    // A carriage return is dropped only before a line feed; one that ends the last line is kept.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lines > 0) out.text += '\n';
    // The bytes still free under kDrawnBytes, counting the separator just added; zero once the cap
    // is reached.
    size_t room = kDrawnBytes > out.text.size() ? kDrawnBytes - out.text.size() : 0;
    if (line.size() > room) {
      // Only the part of the line that fits is kept, and the walk ends with more set.
      out.text += tavlin_base::utf8_prefix(line, room);
      out.more = true;
      break;
    }
    out.text += line;
    ++lines;
    // Moves past the feed, or to the end when this was the last line.
    pos = last ? value.size() : end + 1;
  }
  return out;
}

std::vector<editor::HighlightSpan> highlight_matches(std::string_view pattern,
                                                     std::string_view text,
                                                     const editor::Theme& theme) {
  std::vector<editor::HighlightSpan> spans;
  // An empty pattern gives no spans without calling the regex engine.
  if (pattern.empty()) return spans;
  auto result = tavlin_tools::regex_tool::match_ranges(pattern, text);
  const auto* ranges = detail::value_of(result);
  // A pattern that fails to compile comes back on the error side, and so gives no spans.
  if (!ranges) return spans;
  spans.reserve(ranges->size());
  for (const auto& range : *ranges) {
    editor::HighlightSpan span;
    span.start = range.start;
    span.end = range.end;
    span.color = theme.accent;
    span.bold = true;
    span.underline = true;
    spans.push_back(span);
  }
  return spans;
}

std::vector<editor::HighlightSpan> json_error_line(std::string_view text,
                                                   const editor::Theme& theme) {
  // Blank text is not reported as broken JSON.
  if (tavlin_tools::trim_white_space(text).empty()) return {};
  auto result = tavlin_tools::read_json(text);
  const auto* problem = detail::error_of(result);
  if (!problem) return {};
  size_t start = 0;
  for (size_t line = 1; line < problem->line; ++line) {
    size_t feed = text.find('\n', start);
    // A reported line past the text's last feed gives no span.
    if (feed == std::string_view::npos) return {};
    start = feed + 1;
  }
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  // An empty line has nothing to underline.
  if (end == start) return {};
  editor::HighlightSpan span;
  span.start = start;
  span.end = end;
  span.color = theme.danger;
  span.underline = true;
  return {span};
}

// ---- The accessory

ui::Entity<CodeTools> CodeTools::create(ui::App& app) {
  // The stored tool is read before the entity is built, so the first rows are already for it.
  const auto& db = tavlin_core::settings::global_database(app).connection;
  CodeTool restored = restored_tool(tavlin_store::get_state(db, "code_tools_tool"));
  return app.new_entity<CodeTools>([&](Cx& cx) {
    CodeTools tools;
    tools.tool = restored;
    // The pattern field is made for every tool, not only Regex, so one entity keeps the pattern
    // while other tools are in use.
    Field pattern = Field::one_line(13, std::string(kPatternPlaceholder));
    pattern.font_family = ui::kMonospaceFamily;
    pattern.soft_wrap = false;
    pattern.escape_emits = false;
    pattern.focus_handle.tab_stop(true).tab_index(kPatternTabIndex);
    tools.pattern_editor = app.new_entity(std::move(pattern));
    // The handler reaches the accessory through its self argument rather than capturing the local
    // `tools`, which is returned by value.
    tools.subscriptions.push_back(cx.subscribe<editor::EditorEvent>(
        tools.pattern_editor, [](CodeTools& self, ui::Entity<Field>, const editor::EditorEvent& e,
                                 Cx& cx) { self.on_pattern_changed(e, cx); }));
    // Both UUIDs are made once here and reused by every recompute until regenerate replaces them,
    // so the Uuid rows stay the same while typing.
    tools.new_v4 = tavlin_tools::new_uuid_v4();
    tools.new_v7 = tavlin_tools::new_uuid_v7(tavlin_tools::now_from_system().instant);
    // The current tool's field has to exist before recompute reads its text.
    tools.input_editor(tools.tool, cx);
    tools.recompute(cx);
    return tools;
  });
}

std::vector<CodeTool> CodeTools::shown_tools(ui::App& app) {
  bool model = false;
  // The helper is looked for only while the setting is on. A registered Ai global's find_helper is
  // used when it has one; otherwise helper_path decides.
  if (tavlin_core::settings::global_settings(app).apple_intelligence) {
    const auto* ai = app.try_global<ai::Ai>();
    model = ai && ai->find_helper ? ai->find_helper().has_value() : ai::helper_path().has_value();
  }
  std::vector<CodeTool> shown;
  // kShownOrder holds ten local tools, so the list is never empty, which the modulo in cycle_tool
  // relies on.
  for (CodeTool tool : kShownOrder)
    if (model || !is_model_tool(tool)) shown.push_back(tool);
  return shown;
}

const ui::Entity<CodeTools::Field>* CodeTools::find_input(CodeTool kind) const {
  for (const auto& [k, field] : inputs)
    if (k == kind) return &field;
  return nullptr;
}

ui::Entity<CodeTools::Field> CodeTools::input_editor(CodeTool kind, Cx& cx) {
  // Each tool's field is made once and kept in `inputs`, so its text survives switching tools.
  if (const auto* existing = find_input(kind)) return *existing;
  Field field = Field::multi_line(13, std::string(tool_info(kind).placeholder));
  field.font_family = ui::kMonospaceFamily;
  field.soft_wrap = true;
  field.escape_emits = false;
  field.focus_handle.tab_stop(true).tab_index(kInputTabIndex);
  // Only the JSON and regex fields get highlighters, each sharing the marks that keep_marks
  // writes.
  if (kind == CodeTool::Json) field.highlighter = marks_highlighter(json_marks, false);
  if (kind == CodeTool::Regex) field.highlighter = marks_highlighter(match_marks, true);
  auto entity = cx.app().new_entity(std::move(field));
  subscriptions.push_back(cx.subscribe<editor::EditorEvent>(
      entity, [](CodeTools& self, ui::Entity<Field>, const editor::EditorEvent& e, Cx& cx) {
        self.on_input_changed(e, cx);
      }));
  inputs.emplace_back(kind, entity);
  return entity;
}

ToolContext CodeTools::context(std::string pattern_text) const {
  ToolContext context;
  context.pattern = std::move(pattern_text);
  // The clock is read at each call, so the Timestamp rows follow the current time on every
  // recompute.
  context.now = tavlin_tools::now_from_system();
  context.new_v4 = new_v4;
  context.new_v7 = new_v7;
  return context;
}

void CodeTools::recompute(Cx& cx) {
  // Calling input_editor here also makes the field if the tool has none yet.
  auto field = input_editor(tool, cx);
  const std::string& input = field.read(cx.app()).text();
  // The task waiting on an earlier background run is dropped. Bumping the shared counter tells
  // that run, if it has not started, to skip its work.
  compute_task.reset();
  uint64_t generation = ++*latest_compute;
  if (is_model_tool(tool)) {
    // Model tools do not run the engine here; answer_rows decides from the last answer and the
    // exact field text, with an empty pattern.
    show_rows(answer_rows(answer, tool, input, context({})), cx);
    return;
  }
  // Example: a 100 KiB input with a 1 KiB pattern runs inline, while a 300 KiB paste goes to the
  // background pool.
  if (input.size() + pattern->size() <= kInlineInputBytes) {
    auto [new_rows, mark] = compute(tool, input, context(*pattern));
    keep_marks(std::move(mark));
    show_rows(std::move(new_rows), cx);
    return;
  }
  // Until the rows come, none of the old ones may be copied for the new text.
  show_rows({{std::string(kWorkingLabel), std::string(kWorkingValue), RowStyle::Note}}, cx);
  // The kind, the text and the context are copied into the closure, so later edits cannot reach
  // the run; only the counter is shared, so the run can see newer recomputes.
  auto work = cx.app().spawn_background([kind = tool, text = input, ctx = context(*pattern),
                                         latest = latest_compute,
                                         generation]() mutable -> std::optional<Computed> {
    if (latest->load() != generation) return std::nullopt;  // a newer text is waiting
    return compute(kind, std::move(text), ctx);
  });
  compute_task = cx.spawn(apply_when_computed(cx.app(), cx.weak_entity(), std::move(work)));
}

ui::Task<void> CodeTools::apply_when_computed(ui::App& app, ui::WeakEntity<CodeTools> self,
                                              ui::Task<std::optional<Computed>> work) {
  // An empty result means a newer recompute made this run stale, and nothing is applied.
  std::optional<Computed> computed = co_await work;
  if (!computed) co_return;
  self.update(app, [&](CodeTools& tools, Cx& cx) {
    // The marks are written before the rows, so the redraw that show_rows asks for sees both
    // together.
    tools.keep_marks(std::move(computed->second));
    tools.show_rows(std::move(computed->first), cx);
  });
}

void CodeTools::keep_marks(InputMarks marks) {
  // Marks go to the store of the current tool, if it owns one; for any other tool they are
  // dropped.
  if (tool == CodeTool::Json) *json_marks = std::move(marks);
  if (tool == CodeTool::Regex) *match_marks = std::move(marks);
}

void CodeTools::show_rows(std::vector<OutputRow> new_rows, Cx& cx) {
  rows = std::move(new_rows);
  // Focus handles are added for new rows but never removed. Row i therefore keeps the same handle,
  // with tab index kFirstRowTabIndex + i, across recomputes.
  while (row_focus.size() < rows.size())
    row_focus.push_back(ui::FocusHandle().tab_stop(true).tab_index(
        static_cast<int>(row_focus.size()) + kFirstRowTabIndex));
  cx.notify();
}

void CodeTools::select_tool(CodeTool kind, ui::Window& window, Cx& cx) {
  tool = kind;
  // The choice is saved first, and it is what create restores at the next launch.
  tavlin_store::put_state(tavlin_core::settings::global_database(cx.app()).connection,
                          "code_tools_tool", tool_info(kind).id);
  auto field = input_editor(kind, cx);
  recompute(cx);
  // The regex tester opens on its pattern field while that is empty; every other case focuses the
  // tool's input.
  if (kind == CodeTool::Regex && pattern_editor.read(cx.app()).text().empty()) {
    pattern_editor.read(cx.app()).focus_handle.focus(window);
  } else {
    field.read(cx.app()).focus_handle.focus(window);
  }
}

void CodeTools::cycle_tool(int step, ui::Window& window, Cx& cx) {
  auto shown = shown_tools(cx.app());
  auto found = std::find(shown.begin(), shown.end(), tool);
  // A current tool that is not listed, such as a model tool once the helper is gone, counts as
  // position 0.
  long position = found == shown.end() ? 0 : found - shown.begin();
  long size = static_cast<long>(shown.size());
  // The double modulo keeps the index non-negative: from position 0 with step -1 and ten tools,
  // ((0 - 1) % 10 + 10) % 10 is 9, the last tool.
  long next = ((position + step) % size + size) % size;
  select_tool(shown[static_cast<size_t>(next)], window, cx);
}

void CodeTools::copy_output(size_t index, Cx& cx) {
  // Only Plain rows copy; Note and Problem rows, the Working row among them, are ignored, as is an
  // index past the rows.
  if (index >= rows.size() || rows[index].style != RowStyle::Plain) return;
  cx.app().write_to_clipboard(rows[index].value);
  status = "Copied " + rows[index].label;
  // Each copy stores a new timer task in status_task. When its two seconds pass, the status is
  // cleared and the panel redrawn.
  status_task = cx.spawn([](ui::App& app, ui::WeakEntity<CodeTools> self) -> ui::Task<void> {
    auto wait = app.timer(kStatusTime);
    co_await wait;
    self.update(app, [](CodeTools& tools, Cx& cx) {
      tools.status.reset();
      cx.notify();
    });
  }(cx.app(), cx.weak_entity()));
  cx.notify();
}

void CodeTools::on_pattern_changed(const editor::EditorEvent& event, Cx& cx) {
  if (event.kind == editor::EditorEvent::Submit || event.kind == editor::EditorEvent::MoveDown) {
    // On to the text the pattern is tried on, as from a search field to what it searches.
    const ui::FocusHandle& from = pattern_editor.read(cx.app()).focus_handle;
    const ui::FocusHandle to = input_editor(CodeTool::Regex, cx).read(cx.app()).focus_handle;
    // Focus moves only in the window where the pattern field has it.
    for (const auto& window : cx.app().windows())
      if (from.is_focused(*window)) to.focus(*window);
    return;
  }
  if (event.kind != editor::EditorEvent::Changed) return;
  *pattern = pattern_editor.read(cx.app()).text();
  recompute(cx);
}

void CodeTools::on_input_changed(const editor::EditorEvent& event, Cx& cx) {
  if (event.kind != editor::EditorEvent::Changed) return;
  recompute(cx);
}

ui::FocusHandle CodeTools::focus_target(ui::App& app) const {
  const auto& pattern_field = pattern_editor.read(app);
  // The same choice as select_tool makes when it focuses a field.
  if (tool == CodeTool::Regex && pattern_field.text().empty()) return pattern_field.focus_handle;
  if (const auto* input = find_input(tool)) return input->read(app).focus_handle;
  // Falls back to the pattern field when the tool's input has not been made.
  return pattern_field.focus_handle;
}

void CodeTools::copy_first_or_ask(Cx& cx) {
  if (is_model_tool(tool)) {
    ask_or_copy(cx);
    return;
  }
  // When no row is plain, nothing is copied.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].style == RowStyle::Plain) {
      copy_output(i, cx);
      return;
    }
  }
}

void CodeTools::regenerate(Cx& cx) {
  new_v4 = tavlin_tools::new_uuid_v4();
  new_v7 = tavlin_tools::new_uuid_v7(tavlin_tools::now_from_system().instant);
  // Recomputes so the Uuid tool shows the new pair at once.
  recompute(cx);
}

}  // namespace tavlin::accessories::code_tools
