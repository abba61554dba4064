/*
 * Draws the editor entity and wires its input. render builds a focus-tracking div that maps each
 * keymap action to an Editor method, adds mouse listeners, and places an EditorElement as its
 * child. Each frame, prepaint lays the text out from styled runs (highlight spans plus the
 * composition underline) and settles the scroll offset. It then precomputes the selection
 * rectangles, annotations, placeholder and caret into state_, and stores the layout back on the
 * editor. paint draws from state_ and that stored layout, clipped to the bounds. While the editor
 * has focus, paint also registers an EditorInput so that the window's input-method calls reach the
 * editor through a weak handle.
 */
#include "app/editor/element.h"

#include <algorithm>
#include <cstring>

#include "app/actions/actions.h"
#include "ui/window.h"

namespace tavlin::editor {

namespace {

// A floor on the wrap width, so a very narrow field, or one mostly taken by annotations, still
// wraps at a usable width.
constexpr float kMinWrapWidth = 40.0f;
// The extra width a selection gets at the end of a row whose line feed it covers, so that a
// selected line end shows.
constexpr float kNewlineSelectionWidth = 6.0f;
constexpr float kCursorWidth = 2.0f;

// The editor's side of the window's input-method calls.
class EditorInput : public ui::InputHandler {
 public:
  // Holds the editor weakly. Each query upgrades the handle and, once the editor is gone, answers
  // with an empty selection, no range, empty text, no bounds or 0.
  EditorInput(ui::App& app, ui::WeakEntity<Editor> editor)
      : app_(app), editor_(std::move(editor)) {}

  ui::Utf16Selection selected_range() override {
    auto e = editor_.upgrade();
    return e ? e->read(app_).ime_selected_range() : ui::Utf16Selection{};
  }
  std::optional<ui::Utf16Range> marked_range() override {
    auto e = editor_.upgrade();
    return e ? e->read(app_).ime_marked_range() : std::nullopt;
  }
  // adjusted is filled by ime_text_for_range; when the editor is gone it is left as the caller
  // passed it.
  std::string text_for_range(ui::Utf16Range range, ui::Utf16Range& adjusted) override {
    auto e = editor_.upgrade();
    if (!e) return {};
    return e->read(app_).ime_text_for_range(range, adjusted);
  }
  // Edits run inside update, so the editor gets a context to emit and notify with.
  void replace_text(std::optional<ui::Utf16Range> range, std::string_view text) override {
    editor_.update(app_, [&](Editor& e, Editor::Cx& cx) { e.ime_replace_text(range, text, cx); });
  }
  void replace_and_mark(std::optional<ui::Utf16Range> range, std::string_view text,
                        std::optional<ui::Utf16Range> selected) override {
    editor_.update(app_, [&](Editor& e, Editor::Cx& cx) {
      e.ime_replace_and_mark(range, text, selected, cx);
    });
  }
  void unmark() override {
    editor_.update(app_, [&](Editor& e, Editor::Cx&) { e.ime_unmark(); });
  }
  std::optional<ui::Bounds> bounds_for_range(ui::Utf16Range range, ui::Bounds element) override {
    auto e = editor_.upgrade();
    return e ? e->read(app_).ime_bounds_for_range(range, element) : std::nullopt;
  }
  size_t index_for_point(ui::Point point) override {
    auto e = editor_.upgrade();
    return e ? e->read(app_).ime_index_for_point(point) : 0;
  }

 private:
  ui::App& app_;
  ui::WeakEntity<Editor> editor_;
};

// Registers an action handler that calls f. When f returns bool, false propagates the action
// outward, so a keystroke the editor declines can reach an owner's binding.
template <class A, class F>
void on(ui::Div& d, Editor::Cx& cx, F f) {
  d.on_action<A>(cx.handler([f](Editor& e, const A&, ui::Window& w, Editor::Cx& cx) {
    if constexpr (std::is_same_v<decltype(f(e, w, cx)), bool>) {
      if (!f(e, w, cx)) w.propagate();
    } else {
      f(e, w, cx);
    }
  }));
}

ui::Quad filled(ui::Bounds b, ui::Hsla color) {
  ui::Quad q;
  q.bounds = b;
  q.background = color;
  return q;
}

// Splits runs at `at` (a byte offset into the text they cover).
void split_at(std::vector<ui::TextRun>& runs, size_t at) {
  // Walks the cumulative run starts. Only a cut strictly inside a run splits it, so an offset at a
  // run edge or past the end changes nothing. For example, runs of 4 and 6 with at=7 become 4, 3,
  // 3.
  size_t pos = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (at > pos && at < pos + runs[i].len) {
      ui::TextRun tail = runs[i];
      tail.len = pos + runs[i].len - at;
      runs[i].len = at - pos;
      runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
      return;
    }
    pos += runs[i].len;
  }
}

}  // namespace

