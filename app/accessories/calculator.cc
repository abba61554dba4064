/*
 * Runs the Calculator accessory: it evaluates the sheet, shows a result beside each line, saves
 * the text and copies a result. new_calculator creates the sheet field, subscribes the entity to
 * the field's editor events and to the exchange-rate and theme globals, and then calls recalculate
 * once. Each Changed event recalculates and spawns save_later, whose handle sits in pending_save
 * so on_leave can save at once. recalculate stores the line results that copied_text later reads,
 * and hands result_column's annotations to the sheet field.
 */
#include "app/accessories/calculator.h"

#include <langinfo.h>

#include <chrono>

#include "app/actions/actions.h"
#include "app/hotkeys/hotkey_label.h"
#include "base/utf8.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/queries.h"

namespace tavlin::accessories::calculator {

namespace {

using namespace std::chrono_literals;
using tavlin_calc::ErrorLevel;
using tavlin_calc::value::format_value;

// The first UTF-8 character of `text`, or `fallback` when it is empty.
std::string first_character(const char* text, const char* fallback) {
  // A null or empty C string gives the fallback; otherwise decode_utf8 gives the byte length of
  // the first character, so a multi-byte separator is kept whole rather than cut to one byte.
  if (!text || !*text) return fallback;
  std::string_view view(text);
  return std::string(view.substr(0, tavlin_base::decode_utf8(view, 0).length));
}

// The code point a one-character separator text holds.
char32_t separator(std::string_view text, char32_t fallback) {
  // Only the first code point counts, and an empty text gives the fallback; for example "" gives
  // '.' for the decimal separator.
  return text.empty() ? fallback : tavlin_base::decode_utf8(text, 0).code_point;
}

// True when both columns have the same length and, line by line, the same presence, text and
// colour; a missing text compares equal to an empty one. This lets recalculate skip a redraw when
// nothing visible changed.
bool same_column(const std::vector<std::optional<editor::Annotation>>& a,
                 const std::vector<std::optional<editor::Annotation>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].has_value() != b[i].has_value()) return false;
    if (!a[i]) continue;
    const std::string empty;
    const std::string& ta = a[i]->text ? *a[i]->text : empty;
    const std::string& tb = b[i]->text ? *b[i]->text : empty;
    if (ta != tb || !(a[i]->color == b[i]->color)) return false;
  }
  return true;
}

// Waits 500 ms and then saves through save_text, which drops pending_save, so a later on_leave
// does not save a second time.
ui::Task<void> save_later(ui::App& app, ui::WeakEntity<Calculator> self) {
  auto wait = app.timer(500ms);
  co_await wait;
  self.update(app, [](Calculator& calc, ui::Context<Calculator>& cx) { save_text(calc, cx); });
}

// After 2 s the footer falls back from the "Copied" status to its help text; notify redraws it.
ui::Task<void> clear_status_later(ui::App& app, ui::WeakEntity<Calculator> self) {
  auto wait = app.timer(2s);
  co_await wait;
  self.update(app, [](Calculator& calc, ui::Context<Calculator>& cx) {
    calc.status.reset();
    calc.status_clear.reset();
    cx.notify();
  });
}

}  // namespace

std::pair<std::string, std::string> locale_separators() {
  // nl_langinfo reads the current C locale; when the locale has no thousands separator it gives an
  // empty string, so a space is used.
  return {first_character(nl_langinfo(RADIXCHAR), "."), first_character(nl_langinfo(THOUSEP), " ")};
}

ui::Entity<Calculator> new_calculator(ui::App& app, std::string text,
                                      std::pair<std::string, std::string> separators,
                                      std::string rates_base) {
  auto sheet = new_field(app, kSheetEditor, std::move(text), editor::Highlighter(highlight_sheet));
  auto calc = app.new_entity<Calculator>([&](ui::Context<Calculator>& cx) {
    Calculator c;
    c.decimal_separator = std::move(separators.first);
    c.grouping_separator = std::move(separators.second);
    c.sheet = sheet;
    c.rates_base = std::move(rates_base);
    c.subscriptions.push_back(cx.template subscribe<editor::EditorEvent>(
        sheet, [](Calculator& self, ui::Entity<Field>, const editor::EditorEvent& event,
                  ui::Context<Calculator>& cx) { on_editor_event(self, event, cx); }));
    c.subscriptions.push_back(cx.template observe_global<rates::ExchangeRates>(
        [](Calculator& self, ui::Context<Calculator>& cx) { on_globals_changed(self, cx); }));
    c.subscriptions.push_back(cx.template observe_global<tavlin_core::theme::Theme>(
        [](Calculator& self, ui::Context<Calculator>& cx) { on_globals_changed(self, cx); }));
    return c;
  });
  // The first evaluation runs only once the entity exists, because recalculate needs its context;
  // until then the sheet has no result column.
  calc.update(app, [](Calculator& c, ui::Context<Calculator>& cx) { recalculate(c, cx); });
  return calc;
}

