// How the code tools are drawn: the tool list at the left; at the right the pattern field
// (regex tester only), the input field, one section per result row and the footer.
#include <string>

#include "app/accessories/code_tools/code_tools.h"
#include "app/actions/actions.h"
#include "core/theme/theme.h"
#include "ui/window.h"

namespace tavlin::accessories::code_tools {

// Builds the fixed-width left column from shown_tools: one entry per tool, with the current one
// filled with the selection color and the others highlighted only on hover. Each entry's element
// id is the tool's `info.id`, which lets a click by id find it.
ui::Element CodeTools::render_tool_list(Cx& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  auto list =
      ui::div().flex_col().flex_none().w(140).h_full().border_r(1).border_color(theme.border);
  list.pt(8).gap(1);
  for (CodeTool kind : shown_tools(cx.app())) {
    const ToolInfo& info = tool_info(kind);
    auto entry =
        ui::div().id(std::string(info.id)).text_size(13).py(5).px(10).ml(6).mr(6).rounded(6);
    if (kind == tool) {
      entry.bg(theme.selection);
    } else {
      entry.hover({.background = theme.surface});
    }
    // `kind` is captured by value because the loop variable is gone by the time a click arrives.
    // The window is passed on so that select_tool can act on it.
    entry.on_click(cx.handler([kind](CodeTools& self, const ui::ClickEvent&, ui::Window& window,
                                     Cx& cx) { self.select_tool(kind, window, cx); }));
    entry.child(std::string(info.title));
    list.child(std::move(entry));
  }
  return list;
}

// rows and row_focus are indexed alike, so row_focus must hold at least rows.size() handles. The
// border turns second_accent while this section's own handle holds the focus, which shows where
// the keys have moved.
ui::Element CodeTools::render_section(size_t index, ui::Window& window, Cx& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  const OutputRow& row = rows[index];
  const ui::FocusHandle& focus = row_focus[index];
  auto section = ui::div()
                     .id("section" + std::to_string(index))
                     .flex_col()
                     .flex_none()
                     .border(1)
                     .rounded(8)
                     .py(8)
                     .px(10)
                     .gap(3);
  section.border_color(focus.is_focused(window) ? theme.second_accent : theme.border);
  section.track_focus(focus);
  section.child(ui::div()
                    .text_size(11)
                    .font_weight(500)
                    .text_color(row.style == RowStyle::Problem ? theme.danger : theme.muted)
                    .child(row.label));
  // When display_form shortens the value it sets `more`, and a hint then says a click copies it
  // all.
  DisplayValue shown = display_form(row.value);
  if (!shown.text.empty()) {
    // Plain rows get the text color, Note rows are muted, and any other style, such as Problem,
    // gets the danger color.
    auto color = row.style == RowStyle::Plain  ? theme.text
                 : row.style == RowStyle::Note ? theme.muted
                                               : theme.danger;
    section.child(ui::div()
                      .font_family(ui::kMonospaceFamily)
                      .text_size(12)
                      .text_color(color)
                      .child(std::move(shown.text)));
  }
  if (shown.more)
    section.child(
        ui::div().text_size(11).text_color(theme.muted).child("\u2026 more; click to copy all"));
  // Only Plain rows can be clicked to copy, and only they highlight on hover.
  if (row.style == RowStyle::Plain) {
    section.hover({.background = theme.surface});
    section.on_click(cx.handler([index](CodeTools& self, const ui::ClickEvent&, ui::Window&,
                                        Cx& cx) { self.copy_output(index, cx); }));
  }
  return section;
}

ui::Element CodeTools::render(ui::Window& window, Cx& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  // Fetches the current tool's input editor; the pattern field is added above it only for the
  // regex tool.
  auto input = input_editor(tool, cx);

  // A section the keys moved to is scrolled into view once.
  std::optional<size_t> focused;
  // The first focused section wins, and the loop stops there.
  for (size_t i = 0; i < rows.size() && !focused; ++i)
    if (row_focus[i].is_focused(window)) focused = i;
  // Scrolling only when the focused section differs from the last render lets the user scroll away
  // without being pulled back on each redraw.
  if (focused && focused != focused_row) results_scroll.scroll_to_item(*focused);
  // Storing nullopt when no section is focused means that coming back to the same section later
  // scrolls it into view again.
  focused_row = focused;

  auto right = ui::div().flex_col().flex_1().min_w(0).h_full();
  if (tool == CodeTool::Regex)
    right.child(ui::div()
                    .flex_none()
                    .h(28)
                    .mt(12)
                    .ml(16)
                    .mr(16)
                    .py(4)
                    .px(8)
                    .rounded(6)
                    .bg(theme.surface)
                    .child(ui::view(pattern_editor)));
  right.child(ui::div()
                  .flex_none()
                  .flex_col()
                  .h(130)
                  .pt(12)
                  .px(16)
                  .border_b(1)
                  .border_color(theme.border)
                  .child(ui::view(input)));

  // flex_1 with min_h(0) lets the results take only the space left over and scroll inside it.
  // track_scroll ties them to results_scroll, which the focus step above drives.
  auto results = ui::div()
                     .id("results")
                     .flex_col()
                     .flex_1()
                     .min_h(0)
                     .overflow_y_scroll()
                     .track_scroll(results_scroll)
                     .p(12)
                     .gap(8);
  for (size_t i = 0; i < rows.size(); ++i) results.child(render_section(i, window, cx));
  right.child(std::move(results));

  // The status replaces the help line while one is set.
  right.child(ui::div()
                  .flex_none()
                  .text_size(11)
                  .text_color(theme.muted)
                  .py(6)
                  .px(16)
                  .border_t(1)
                  .border_color(theme.border)
                  .child(status ? *status : help_line(tool)));

  // The five actions act only inside the "CodeTools" key context. They go to cycle_tool (-1 or
  // +1), copy_first_or_ask, regenerate and try_pattern.
  return ui::div()
      .key_context("CodeTools")
      .flex_row()
      .size_full()
      .on_action<tavlin::code_tools::PreviousTool>(cx.handler(
          [](CodeTools& self, const auto&, ui::Window& w, Cx& cx) { self.cycle_tool(-1, w, cx); }))
      .on_action<tavlin::code_tools::NextTool>(cx.handler(
          [](CodeTools& self, const auto&, ui::Window& w, Cx& cx) { self.cycle_tool(+1, w, cx); }))
      .on_action<tavlin::code_tools::CopyOutput>(cx.handler(
          [](CodeTools& self, const auto&, ui::Window&, Cx& cx) { self.copy_first_or_ask(cx); }))
      .on_action<tavlin::code_tools::Regenerate>(cx.handler(
          [](CodeTools& self, const auto&, ui::Window&, Cx& cx) { self.regenerate(cx); }))
      .on_action<tavlin::code_tools::TryPattern>(cx.handler(
          [](CodeTools& self, const auto&, ui::Window& w, Cx& cx) { self.try_pattern(w, cx); }))
      .child(render_tool_list(cx))
      .child(std::move(right));
}

}  // namespace tavlin::accessories::code_tools