// Falls back to a light system theme, built once, when the app holds no Theme global.
const Theme& current_theme(ui::App& app) {
  if (const Theme* t = app.try_global<Theme>()) return *t;
  static const Theme fallback = tavlin_core::theme::build_theme(
      tavlin_core::theme::ThemeKind::System, tavlin_core::theme::Appearance::Light);
  return fallback;
}

ui::Hsla to_ui(const Hsla& c) { return {c.h, c.s, c.l, c.a}; }

std::vector<ui::TextRun> text_runs(std::string_view text, const ui::TextRun& base,
                                   const std::vector<HighlightSpan>* spans,
                                   std::optional<ByteRange> marked) {
  std::vector<ui::TextRun> runs;
  runs.reserve(spans ? spans->size() * 2 + 3 : 3);
  auto plain = [&](size_t len) {
    ui::TextRun r = base;
    r.len = len;
    runs.push_back(r);
  };
  size_t p = 0;
  if (spans) {
    for (const HighlightSpan& s : *spans) {
      // Spans that break the contract are dropped whole.
      if (s.start < p || s.end > text.size() || s.end <= s.start) continue;
      // Gaps before accepted spans become plain runs, so run lengths sum to the text size. For
      // example, a 10-byte text with span 2..5 gives 2 plain, 3 styled, then 5 plain.
      if (s.start > p) plain(s.start - p);
      ui::TextRun r = base;
      r.len = s.end - s.start;
      if (s.color) r.color = to_ui(*s.color);
      if (s.bold) r.font.weight = 700;
      if (s.italic) r.font.italic = true;
      if (s.monospace) r.font.family = ui::kMonospaceFamily;
      if (s.underline) r.underline = ui::UnderlineStyle{1.0f, r.color, false};
      runs.push_back(r);
      p = s.end;
    }
  }
  // An empty text still yields one zero-length base run.
  if (p < text.size() || runs.empty()) plain(text.size() - p);
  // The composition's edges are split out of the runs so that exactly its bytes get underlined,
  // each run in its own color, over any highlighting.
  if (marked && marked->start < marked->end && marked->end <= text.size()) {
    split_at(runs, marked->start);
    split_at(runs, marked->end);
    size_t pos = 0;
    for (auto& r : runs) {
      if (pos >= marked->start && pos + r.len <= marked->end && r.len > 0)
        r.underline = ui::UnderlineStyle{1.0f, r.color, false};
      pos += r.len;
    }
  }
  return runs;
}

std::vector<std::pair<size_t, ui::ShapedLine>> shape_annotations(
    ui::TextSystem& ts, const std::vector<std::optional<Annotation>>& annotations,
    size_t line_count, const ui::TextRun& base, float font_size) {
  std::vector<std::pair<size_t, ui::ShapedLine>> out;
  // Only annotations of existing lines are shaped. The line index is kept with each one so that
  // paint can place it at that line's top.
  for (size_t i = 0; i < annotations.size() && i < line_count; ++i) {
    const auto& a = annotations[i];
    if (!a || !a->text) continue;
    ui::TextRun r = base;
    r.len = a->text->size();
    r.color = to_ui(a->color);
    r.underline.reset();
    r.strikethrough = false;
    r.background.reset();
    std::vector<ui::TextRun> runs{r};
    ui::ShapedLine line = ts.shape_line_cached(*a->text, font_size, runs);
    line.runs = runs;
    out.emplace_back(i, std::move(line));
  }
  return out;
}