void recalculate(Calculator& calc, ui::Context<Calculator>& cx) {
  ui::App& app = cx.app();
  const char32_t decimal_sep = separator(calc.decimal_separator, '.');
  const char32_t group_sep = separator(calc.grouping_separator, ' ');
  bool fetching = false;
  tavlin_calc::eval::SheetResult result;
  {
    // The rates are read before the refresh below may replace them.
    const rates::ExchangeRates& rates = rates::ExchangeRates::global(app);
    result = tavlin_calc::eval::evaluate_sheet(
        field_text(app, calc.sheet),
        [&rates](std::string_view code) { return rates::nok_rate(rates, code); }, decimal_sep);
    fetching = rates.fetching;
  }
  // Whether a fetch is due depends on what this evaluation found: a rate it lacked, or a foreign
  // rate it asked for.
  rates::refresh_if_due(app, result.missing_rate, result.asked_foreign_rate, calc.rates_base);

  auto column = result_column(result.lines, fetching, tavlin_core::theme::global_theme(app),
                              decimal_sep, group_sep);
  calc.sheet.update(app, [&](Field& field, Field::Cx& field_cx) {
    // When the width is the same and the column is equal, there is nothing to redraw, so the field
    // is left untouched and not notified.
    if (field.annotation_width == kResultWidth && same_column(field.annotations, column)) return;
    field.annotations = std::move(column);
    field.annotation_width = kResultWidth;
    field_cx.notify();
  });
  calc.results = std::move(result.lines);
  cx.notify();
}

void on_editor_event(Calculator& calc, const editor::EditorEvent& event,
                     ui::Context<Calculator>& cx) {
  if (event.kind != editor::EditorEvent::Changed) return;
  recalculate(calc, cx);
  calc.pending_save = cx.spawn(save_later(cx.app(), cx.weak_entity()));
}

void on_globals_changed(Calculator& calc, ui::Context<Calculator>& cx) { recalculate(calc, cx); }

void copy_result(Calculator& calc, ui::Context<Calculator>& cx) {
  const Field& sheet = calc.sheet.read(cx.app());
  auto text =
      copied_text(sheet.text(), sheet.selection().head(), calc.results,
                  separator(calc.decimal_separator, '.'), separator(calc.grouping_separator, ' '));
  if (!text) return;
  cx.app().write_to_clipboard(*text);
  calc.status = tavlin_calc::fill("Copied {}", *text);
  calc.status_clear = cx.spawn(clear_status_later(cx.app(), cx.weak_entity()));
  cx.notify();
}

void save_text(Calculator& calc, ui::Context<Calculator>& cx) {
  // pending_save is dropped first, so on_leave saves only while a delayed save is still
  // outstanding.
  calc.pending_save.reset();
  tavlin_store::put_state(tavlin_core::settings::global_database(cx.app()).connection, "calculator",
                          field_text(cx.app(), calc.sheet));
}

void Calculator::on_leave(ui::Context<Calculator>& cx) {
  if (pending_save) save_text(*this, cx);
}

std::vector<editor::HighlightSpan> highlight_sheet(std::string_view text,
                                                   const editor::Theme& theme) {
  std::vector<editor::HighlightSpan> spans;
  size_t start = 0;
  // Using <= lets a text that ends in a line feed visit its empty last line; after the last line,
  // start passes the size and the loop ends. For "a\n" the lines are "a" at 0 and "" at 2.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    size_t first = line.find_first_not_of(" \t");
    std::optional<size_t> from;
    // A "#" as the first non-blank character mutes the whole line, leading blanks included;
    // otherwise muting starts at the first "//". For "x = 2 // two" the span starts at byte 6.
    if (first != std::string_view::npos && line[first] == '#')
      from = 0;
    else if (size_t slashes = line.find("//"); slashes != std::string_view::npos)
      from = slashes;
    // No span is made for an empty tail, and the line offsets are turned back into positions in
    // the whole text.
    if (from && start + *from < end)
      spans.push_back(editor::HighlightSpan{start + *from, end, theme.muted});
    start = end + 1;
  }
  return spans;
}

