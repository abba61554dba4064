// Input-method text and the pointer.
#include "app/editor/editor.h"
#include "ui/window.h"

namespace tavlin::editor {

// ---- Text-input client

ui::Utf16Selection Editor::ime_selected_range() const {
  return {utf16_range_from_bytes(text, selection.start, selection.end), selection.reversed};
}

std::optional<ui::Utf16Range> Editor::ime_marked_range() const {
  if (!marked_range) return std::nullopt;
  return utf16_range_from_bytes(text, marked_range->start, marked_range->end);
}

std::string Editor::ime_text_for_range(ui::Utf16Range range, ui::Utf16Range& adjusted) const {
  ByteRange b = byte_range_from_utf16(text, range);
  if (b.start > b.end) b.start = b.end;
  adjusted = utf16_range_from_bytes(text, b.start, b.end);
  return text.substr(b.start, b.end - b.start);
}

ByteRange Editor::replacement_range(std::optional<ui::Utf16Range> range) const {
  ByteRange r;
  if (range)
    r = byte_range_from_utf16(text, *range);
  else if (marked_range)
    r = {clamp_offset(marked_range->start), clamp_offset(marked_range->end)};
  else
    r = {selection.start, selection.end};
  if (r.start > r.end) std::swap(r.start, r.end);
  return r;
}

void Editor::ime_replace_text(std::optional<ui::Utf16Range> range, std::string_view new_text,
                              Cx& cx) {
  const ByteRange r = replacement_range(range);
  replace_range(r.start, r.end, new_text, true, cx);
}

void Editor::ime_replace_and_mark(std::optional<ui::Utf16Range> range, std::string_view new_text,
                                  std::optional<ui::Utf16Range> selected, Cx& cx) {
  const ByteRange r = replacement_range(range);
  if (!replace_range(r.start, r.end, new_text, true, cx)) return;
  const size_t s = r.start;
  if (!new_text.empty()) marked_range = ByteRange{s, s + new_text.size()};
  if (selected) {
    ByteRange sub = byte_range_from_utf16(new_text, *selected);
    if (sub.start > sub.end) std::swap(sub.start, sub.end);
    selection = {s + sub.start, s + sub.end, false};
  }
}

void Editor::ime_unmark() { marked_range.reset(); }

std::optional<ui::Bounds> Editor::ime_bounds_for_range(ui::Utf16Range range,
                                                       ui::Bounds element) const {
  (void)element;  // the layout's origin is already a window position
  if (!layout || layout->lines.empty()) return std::nullopt;
  const ByteRange b = byte_range_from_utf16(text, range);
  const auto pos = layout->position_for_offset(b.start);
  return ui::Bounds{{layout->origin.x + pos.x, layout->origin.y + pos.y},
                    {1.0f, layout->line_height}};
}

size_t Editor::ime_index_for_point(ui::Point point) const {
  const size_t offset = pointer_offset(point);
  return utf16_range_from_bytes(text, 0, offset).end;
}

// ---- Mouse

size_t Editor::pointer_offset(ui::Point p) const {
  if (!layout || layout->lines.empty()) return text.size();
  return clamp_offset(layout->offset_for_position(p.x - layout->origin.x, p.y - layout->origin.y));
}

void Editor::on_mouse_down(const ui::MouseDownEvent& e, ui::Window& window, Cx& cx) {
  if (e.button != ui::MouseButton::Left) return;
  focus_handle.focus(window);
  const size_t offset = pointer_offset(e.position);
  goal_x.reset();
  if (e.modifiers.control || e.modifiers.platform) {
    cx.emit(EditorEvent{EditorEvent::CmdClick, offset});
    return;
  }
  selecting = true;
  if (e.click_count == 2) {
    size_t start = offset, end = offset;
    while (start > 0) {
      const size_t prev = previous_char_boundary(text, start);
      if (!is_word_char(decode_at(text, prev).first)) break;
      start = prev;
    }
    while (end < text.size()) {
      auto [c, n] = decode_at(text, end);
      if (!is_word_char(c)) break;
      end += n;
    }
    selection = {start, end, false};
  } else if (e.click_count >= 3) {
    selection = {logical_line_start(text, offset), logical_line_end(text, offset), false};
  } else {
    if (e.modifiers.shift)
      select_to(offset);
    else
      move_to(offset);
    last_edit.reset();
  }
  autoscroll = true;
  cx.notify();
}

void Editor::on_mouse_up(const ui::MouseUpEvent& e, ui::Window& window, Cx& cx) {
  (void)window, (void)cx;
  if (e.button == ui::MouseButton::Left) end_selecting();
}

void Editor::on_mouse_move(const ui::MouseMoveEvent& e, ui::Window& window, Cx& cx) {
  (void)window;
  if (!selecting || e.pressed_button != ui::MouseButton::Left) return;
  if (layout && !layout->bounds.contains(e.position)) return;
  select_to(pointer_offset(e.position));
  autoscroll = true;
  last_edit.reset();
  cx.notify();
}

void Editor::on_scroll_wheel(const ui::ScrollWheelEvent& e, ui::Window& window, Cx& cx) {
  (void)window;
  // Positive deltas scroll towards the end of the text. A notched wheel moves by lines of
  // this editor's size (unrounded), a precise device by its pixels.
  scroll_y += e.lines ? *e.lines * font_size * 1.5f : e.delta.y;
  autoscroll = false;
  cx.notify();
}

}  // namespace tavlin::editor
