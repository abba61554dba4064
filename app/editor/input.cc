// Input-method text and the pointer.
#include "app/editor/editor.h"
#include "ui/window.h"

namespace tavlin::editor {

// ---- Text-input client

ui::Utf16Selection Editor::ime_selected_range() const {
  // The input method counts in UTF-16 units, so the selection's byte offsets are converted over
  // the whole text. The reversed flag passes through as it is.
  return {utf16_range_from_bytes(text_, selection_.start, selection_.end), selection_.reversed};
}

std::optional<ui::Utf16Range> Editor::ime_marked_range() const {
  if (!marked_range_) return std::nullopt;
  return utf16_range_from_bytes(text_, marked_range_->start, marked_range_->end);
}

std::string Editor::ime_text_for_range(ui::Utf16Range range, ui::Utf16Range& adjusted) const {
  ByteRange b = byte_range_from_utf16(text_, range);
  // A backwards range is collapsed to its end rather than swapped, so the returned substring is
  // empty and adjusted reports that empty range.
  if (b.start > b.end) b.start = b.end;
  adjusted = utf16_range_from_bytes(text_, b.start, b.end);
  return text_.substr(b.start, b.end - b.start);
}

// The text to replace is chosen in this order: the caller's UTF-16 range, then the marked
// composition (clamped to the current text), then the selection.
ByteRange Editor::replacement_range(std::optional<ui::Utf16Range> range) const {
  ByteRange r;
  if (range)
    r = byte_range_from_utf16(text_, *range);
  else if (marked_range_)
    r = {clamp_offset(marked_range_->start), clamp_offset(marked_range_->end)};
  else
    r = {selection_.start, selection_.end};
  // replace_range is given start <= end whichever source the range came from.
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
  // If the replacement fails, the marked range and the selection stay as they were.
  if (!replace_range(r.start, r.end, new_text, true, cx)) return;
  const size_t s = r.start;
  if (!new_text.empty()) marked_range_ = ByteRange{s, s + new_text.size()};
  // selected is in UTF-16 units of new_text, so it is converted against new_text and then shifted
  // to the insertion point. For example, new_text "ab" inserted at byte 10 with selected [1, 2)
  // gives selection [11, 12).
  if (selected) {
    ByteRange sub = byte_range_from_utf16(new_text, *selected);
    if (sub.start > sub.end) std::swap(sub.start, sub.end);
    selection_ = {s + sub.start, s + sub.end, false};
  }
}

void Editor::ime_unmark() { marked_range_.reset(); }

std::optional<ui::Bounds> Editor::ime_bounds_for_range(ui::Utf16Range range,
                                                       ui::Bounds element) const {
  (void)element;  // the layout's origin is already a window position
  // Until a frame has been laid out there is nothing to place the input method's window against.
  if (!layout_ || layout_->lines.empty()) return std::nullopt;
  const ByteRange b = byte_range_from_utf16(text_, range);
  const auto pos = layout_->position_for_offset(b.start);
  // Only the range's start is located: the rectangle is one pixel wide and one line tall, at the
  // top of that offset's row.
  return ui::Bounds{{layout_->origin.x + pos.x, layout_->origin.y + pos.y},
                    {1.0f, layout_->line_height}};
}

size_t Editor::ime_index_for_point(ui::Point point) const {
  const size_t offset = pointer_offset(point);
  // The UTF-16 length of the text up to the offset is that offset's UTF-16 index.
  return utf16_range_from_bytes(text_, 0, offset).end;
}

// ---- Mouse

size_t Editor::pointer_offset(ui::Point p) const {
  // Before any frame is laid out, every point maps to the end of the text.
  if (!layout_ || layout_->lines.empty()) return text_.size();
  return clamp_offset(
      layout_->offset_for_position(p.x - layout_->origin.x, p.y - layout_->origin.y));
}

void Editor::on_mouse_down(const ui::MouseDownEvent& e, ui::Window& window, Cx& cx) {
  if (e.button != ui::MouseButton::Left) return;
  focus_handle.focus(window);
  const size_t offset = pointer_offset(e.position);
  goal_x_.reset();
  // A Control or platform-key click only reports its offset to listeners. It changes no selection
  // and starts no drag.
  if (e.modifiers.control || e.modifiers.platform) {
    cx.emit(EditorEvent{EditorEvent::CmdClick, offset});
    return;
  }
  selecting_ = true;
  // A double click grows outwards from the offset over word characters, one whole UTF-8 character
  // at a time. A click between two non-word characters gives an empty selection at the offset.
  if (e.click_count == 2) {
    size_t start = offset, end = offset;
    while (start > 0) {
      const size_t prev = previous_char_boundary(text_, start);
      if (!is_word_char(decode_at(text_, prev).first)) break;
      start = prev;
    }
    while (end < text_.size()) {
      auto [c, n] = decode_at(text_, end);
      if (!is_word_char(c)) break;
      end += n;
    }
    selection_ = {start, end, false};
  } else if (e.click_count >= 3) {
    // A triple click selects the whole logical line, not just the wrapped row under the pointer.
    selection_ = {logical_line_start(text_, offset), logical_line_end(text_, offset), false};
  } else {
    if (e.modifiers.shift)
      select_to(offset);
    else
      move_to(offset);
    last_edit_.reset();
  }
  // Clicks and drags set autoscroll_, and wheel scrolling clears it.
  autoscroll_ = true;
  cx.notify();
}

void Editor::on_mouse_up(const ui::MouseUpEvent& e, ui::Window& window, Cx& cx) {
  (void)window;
  if (e.button != ui::MouseButton::Left) return;
  // A drag, a Shift-click or a double or triple click has settled what it selects.
  if (selecting_) publish_primary(cx);
  // This runs on every left release, even when no selection was in progress.
  end_selecting();
}

void Editor::on_middle_down(const ui::MouseDownEvent& e, ui::Window& window, Cx& cx) {
  if (e.button != ui::MouseButton::Middle) return;
  focus_handle.focus(window);
  const size_t offset = pointer_offset(e.position);
  goal_x_.reset();
  move_to(offset);
  motion_epilogue(cx);  // the selection is empty now: nothing becomes the primary one
  // The primary selection's text is pasted at the clicked offset, where the caret now sits.
  insert_pasted(cx.app().read_from_primary(), cx);
}

void Editor::on_mouse_move(const ui::MouseMoveEvent& e, ui::Window& window, Cx& cx) {
  (void)window;
  if (!selecting_ || e.pressed_button != ui::MouseButton::Left) return;
  // While the pointer is outside the last frame's bounds, a drag leaves the selection where it
  // was.
  if (layout_ && !layout_->bounds.contains(e.position)) return;
  select_to(pointer_offset(e.position));
  autoscroll_ = true;
  last_edit_.reset();
  cx.notify();
}

void Editor::on_scroll_wheel(const ui::ScrollWheelEvent& e, ui::Window& window, Cx& cx) {
  (void)window;
  // Positive deltas scroll towards the end of the text. A notched wheel moves by lines of
  // this editor's size (unrounded), a precise device by its pixels.
  scroll_y_ += e.lines ? *e.lines * font_size * 1.5f : e.delta.y;
  // A wheel turn clears autoscroll_, which the last click or drag may have set.
  autoscroll_ = false;
  cx.notify();
}

}  // namespace tavlin::editor
