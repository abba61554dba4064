// The keyboard commands of a text field.
#include <charconv>
#include <cstdint>

#include "app/editor/editor.h"
#include "ui/window.h"

namespace tavlin::editor {

// CR is dropped only when an LF follows, so CRLF becomes LF while a lone CR is kept. Tab becomes
// four spaces, and in single-line fields LF becomes a space; for example "a\r\nb\tc" in a
// single-line field gives "a b    c".
std::string normalize_paste(std::string_view pasted, bool single_line) {
  std::string out;
  out.reserve(pasted.size());
  for (size_t i = 0; i < pasted.size(); ++i) {
    const char c = pasted[i];
    if (c == '\r' && i + 1 < pasted.size() && pasted[i + 1] == '\n') continue;
    if (c == '\t')
      out += "    ";
    else if (c == '\n' && single_line)
      out += ' ';
    else
      out += c;
  }
  return out;
}

// Gives the edit for Enter over [s, e): a newline, the current line's leading spaces (tabs are not
// counted) and a continued list marker. For example, "  - item" with the caret at its end inserts
// "\n  - ".
NewlineEdit newline_edit(std::string_view text, size_t s, size_t e) {
  const size_t line_start = logical_line_start(text, s);
  // Only the part of the line before the caret is looked at, so text after it never affects the
  // marker.
  const std::string_view before = text.substr(line_start, s - line_start);
  size_t n = 0;
  while (n < before.size() && before[n] == ' ') ++n;
  const std::string_view indent = before.substr(0, n);
  const std::string_view rest = before.substr(n);

  std::optional<std::string> continuation;
  bool ends_when_empty = false;  // the continuation is the marker itself
  // A checked box continues as an unchecked one. Only an empty unchecked item ends the list; an
  // empty "- [x] " does not match "- [ ]" after trimming, so it continues.
  if (rest.size() >= 6 && (rest.starts_with("- [ ] ") || rest.starts_with("- [x] "))) {
    continuation = "- [ ] ";
    ends_when_empty = rest.starts_with("- [ ] ");
  } else if (rest.size() >= 2 &&
             (rest.starts_with("- ") || rest.starts_with("* ") || rest.starts_with("+ "))) {
    continuation = std::string(rest.substr(0, 2));
    ends_when_empty = true;
  } else {
    // A numbered item continues with the next number, "3. " giving "4. ". ends_when_empty stays
    // false, so an empty "3. " still continues as "4. ".
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    uint64_t number = 0;
    if (digits > 0 && rest.substr(digits).starts_with(". ")) {
      // from_chars reports out-of-range for a number wider than 64 bits, so such an item gets no
      // continuation.
      auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + digits, number);
      // The largest number has no successor: continuing it would wrap to 0.
      if (ec == std::errc() && ptr == rest.data() + digits && number != UINT64_MAX)
        continuation = std::to_string(number + 1) + ". ";
    }
  }

  auto trim_end = [](std::string_view v) {
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' ||
                          v.back() == '\r' || v.back() == '\f' || v.back() == '\v'))
      v.remove_suffix(1);
    return v;
  };
  // An empty bullet item ends the list: for "  - " trimmed to "-", the edit deletes from the line
  // start through e, removing both the indent and the marker.
  if (continuation && ends_when_empty && trim_end(rest) == trim_end(*continuation))
    return {{line_start, e}, std::string()};
  std::string insert = "\n";
  insert += indent;
  if (continuation) insert += *continuation;
  return {{s, e}, std::move(insert)};
}

// The common tail of every caret motion: turns autoscroll on, clears last_edit_, offers the new
// selection as the primary selection and notifies.
void Editor::motion_epilogue(Cx& cx) {
  autoscroll_ = true;
  last_edit_.reset();
  publish_primary(cx);
  cx.notify();
}

void Editor::publish_primary(Cx& cx) {
  // An empty selection leaves the primary selection as it was, so plain caret moves keep what was
  // last selected.
  if (selection_.empty()) return;
  cx.app().write_to_primary(text_.substr(selection_.start, selection_.end - selection_.start));
}

// A selection is deleted whole; otherwise one character before the head is deleted. It returns
// false when the range is empty, such as at offset 0, so the caller knows nothing changed. The
// next four deletions follow the same pattern with other boundaries.
bool Editor::backspace(Cx& cx) {
  ByteRange r{selection_.start, selection_.end};
  if (selection_.empty()) r = {previous_char_boundary(text_, selection_.head()), selection_.head()};
  if (r.start == r.end) return false;
  return replace_range(r.start, r.end, {}, false, cx);
}

