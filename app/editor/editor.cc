/*
 * Keeps the editor's text, selection and undo history, and applies every change to them. Edits
 * snapshot the prior text and selection onto undo_stack_ through push_undo, which also empties
 * redo_stack_ and trims the history. Undo and redo move snapshots between the two deques and hand
 * one to restore. last_edit_ links coalesced edits into one step, and each whole-text load resets
 * it.
 */
#include "app/editor/editor.h"

#include <string>

#include "base/diagnostic.h"

namespace tavlin::editor {

Editor Editor::multi_line(float font_size, std::string placeholder) {
  Editor e;
  e.font_size = font_size;
  e.placeholder = std::move(placeholder);
  e.soft_wrap = true;
  return e;
}

Editor Editor::one_line(float font_size, std::string placeholder) {
  Editor e = multi_line(font_size, std::move(placeholder));
  e.single_line = true;
  e.soft_wrap = false;
  return e;
}

void Editor::set_text(std::string new_text, Cx& cx) {
  text_ = std::move(new_text);
  // The old selection, composition and history describe a different text, so all of them are
  // dropped.
  selection_ = {};
  marked_range_.reset();
  scroll_y_ = 0;
  undo_stack_.clear();
  redo_stack_.clear();
  last_edit_.reset();
  cx.notify();
}

void Editor::reload_text(std::string new_text, Cx& cx) {
  push_undo();
  text_ = std::move(new_text);
  // Each end is floored on its own, and flooring is monotonic, so start stays at most end even
  // when the new text is shorter.
  selection_.start = floor_char_boundary(text_, selection_.start);
  selection_.end = floor_char_boundary(text_, selection_.end);
  marked_range_.reset();
  last_edit_.reset();
  cx.notify();
}

void Editor::clear(Cx& cx) { set_text(std::string(), cx); }

void Editor::set_selection(Selection selection, Cx& cx) {
  selection_ = selection;
  autoscroll_ = true;
  cx.notify();
}

bool Editor::replace_range(size_t start, size_t end, std::string_view new_text, bool coalesce,
                           Cx& cx) {
  // Validation comes before any history change, so a refused edit leaves the undo stack and
  // last_edit_ untouched.
  if (start > end || end > text_.size() || !is_char_boundary(text_, start) ||
      !is_char_boundary(text_, end)) {
    tavlin_base::print_diagnostic("editor: refused an edit of bytes " + std::to_string(start) +
                                  ".." + std::to_string(end) + " in a text of " +
                                  std::to_string(text_.size()) + " bytes");
    return false;
  }
  const ui::Instant now = cx.now();
  if (!coalesce) {
    push_undo();
    last_edit_.reset();
  } else {
    // The gap is measured from the previous coalesced edit, not from the first one in the step.
    // For example, 'a' at 0s and 'b' at 0.4s share a step, while 'c' at 1.5s starts a new one.
    bool join = new_text.find('\n') == std::string_view::npos && last_edit_ &&
                (now < *last_edit_ || now - *last_edit_ < std::chrono::seconds(1));
    if (!join) push_undo();
    last_edit_ = now;
  }
  text_.replace(start, end - start, new_text);
  const size_t cursor = start + new_text.size();
  selection_ = {cursor, cursor, false};
  marked_range_.reset();
  goal_x_.reset();
  autoscroll_ = true;
  cx.emit(EditorEvent{EditorEvent::Changed});
  cx.notify();
  return true;
}

void Editor::trim_history(std::deque<Snapshot>& receiving) {
  while (receiving.size() > kUndoLimit) receiving.pop_front();
  auto total = [&] {
    size_t n = 0;
    for (const auto& s : undo_stack_) n += s.text.size();
    for (const auto& s : redo_stack_) n += s.text.size();
    return n;
  };
  // The newest step always stays, so the last edit can be undone whatever its size.
  while (receiving.size() > 1 && total() > undo_byte_limit) receiving.pop_front();
}

void Editor::push_undo() {
  undo_stack_.push_back({text_, selection_.start, selection_.end});
  redo_stack_.clear();
  trim_history(undo_stack_);
}

void Editor::restore(Snapshot snapshot, Cx& cx) {
  text_ = std::move(snapshot.text);
  const size_t end = std::min(snapshot.end, text_.size());
  // Start is clamped against the already clamped end, so the restored selection never inverts.
  selection_ = {std::min(snapshot.start, end), end, false};
  marked_range_.reset();
  last_edit_.reset();
  autoscroll_ = true;
  cx.emit(EditorEvent{EditorEvent::Changed});
  cx.notify();
}

void Editor::undo(Cx& cx) {
  if (undo_stack_.empty()) return;
  Snapshot s = std::move(undo_stack_.back());
  undo_stack_.pop_back();
  redo_stack_.push_back({text_, selection_.start, selection_.end});
  restore(std::move(s), cx);
  trim_history(redo_stack_);
}

void Editor::redo(Cx& cx) {
  if (redo_stack_.empty()) return;
  Snapshot s = std::move(redo_stack_.back());
  redo_stack_.pop_back();
  undo_stack_.push_back({text_, selection_.start, selection_.end});
  restore(std::move(s), cx);
  // Only the byte bound applies here: the two stacks together never pass 200 steps.
  while (undo_stack_.size() > 1) {
    size_t n = 0;
    for (const auto& u : undo_stack_) n += u.text.size();
    for (const auto& r : redo_stack_) n += r.text.size();
    if (n <= undo_byte_limit) break;
    undo_stack_.pop_front();
  }
}

void Editor::move_to(size_t offset) {
  offset = clamp_offset(offset);
  selection_ = {offset, offset, false};
}

void Editor::select_to(size_t offset) {
  offset = clamp_offset(offset);
  // Moves the head and keeps the anchor. From 5..5, select_to(2) sets end to 2, and the swap then
  // makes 2..5, reversed, with head 2.
  if (selection_.reversed)
    selection_.start = offset;
  else
    selection_.end = offset;
  if (selection_.start > selection_.end) {
    std::swap(selection_.start, selection_.end);
    selection_.reversed = !selection_.reversed;
  }
}

}  // namespace tavlin::editor