// Fills the row and the parent's height. A zero minimum width lets the field shrink below its
// content's width.
ui::Style EditorElement::request_layout(ui::Window&, ui::App&) {
  ui::Style s;
  s.grow = 1;
  s.height = ui::Length::fraction(1);
  s.min_width = ui::Length::px(0);
  return s;
}

namespace {

// The style every run starts from: the window's text style in the theme's text colour,
// without decorations.
ui::TextRun base_run(ui::TextRun base, const std::optional<std::string>& font_family,
                     const Theme& theme) {
  if (font_family) base.font.family = *font_family;
  base.color = to_ui(theme.text);
  base.background.reset();
  base.underline.reset();
  base.strikethrough = false;
  return base;
}

// The scroll offset for this frame: the last one, or on request just far enough to show the
// cursor's row; never past the content.
float frame_scroll(float scroll_y, bool autoscroll, float cursor_y, float line_height,
                   float content_height, float view_height) {
  // For example, with line height 20, view 100, scroll 0 and cursor at y=140, the check 160 > 100
  // gives desired 60. The cap leaves room for one line height beyond the content.
  float desired = scroll_y;
  if (autoscroll) {
    if (cursor_y < scroll_y)
      desired = cursor_y;
    else if (cursor_y + line_height > scroll_y + view_height)
      desired = cursor_y + line_height - view_height;
  }
  const float max_scroll = std::max(0.f, content_height + line_height - view_height);
  return std::clamp(desired, 0.f, max_scroll);
}

// Selection rectangles, for the lines in view (the view spans scroll_y..scroll_y +
// view_height of the content).
std::vector<ui::Bounds> selection_rects(const EditorLayout& layout, Selection sel, size_t text_size,
                                        float scroll_y, float view_height) {
  std::vector<ui::Bounds> rects;
  const ui::Point origin = layout.origin;
  const float lh = layout.line_height;
  const size_t sel_end = std::min(sel.end, text_size);
  // The range of lines runs from the selection's first line, raised to the first line in view.
  // upper_bound finds the first line top past view_top, and the line before it holds view_top.
  size_t first = layout.line_for_offset(sel.start);
  size_t last = std::min(layout.line_for_offset(sel_end), layout.lines.size() - 1);
  const float view_top = scroll_y, view_bottom = scroll_y + view_height;
  auto visible_from = std::upper_bound(layout.line_tops.begin(), layout.line_tops.end(), view_top);
  size_t v0 = visible_from == layout.line_tops.begin()
                  ? 0
                  : static_cast<size_t>(visible_from - layout.line_tops.begin()) - 1;
  first = std::max(first, v0);
  for (size_t li = first; li <= last; ++li) {
    if (layout.line_tops[li] >= view_bottom) break;
    const ui::WrappedLine& wl = *layout.lines[li];
    const size_t ls = layout.line_starts[li], len = wl.line.len();
    const auto rows = layout.wrap_boundaries(li);
    for (size_t r = 0; r < rows.size(); ++r) {
      // a and b are the selection's ends within this line, clipped to the line length and to the
      // current visual row. A selection starting before the line counts from 0.
      const size_t a = std::max(rows[r].start, std::min(sel.start > ls ? sel.start - ls : 0, len));
      const size_t b = std::min(rows[r].end, std::min(sel_end - std::min(sel_end, ls), len));
      // The line feed after this line is selected when the selection ends beyond the line's last
      // byte. Only the line's last row gets the extra width, and an otherwise empty row still gets
      // a rect for it.
      const bool newline = ls + len < sel_end && r + 1 == rows.size();
      if (a > b || (a == b && !newline)) continue;
      ui::RowPositions row(wl.line, rows[r].start);
      const float left = origin.x + static_cast<float>(row.x(a));
      const float right =
          origin.x + static_cast<float>(row.x(b)) + (newline ? kNewlineSelectionWidth : 0.f);
      // Rows of a wrapped line stack at line-height steps below the line's top.
      const float top = origin.y + layout.line_tops[li] + static_cast<float>(r) * lh;
      rects.push_back({{left, top}, {right - left, lh}});
    }
  }
  return rects;
}

// Annotations of the lines in view; the others none.
std::vector<std::optional<Annotation>> visible_annotations(
    const std::vector<std::optional<Annotation>>& annotations, const EditorLayout& layout,
    ui::Bounds bounds) {
  // The result is the same size as annotations, so indices keep matching lines. A line counts as
  // in view when its first line height overlaps the bounds.
  std::vector<std::optional<Annotation>> visible(annotations.size());
  for (size_t i = 0; i < annotations.size() && i < layout.lines.size(); ++i) {
    const float top = layout.origin.y + layout.line_tops[i];
    if (top + layout.line_height > bounds.top() && top < bounds.bottom())
      visible[i] = annotations[i];
  }
  return visible;
}

// The placeholder starts clear of the caret, which stands at the text's start: drawn over
// the first letter, the caret hides it.
constexpr float kPlaceholderIndent = kCursorWidth + 1.0f;

// One line, ended with "…" where the field is too narrow for it.
ui::ShapedLine shape_placeholder(ui::TextSystem& ts, const std::string& placeholder,
                                 const ui::TextRun& base, ui::Hsla color, float font_size,
                                 float width) {
  ui::TextRun r = base;
  r.len = placeholder.size();
  r.color = color;
  // The width is reduced by the indent, so the ellipsized placeholder still ends inside the field.
  return ts.shape_line_ellipsized(placeholder, font_size, {r}, width - kPlaceholderIndent);
}

}  // namespace