bool Editor::delete_forward(Cx& cx) {
  ByteRange r{selection_.start, selection_.end};
  if (selection_.empty()) r = {selection_.head(), next_char_boundary(text_, selection_.head())};
  if (r.start == r.end) return false;
  return replace_range(r.start, r.end, {}, false, cx);
}

bool Editor::delete_word_left(Cx& cx) {
  ByteRange r{selection_.start, selection_.end};
  if (selection_.empty()) r = {previous_word_start(text_, selection_.head()), selection_.head()};
  if (r.start == r.end) return false;
  return replace_range(r.start, r.end, {}, false, cx);
}

bool Editor::delete_to_line_start(Cx& cx) {
  ByteRange r{selection_.start, selection_.end};
  if (selection_.empty()) r = {logical_line_start(text_, selection_.head()), selection_.head()};
  if (r.start == r.end) return false;
  return replace_range(r.start, r.end, {}, false, cx);
}

bool Editor::delete_word_right(Cx& cx) {
  ByteRange r{selection_.start, selection_.end};
  if (selection_.empty()) r = {selection_.head(), next_word_end(text_, selection_.head())};
  if (r.start == r.end) return false;
  return replace_range(r.start, r.end, {}, false, cx);
}

// With a selection, Left collapses to its start instead of moving; Right collapses to its end.
// Horizontal motions reset goal_x_, which up and down keep.
void Editor::left(Cx& cx) {
  goal_x_.reset();
  move_to(selection_.empty() ? previous_char_boundary(text_, selection_.head()) : selection_.start);
  motion_epilogue(cx);
}

void Editor::right(Cx& cx) {
  goal_x_.reset();
  move_to(selection_.empty() ? next_char_boundary(text_, selection_.head()) : selection_.end);
  motion_epilogue(cx);
}

void Editor::up(Cx& cx) {
  // A single-line field has no rows, so Up is passed on as a MoveUp event instead of moving the
  // caret.
  if (single_line) return cx.emit(EditorEvent{EditorEvent::MoveUp});
  move_to(move_vertically(-1.0f));
  motion_epilogue(cx);
}

void Editor::down(Cx& cx) {
  if (single_line) return cx.emit(EditorEvent{EditorEvent::MoveDown});
  move_to(move_vertically(1.0f));
  motion_epilogue(cx);
}

void Editor::select_left(Cx& cx) {
  goal_x_.reset();
  select_to(previous_char_boundary(text_, selection_.head()));
  motion_epilogue(cx);
}

void Editor::select_right(Cx& cx) {
  goal_x_.reset();
  select_to(next_char_boundary(text_, selection_.head()));
  motion_epilogue(cx);
}

void Editor::select_up(Cx& cx) {
  // In a single-line field, selecting up or down extends to the start or the end of the text.
  select_to(single_line ? 0 : move_vertically(-1.0f));
  motion_epilogue(cx);
}

void Editor::select_down(Cx& cx) {
  select_to(single_line ? text_.size() : move_vertically(1.0f));
  motion_epilogue(cx);
}

void Editor::word_left(Cx& cx) {
  goal_x_.reset();
  move_to(previous_word_start(text_, selection_.head()));
  motion_epilogue(cx);
}

void Editor::word_right(Cx& cx) {
  goal_x_.reset();
  move_to(next_word_end(text_, selection_.head()));
  motion_epilogue(cx);
}

void Editor::select_word_left(Cx& cx) {
  goal_x_.reset();
  select_to(previous_word_start(text_, selection_.head()));
  motion_epilogue(cx);
}

void Editor::select_word_right(Cx& cx) {
  goal_x_.reset();
  select_to(next_word_end(text_, selection_.head()));
  motion_epilogue(cx);
}

void Editor::line_start(Cx& cx) {
  goal_x_.reset();
  const size_t head = selection_.head();
  // When the head lies in a laid-out visual row, the move goes to that row's edge; otherwise it
  // falls back to the logical line.
  auto row = row_range(head);
  move_to(row ? row->start : logical_line_start(text_, head));
  motion_epilogue(cx);
}