std::vector<std::optional<editor::Annotation>> result_column(const std::vector<LineResult>& results,
                                                             bool fetching,
                                                             const editor::Theme& theme,
                                                             char32_t decimal_sep,
                                                             char32_t group_sep) {
  std::vector<std::optional<editor::Annotation>> column;
  column.reserve(results.size());
  auto text = [](std::string s) { return std::make_shared<const std::string>(std::move(s)); };
  for (const LineResult& line : results) {
    switch (line.kind) {
      case LineResult::Kind::Empty:
        column.emplace_back();
        break;
      case LineResult::Kind::Value:
        column.push_back(editor::Annotation{
            text(format_value(line.value, decimal_sep, group_sep, true)), theme.text});
        break;
      case LineResult::Kind::Error:
        // Silent errors leave the line blank. A missing rate reads as fetching only while a fetch
        // runs, so once a fetch ends without the rate, its message shows.
        if (line.error.level == ErrorLevel::Silent)
          column.emplace_back();
        else if (line.error.level == ErrorLevel::MissingRate && fetching)
          column.push_back(editor::Annotation{text("fetching rates\u2026"), theme.muted});
        else
          column.push_back(editor::Annotation{text(line.error.message), theme.danger});
        break;
    }
  }
  return column;
}

std::optional<std::string> copied_text(std::string_view text, size_t cursor,
                                       const std::vector<LineResult>& results, char32_t decimal_sep,
                                       char32_t group_sep) {
  if (results.empty()) return std::nullopt;
  size_t line = 0;
  // The line index is the number of line feeds before the cursor, with the cursor held within the
  // text. It is then clamped to the last result, so a cursor past the evaluated lines uses the
  // last one.
  for (size_t i = 0; i < std::min(cursor, text.size()); ++i) line += text[i] == '\n';
  line = std::min(line, results.size() - 1);
  for (size_t i = line + 1; i-- > 0;) {
    if (results[i].kind != LineResult::Kind::Value) continue;
    const auto& value = results[i].value;
    // Formats without grouping, then cuts a trailing space and the unit's name, so a value
    // formatted as "8.05 mi" would copy as "8.05".
    std::string out = format_value(value, decimal_sep, group_sep, false);
    if (value.unit) {
      std::string ending = " " + std::string(value.unit->name);
      if (out.size() >= ending.size() && out.ends_with(ending))
        out.erase(out.size() - ending.size());
    }
    return out;
  }
  return std::nullopt;
}

std::string footer_text(const std::optional<std::string>& status,
                        const std::optional<std::string>& newest_date) {
  if (status) return *status;
  std::string text = hotkeys::keystroke_label("cmd-enter") + " copies a result";
  if (newest_date) text += tavlin_calc::fill(" \u00b7 rates from Norges Bank, {}", *newest_date);
  return text;
}

ui::Element Calculator::render(ui::Window&, ui::Context<Calculator>& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  // try_global gives null when no exchange rates are set, and the footer then leaves out the date.
  const auto* rates = cx.try_global<rates::ExchangeRates>();
  return ui::div()
      .key_context("Calculator")
      .on_action<tavlin::calculator::CopyResult>(
          cx.handler([](Calculator& self, const tavlin::calculator::CopyResult&, ui::Window&,
                        ui::Context<Calculator>& cx) { copy_result(self, cx); }))
      .flex_col()
      .size_full()
      .p(16)
      .gap(8)
      .child(ui::div().flex_grow(1).min_h(0).flex_row().child(ui::view(sheet)))
      .child(ui::div()
                 .id("calculator-footer")
                 .text_size(11)
                 .text_color(theme.muted)
                 .child(footer_text(status, rates ? rates->newest_date : std::nullopt)));
}

}  // namespace tavlin::accessories::calculator
