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
  text = std::move(new_text);
  selection = {};
  marked_range.reset();
  scroll_y = 0;
  undo_stack.clear();
  redo_stack.clear();
  last_edit.reset();
  cx.notify();
}

void Editor::clear(Cx& cx) { set_text(std::string(), cx); }

bool Editor::replace_range(size_t start, size_t end, std::string_view new_text, bool coalesce,
                           Cx& cx) {
  if (start > end || end > text.size() || !is_char_boundary(text, start) ||
      !is_char_boundary(text, end)) {
    tavlin_base::print_diagnostic("editor: refused an edit of bytes " + std::to_string(start) +
                                  ".." + std::to_string(end) + " in a text of " +
                                  std::to_string(text.size()) + " bytes");
    return false;
  }
  const ui::Instant now = cx.now();
  if (!coalesce) {
    push_undo();
    last_edit.reset();
  } else {
    bool join = new_text.find('\n') == std::string_view::npos && last_edit &&
                (now < *last_edit || now - *last_edit < std::chrono::seconds(1));
    if (!join) push_undo();
    last_edit = now;
  }
  text.replace(start, end - start, new_text);
  const size_t cursor = start + new_text.size();
  selection = {cursor, cursor, false};
  marked_range.reset();
  goal_x.reset();
  autoscroll = true;
  cx.emit(EditorEvent{EditorEvent::Changed});
  cx.notify();
  return true;
}

void Editor::trim_history(std::deque<Snapshot>& receiving) {
  while (receiving.size() > kUndoLimit) receiving.pop_front();
  auto total = [&] {
    size_t n = 0;
    for (const auto& s : undo_stack) n += s.text.size();
    for (const auto& s : redo_stack) n += s.text.size();
    return n;
  };
  // The newest step always stays, so the last edit can be undone whatever its size.
  while (receiving.size() > 1 && total() > undo_byte_limit) receiving.pop_front();
}

void Editor::push_undo() {
  undo_stack.push_back({text, selection.start, selection.end});
  redo_stack.clear();
  trim_history(undo_stack);
}

void Editor::restore(Snapshot snapshot, Cx& cx) {
  text = std::move(snapshot.text);
  const size_t end = std::min(snapshot.end, text.size());
  selection = {std::min(snapshot.start, end), end, false};
  marked_range.reset();
  last_edit.reset();
  autoscroll = true;
  cx.emit(EditorEvent{EditorEvent::Changed});
  cx.notify();
}

void Editor::undo(Cx& cx) {
  if (undo_stack.empty()) return;
  Snapshot s = std::move(undo_stack.back());
  undo_stack.pop_back();
  redo_stack.push_back({text, selection.start, selection.end});
  restore(std::move(s), cx);
  trim_history(redo_stack);
}

void Editor::redo(Cx& cx) {
  if (redo_stack.empty()) return;
  Snapshot s = std::move(redo_stack.back());
  redo_stack.pop_back();
  undo_stack.push_back({text, selection.start, selection.end});
  restore(std::move(s), cx);
  // Only the byte bound applies here: the two stacks together never pass 200 steps.
  while (undo_stack.size() > 1) {
    size_t n = 0;
    for (const auto& u : undo_stack) n += u.text.size();
    for (const auto& r : redo_stack) n += r.text.size();
    if (n <= undo_byte_limit) break;
    undo_stack.pop_front();
  }
}

void Editor::move_to(size_t offset) {
  offset = clamp_offset(offset);
  selection = {offset, offset, false};
}

void Editor::select_to(size_t offset) {
  offset = clamp_offset(offset);
  if (selection.reversed)
    selection.start = offset;
  else
    selection.end = offset;
  if (selection.start > selection.end) {
    std::swap(selection.start, selection.end);
    selection.reversed = !selection.reversed;
  }
}

}  // namespace tavlin::editor