EditorLayout EditorElement::lay_out(Editor& e, ui::TextSystem& ts, const ui::TextRun& base,
                                    const Theme& theme, float width) {
  const std::vector<HighlightSpan>* spans = nullptr;
  // Spans are taken only when the optional holds a highlighter that tests true; otherwise the
  // whole text is plain.
  if (e.highlighter && *e.highlighter) spans = &(*e.highlighter)(e.text_, theme);
  auto runs = text_runs(e.text_, base, spans, e.marked_range_);
  std::optional<float> wrap;
  // Annotations are painted at the right edge, so their width comes off the wrap width. Unwrapped
  // text gets no limit.
  if (e.soft_wrap) wrap = std::max(width - e.annotation_width, kMinWrapWidth);
  EditorLayout* previous = e.layout_ ? &*e.layout_ : nullptr;
  return build_layout(ts, e.text_, std::move(runs), e.font_size, wrap, previous);
}

void EditorElement::prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
  const Theme& theme = current_theme(app);
  ui::TextSystem& ts = window.text_system();
  // state_ is reset first. A frame that cannot lay out leaves has_layout false, so paint still
  // registers input but draws nothing.
  state_ = {};
  state_.theme = theme;
  state_.bounds = bounds;

  editor_.update(app, [&](Editor& e, Editor::Cx&) {
    const ui::TextRun base = base_run(window.text_style().run(0), e.font_family, theme);
    EditorLayout layout = lay_out(e, ts, base, theme, bounds.size.width);
    // A shaping failure leaves nothing to show: keep the last frame's layout.
    if (layout.lines.empty()) return;
    const float lh = layout.line_height;

    // The caret and the autoscroll target both follow the head, the moving end of the selection.
    const auto cursor = layout.position_for_offset(e.selection_.head());
    const float h = bounds.size.height;
    e.scroll_y_ =
        frame_scroll(e.scroll_y_, e.autoscroll_, cursor.y, lh, layout.content_height(), h);
    // autoscroll_ is consumed here: a requested scroll applies to one frame, and later frames keep
    // scroll_y_ as it stands.
    e.autoscroll_ = false;
    // origin is the content's top-left in window space. Shifting it up by scroll_y_ scrolls every
    // position derived from it.
    layout.origin = {bounds.left(), bounds.top() - e.scroll_y_};
    layout.bounds = bounds;
    const ui::Point origin = layout.origin;

    const Selection sel = e.selection_;
    if (!sel.empty())
      state_.selection_rects = selection_rects(layout, sel, e.text_.size(), e.scroll_y_, h);
    state_.annotations = shape_annotations(ts, visible_annotations(e.annotations, layout, bounds),
                                           layout.lines.size(), base, e.font_size);
    if (e.text_.empty() && !e.placeholder.empty())
      state_.placeholder = shape_placeholder(ts, e.placeholder, base, to_ui(theme.muted),
                                             e.font_size, bounds.size.width);

    state_.cursor = {{origin.x + cursor.x, origin.y + cursor.y}, {kCursorWidth, lh}};
    state_.selection_empty = sel.empty();
    state_.origin = origin;
    state_.line_height = lh;
    state_.has_layout = true;
    // Stored last, so that the editor's layout-based helpers see the layout that this frame
    // paints.
    e.layout_ = std::move(layout);
  });
}

