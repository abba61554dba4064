// The Calculator accessory: one sheet of calculator lines, evaluated whole on every edit,
// each line's result in a column at its right, a footer line and one command.
//
//   auto calc = calculator::new_calculator(app, saved.value_or(std::string(kSampleSheet)));
//
// Every change of the sheet evaluates it again (a missing foreign rate may start a rate
// fetch), rebuilds the result column and saves the text to the state key "calculator"
// 500 ms after the last change, or at once when the accessory is left. A change of the
// exchange rates or of the theme evaluates it again too. Ctrl+Enter copies the result of the
// cursor's line, or of the nearest line above it that has one, without grouping and
// without a unit name, and says "Copied {}" in the footer for 2 seconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/accessories/fields.h"
#include "app/editor/highlight.h"
#include "app/rates/exchange_rates.h"
#include "calc/eval.h"
#include "ui/app.h"
#include "ui/element.h"
#include "ui/task.h"

namespace tavlin::accessories::calculator {

// Seven lines, each ended by a line feed.
inline constexpr std::string_view kSampleSheet =
    "# Try it\nprice = 1200\nprice * 25%\n+ 25%\n5 km to mi\n100 EUR to NOK\n0xFF to bin\n";

// The width kept free for the result column.
inline constexpr float kResultWidth = 190;

using tavlin_calc::eval::LineResult;

struct Calculator {
  static constexpr std::string_view kId = "calculator", kTitle = "Calculator", kIcon = "\u2211";
  std::string decimal_separator;   // one character
  std::string grouping_separator;  // one character
  ui::Entity<Field> sheet;
  std::optional<std::string> status;
  std::optional<ui::Task<void>> pending_save;  // the save 500 ms after the last edit
  std::vector<LineResult> results;             // of the last evaluation, one per line
  std::optional<ui::Task<void>> status_clear;  // clears "Copied {}" after 2 s
  // Where a rate refresh fetches from; tests point it at a local server.
  std::string rates_base = std::string(rates::kNorgesBankBase);
  std::vector<ui::Subscription> subscriptions;  // the sheet's events, the rates, the theme

  ui::FocusHandle focus_target(ui::App& app) const { return field_focus(app, sheet); }
  void on_enter(ui::Window&, ui::Context<Calculator>&) {}
  // Saves at once when a delayed save is still pending.
  void on_leave(ui::Context<Calculator>& cx);
  ui::Element render(ui::Window& window, ui::Context<Calculator>& cx);
};

// The view with its sheet editor holding `text`, subscribed to the sheet, the rates and the
// theme, and evaluated once. The app-wide database, settings, rates and theme must be set.
ui::Entity<Calculator> new_calculator(ui::App& app, std::string text,
                                      std::pair<std::string, std::string> separators,
                                      std::string rates_base = std::string(rates::kNorgesBankBase));

// Evaluates the whole sheet, asks for a rate refresh when one is due, and rebuilds the result
// column; the editor is redrawn only when the column changed. Never fails: each line's error
// becomes its own text.
void recalculate(Calculator& calc, ui::Context<Calculator>& cx);
// Changed: recalculate and restart the 500 ms save. Other events are not the sheet's business.
void on_editor_event(Calculator& calc, const editor::EditorEvent& event,
                     ui::Context<Calculator>& cx);
// The rates or the theme changed.
void on_globals_changed(Calculator& calc, ui::Context<Calculator>& cx);
// The action calculator::CopyResult.
void copy_result(Calculator& calc, ui::Context<Calculator>& cx);
// Writes the sheet (also an empty one) to the state key "calculator" and drops a pending save.
void save_text(Calculator& calc, ui::Context<Calculator>& cx);

// Comment lines ("#" first) whole, and the tail of a line from its first "//", muted.
std::vector<editor::HighlightSpan> highlight_sheet(std::string_view text,
                                                   const editor::Theme& theme);

// One annotation per line: a value formatted with both separators and grouping, in the text
// colour; a shown error in the danger colour; a missing rate as "fetching rates…" (muted)
// while a fetch runs, else its message in the danger colour; nothing for the rest.
std::vector<std::optional<editor::Annotation>> result_column(const std::vector<LineResult>& results,
                                                             bool fetching,
                                                             const editor::Theme& theme,
                                                             char32_t decimal_sep,
                                                             char32_t group_sep);

// What Ctrl+Enter copies with the cursor at byte `cursor` of `text`: the first value at or above
// the cursor's line (or the last result's line), without grouping and without a trailing
// unit name. Nothing when no line there has a value.
std::optional<std::string> copied_text(std::string_view text, size_t cursor,
                                       const std::vector<LineResult>& results, char32_t decimal_sep,
                                       char32_t group_sep);

// The footer: the status when set, else the help and the date of the rates.
std::string footer_text(const std::optional<std::string>& status,
                        const std::optional<std::string>& newest_date);

// The first character of the C library's decimal and grouping separators, "." and " "
// when the locale gives none.
std::pair<std::string, std::string> locale_separators();

}  // namespace tavlin::accessories::calculator