void Editor::line_end(Cx& cx) {
  goal_x_.reset();
  const size_t head = selection_.head();
  auto row = row_range(head);
  move_to(row ? row->end : logical_line_end(text_, head));
  motion_epilogue(cx);
}

void Editor::select_line_start(Cx& cx) {
  goal_x_.reset();
  const size_t head = selection_.head();
  auto row = row_range(head);
  select_to(row ? row->start : logical_line_start(text_, head));
  motion_epilogue(cx);
}

void Editor::select_line_end(Cx& cx) {
  goal_x_.reset();
  const size_t head = selection_.head();
  auto row = row_range(head);
  select_to(row ? row->end : logical_line_end(text_, head));
  motion_epilogue(cx);
}

bool Editor::doc_start(Cx& cx) {
  // Returns false when the caret already sits collapsed at 0, so the key counts as unhandled.
  if (selection_ == Selection{0, 0, false}) return false;
  move_to(0);
  motion_epilogue(cx);
  return true;
}

bool Editor::doc_end(Cx& cx) {
  if (selection_ == Selection{text_.size(), text_.size(), false}) return false;
  move_to(text_.size());
  motion_epilogue(cx);
  return true;
}

void Editor::select_doc_start(Cx& cx) {
  select_to(0);
  motion_epilogue(cx);
}

void Editor::select_doc_end(Cx& cx) {
  select_to(text_.size());
  motion_epilogue(cx);
}

// Without rows, a page jumps to the text's start or end. Otherwise the caret moves page_rows rows,
// and scroll_y_ shifts by the same vertical distance to keep it at the same place on screen; a
// caret moving from y 40 to y 440 adds 400.
void Editor::page(int direction, bool extend, Cx& cx) {
  size_t target = direction < 0 ? 0 : text_.size();
  if (!single_line && layout_ && !layout_->lines.empty()) {
    const float before = layout_->position_for_offset(selection_.head()).y;
    target = move_vertically(static_cast<float>(direction) * static_cast<float>(page_rows()));
    scroll_y_ += layout_->position_for_offset(target).y - before;
  }
  if (extend)
    select_to(target);
  else
    move_to(target);
  motion_epilogue(cx);
}

// Does not run motion_epilogue, so autoscroll and last_edit_ stay as they were.
void Editor::select_all(Cx& cx) {
  selection_ = {0, text_.size(), false};
  publish_primary(cx);
  cx.notify();
}

void Editor::newline(Cx& cx) {
  // In a single-line field, Enter submits instead of breaking the line.
  if (single_line) return cx.emit(EditorEvent{EditorEvent::Submit});
  NewlineEdit edit = newline_edit(text_, selection_.start, selection_.end);
  replace_range(edit.range.start, edit.range.end, edit.text, false, cx);
}

void Editor::indent(ui::Window& window, Cx& cx) {
  // Tab moves focus in a single-line field; elsewhere it replaces the selection with four spaces,
  // as normalize_paste does for tabs.
  if (single_line) return window.focus_next();
  replace_range(selection_.start, selection_.end, "    ", false, cx);
}

bool Editor::copy(Cx& cx) {
  // Returns false with nothing selected, leaving the clipboard untouched.
  if (selection_.empty()) return false;
  cx.app().write_to_clipboard(text_.substr(selection_.start, selection_.end - selection_.start));
  return true;
}

void Editor::cut(Cx& cx) {
  if (selection_.empty()) return;
  cx.app().write_to_clipboard(text_.substr(selection_.start, selection_.end - selection_.start));
  replace_range(selection_.start, selection_.end, {}, false, cx);
}

void Editor::paste(Cx& cx) { insert_pasted(cx.app().read_from_clipboard(), cx); }

void Editor::insert_pasted(const std::optional<std::string>& text, Cx& cx) {
  // An empty optional from the clipboard inserts nothing and keeps the selection.
  if (!text) return;
  replace_range(selection_.start, selection_.end, normalize_paste(*text, single_line), false, cx);
}

bool Editor::clear_action(Cx& cx) {
  // With escape_emits set, Escape is passed up and reported as handled. Otherwise it clears the
  // whole text and returns false when it is already empty.
  if (escape_emits) {
    cx.emit(EditorEvent{EditorEvent::Escape});
    return true;
  }
  if (text_.empty()) return false;
  return replace_range(0, text_.size(), {}, false, cx);
}

}  // namespace tavlin::editor