void EditorElement::paint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
  const Editor& e = editor_.read(app);
  // Input registration comes before the layout check, so a focused editor keeps receiving input
  // even on a frame with nothing to draw.
  const bool focused = window.is_focused(e.focus_handle.id());
  if (focused)
    window.handle_input(e.focus_handle, std::make_shared<EditorInput>(app, editor_.downgrade()),
                        bounds);
  if (!state_.has_layout || !e.layout_) return;
  const EditorLayout& layout = *e.layout_;
  const Theme& theme = state_.theme;
  window.push_clip(bounds);

  // The selection is tinted with the accent when focused and with a fainter muted color otherwise.
  const ui::Hsla sel_color = focused ? to_ui(theme.accent).with_alpha(theme.accent.a * 0.3f)
                                     : to_ui(theme.muted).with_alpha(theme.muted.a * 0.2f);
  for (const ui::Bounds& r : state_.selection_rects) window.paint_quad(filled(r, sel_color));

  if (state_.placeholder)
    window.paint_line(*state_.placeholder, {state_.origin.x + kPlaceholderIndent, state_.origin.y},
                      state_.line_height);

  // Only the lines that meet the element's vertical extent.
  const float view_top = bounds.top() - state_.origin.y;
  auto it = std::upper_bound(layout.line_tops.begin(), layout.line_tops.end(), view_top);
  size_t li =
      it == layout.line_tops.begin() ? 0 : static_cast<size_t>(it - layout.line_tops.begin()) - 1;
  for (; li < layout.lines.size(); ++li) {
    const float top = state_.origin.y + layout.line_tops[li];
    if (top >= bounds.bottom()) break;
    // Lines wholly above the top are skipped, and the loop stops at the first line starting below
    // the bottom.
    if (top + layout.lines[li]->height() <= bounds.top()) continue;
    window.paint_wrapped_line(*layout.lines[li], {state_.origin.x, top});
  }

  for (const auto& [line, shaped] : state_.annotations) {
    const float top = state_.origin.y + layout.line_tops[line];
    // Each annotation is right-aligned to the element's edge at its line's top.
    window.paint_line(shaped, {bounds.right() - shaped.width, top}, state_.line_height);
  }

  // The caret shows only with focus and an empty selection.
  if (focused && state_.selection_empty)
    window.paint_quad(filled(state_.cursor, to_ui(theme.accent)));
  window.pop_clip();
}

ui::Element Editor::render(ui::Window&, Cx& cx) {
  ui::Div d = ui::div()
                  .key_context(single_line ? "Editor SingleLine" : "Editor")
                  .track_focus(focus_handle)
                  .flex_row()
                  .flex_grow(1)
                  .h_full()
                  .min_w(0);
  using W = ui::Window;
  // Handlers that return bool let the keystroke pass when they return false; the others always
  // consume it.
  on<Backspace>(d, cx, [](Editor& e, W&, Cx& cx) { return e.backspace(cx); });
  on<Delete>(d, cx, [](Editor& e, W&, Cx& cx) { return e.delete_forward(cx); });
  on<DeleteWordLeft>(d, cx, [](Editor& e, W&, Cx& cx) { return e.delete_word_left(cx); });
  on<DeleteToLineStart>(d, cx, [](Editor& e, W&, Cx& cx) { return e.delete_to_line_start(cx); });
  on<Left>(d, cx, [](Editor& e, W&, Cx& cx) { e.left(cx); });
  on<Right>(d, cx, [](Editor& e, W&, Cx& cx) { e.right(cx); });
  on<Up>(d, cx, [](Editor& e, W&, Cx& cx) { e.up(cx); });
  on<Down>(d, cx, [](Editor& e, W&, Cx& cx) { e.down(cx); });
  on<SelectLeft>(d, cx, [](Editor& e, W&, Cx& cx) { e.select_left(cx); });
  on<SelectRight>(d, cx, [](Editor& e, W&, Cx& cx) { e.select_right(cx); });
  on<SelectUp>(d, cx, [](Editor& e, W&, Cx& cx) { e.select_up(cx); });
  on<SelectDown>(d, cx, [](Editor& e, W&, Cx& cx) { e.select_down(cx); });
  on<WordLeft>(d, cx, [](Editor& e, W&, Cx& cx) { e.word_left(cx); });
  on<WordRight>(d, cx, [](Editor& e, W&, Cx& cx) { e.word_right(cx); });
  on<SelectWordLeft>(d, cx, [](Editor& e, W&, Cx& cx) { e.select_word_left(cx); });
  on<SelectWordRight>(d, cx, [](Editor& e, W&, Cx& cx) { e.select_word_right(cx); });
  on<LineStart>(d, cx, [](Editor& e, W&, Cx& cx) { e.line_start(cx); });
  on<LineEnd>(d, cx, [](Editor& e, W&, Cx& cx) { e.line_end(cx); });
  on<SelectLineStart>(d, cx, [](Editor& e, W&, Cx& cx) { e.select_line_start(cx); });
  on<SelectLineEnd>(d, cx, [](Editor& e, W&, Cx& cx) { e.select_line_end(cx); });
  on<DocStart>(d, cx, [](Editor& e, W&, Cx& cx) { return e.doc_start(cx); });
  on<DocEnd>(d, cx, [](Editor& e, W&, Cx& cx) { return e.doc_end(cx); });
  on<SelectDocStart>(d, cx, [](Editor& e, W&, Cx& cx) { e.select_doc_start(cx); });
  on<SelectDocEnd>(d, cx, [](Editor& e, W&, Cx& cx) { e.select_doc_end(cx); });
  on<SelectAll>(d, cx, [](Editor& e, W&, Cx& cx) { e.select_all(cx); });
  on<Newline>(d, cx, [](Editor& e, W&, Cx& cx) { e.newline(cx); });
  on<Indent>(d, cx, [](Editor& e, W& w, Cx& cx) { e.indent(w, cx); });
  on<Copy>(d, cx, [](Editor& e, W&, Cx& cx) { return e.copy(cx); });
  on<Cut>(d, cx, [](Editor& e, W&, Cx& cx) { e.cut(cx); });
  on<Paste>(d, cx, [](Editor& e, W&, Cx& cx) { e.paste(cx); });
  on<Undo>(d, cx, [](Editor& e, W&, Cx& cx) { e.undo(cx); });
  on<Redo>(d, cx, [](Editor& e, W&, Cx& cx) { e.redo(cx); });
  on<Clear>(d, cx, [](Editor& e, W&, Cx& cx) { return e.clear_action(cx); });
  on<DeleteWordRight>(d, cx, [](Editor& e, W&, Cx& cx) { return e.delete_word_right(cx); });
  on<PageUp>(d, cx, [](Editor& e, W&, Cx& cx) { e.page(-1, false, cx); });
  on<PageDown>(d, cx, [](Editor& e, W&, Cx& cx) { e.page(+1, false, cx); });
  on<SelectPageUp>(d, cx, [](Editor& e, W&, Cx& cx) { e.page(-1, true, cx); });
  on<SelectPageDown>(d, cx, [](Editor& e, W&, Cx& cx) { e.page(+1, true, cx); });

  d.on_mouse_down(ui::MouseButton::Left, cx.listener(&Editor::on_mouse_down));
  d.on_mouse_down(ui::MouseButton::Middle, cx.listener(&Editor::on_middle_down));
  d.on_mouse_up(ui::MouseButton::Left, cx.listener(&Editor::on_mouse_up));
  // A left release outside the element also reaches on_mouse_up, so a drag ended elsewhere still
  // finishes.
  d.on_mouse_up_out(ui::MouseButton::Left, cx.listener(&Editor::on_mouse_up));
  d.on_mouse_move(cx.listener(&Editor::on_mouse_move));
  d.on_scroll_wheel(cx.listener(&Editor::on_scroll_wheel));
  // The element holds the entity and does the layout and painting; the div around it routes input.
  d.child(ui::custom(std::make_shared<EditorElement>(cx.entity())));
  return d;
}

}  // namespace tavlin::editor
