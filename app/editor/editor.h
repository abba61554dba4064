// tavlin::editor::Editor: the one text field of the system, one-line or multi-line.
//
// An owner creates it as an entity, sets its settings and shows it with ui::view:
//
//   auto body = app.new_entity(editor::Editor::multi_line(14, "Write something…"));
//   auto sub = cx.subscribe<editor::EditorEvent>(body, [](Owner& self, auto, const
//       editor::EditorEvent& e, auto& cx) { if (e.kind == editor::EditorEvent::Changed) ... });
//   body.update(app, [&](editor::Editor& e, auto& cx) { e.set_text(saved, cx); });
//   ... .child(ui::view(body)) ...
//
// Text positions are byte offsets into UTF-8, always on character boundaries. Every change
// of the text goes through replace_range (one undo snapshot, coalesced for typing), except
// set_text and clear, which load new content without history, and reload_text, which loads
// it as one undo step. Owners read the text and selection; the rest of the state (history,
// layout, scrolling, the goal column) is the editor's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor/highlight.h"
#include "app/editor/layout.h"
#include "ui/app.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/input.h"

namespace tavlin::editor {

struct Selection {
  size_t start = 0;
  size_t end = 0;
  bool reversed = false;  // the head is start

  size_t head() const { return reversed ? start : end; }
  size_t anchor() const { return reversed ? end : start; }
  bool empty() const { return start == end; }
  friend bool operator==(const Selection&, const Selection&) = default;
};

// One undo or redo step.
struct Snapshot {
  std::string text;
  size_t start = 0;
  size_t end = 0;
};

// What an editor tells its owner. Subscribers receive it after the handler that caused it.
struct EditorEvent {
  enum Kind { Changed, CmdClick, Submit, MoveUp, MoveDown, Escape };
  Kind kind = Changed;
  size_t offset = 0;  // CmdClick: the byte offset under the pointer
  friend bool operator==(const EditorEvent&, const EditorEvent&) = default;
};

class Editor {
 public:
  using Cx = ui::Context<Editor>;
  static constexpr size_t kUndoLimit = 200;
  // Total bytes the two history stacks may hold; past it the oldest steps go. At 200 steps
  // this only bites on texts above 320 KiB.
  static constexpr size_t kDefaultUndoByteLimit = size_t{64} << 20;

  // A note-style field: soft wrap, multi-line.
  static Editor multi_line(float font_size, std::string placeholder = {});
  // A search-style field: no wrap, Enter submits, Escape clears.
  static Editor one_line(float font_size, std::string placeholder = {});

  // ---- Settings (owners set them, then notify)
  std::string placeholder;
  std::optional<std::string> font_family;  // none: the user-interface font
  float font_size = 14;
  std::vector<std::optional<Annotation>> annotations;
  float annotation_width = 0;
  ui::FocusHandle focus_handle;
  bool single_line = false;
  bool soft_wrap = true;
  bool escape_emits = false;
  std::optional<Highlighter> highlighter;
  size_t undo_byte_limit = kDefaultUndoByteLimit;

  // ---- State (read-only; it changes through the calls below)
  const std::string& text() const { return text_; }
  const Selection& selection() const { return selection_; }
  // The input method's composition, underlined until it is committed.
  std::optional<ByteRange> marked_range() const { return marked_range_; }
  float scroll_y() const { return scroll_y_; }
  // The last frame's layout; none before the first frame.
  const std::optional<EditorLayout>& layout() const { return layout_; }
  size_t undo_steps() const { return undo_stack_.size(); }
  size_t redo_steps() const { return redo_stack_.size(); }

  // ---- Editing core
  // Replaces the whole text without history; emits nothing.
  void set_text(std::string new_text, Cx& cx);
  // Replaces the whole text as one undo step that brings back what the editor held,
  // keeping the selection (brought onto character boundaries); emits nothing.
  void reload_text(std::string new_text, Cx& cx);
  void clear(Cx& cx);
  // Selects `selection`, which lies on character boundaries of the text, and scrolls its
  // head into view.
  void set_selection(Selection selection, Cx& cx);
  // The one editing primitive. A range outside the text or off character boundaries is
  // refused (with a diagnostic) and false returned. `coalesce`: typed text within a second
  // of the previous typed text joins its undo step, unless it holds a line feed.
  bool replace_range(size_t start, size_t end, std::string_view new_text, bool coalesce, Cx& cx);
  void undo(Cx& cx);
  void redo(Cx& cx);
  void move_to(size_t offset);
  void select_to(size_t offset);
  void emit(EditorEvent event, Cx& cx) { cx.emit(event); }
  void notify(Cx& cx) { cx.notify(); }

  // ---- Position helpers
  static size_t previous_word_start(std::string_view text, size_t offset);
  static size_t next_word_end(std::string_view text, size_t offset);
  // The visual row holding `offset`, from the last layout; none without one, or when it was
  // made for a longer text.
  std::optional<ByteRange> row_range(size_t offset) const;
  // One visual row up (-1) or down (+1) from the head, keeping goal_x; more rows for a
  // larger direction.
  size_t move_vertically(float direction);
  // The rows a page moves: those the last frame showed whole, at least one.
  size_t page_rows() const;
  // An offset read from the last frame's layout, brought into the current text.
  size_t clamp_offset(size_t offset) const;

  // ---- Actions (each returns false when it lets the keystroke pass)
  bool backspace(Cx& cx);
  bool delete_forward(Cx& cx);
  bool delete_word_left(Cx& cx);
  bool delete_to_line_start(Cx& cx);
  bool delete_word_right(Cx& cx);
  void left(Cx& cx);
  void right(Cx& cx);
  void up(Cx& cx);
  void down(Cx& cx);
  void select_left(Cx& cx);
  void select_right(Cx& cx);
  void select_up(Cx& cx);
  void select_down(Cx& cx);
  void word_left(Cx& cx);
  void word_right(Cx& cx);
  void select_word_left(Cx& cx);
  void select_word_right(Cx& cx);
  void line_start(Cx& cx);
  void line_end(Cx& cx);
  void select_line_start(Cx& cx);
  void select_line_end(Cx& cx);
  // Both let the keystroke pass when the cursor is already there, so that an owner's binding
  // of the same key (the code tools' Ctrl+Down to the results) takes it.
  bool doc_start(Cx& cx);
  bool doc_end(Cx& cx);
  void select_doc_start(Cx& cx);
  void select_doc_end(Cx& cx);
  // A page of rows up (-1) or down (+1), the view following so the cursor keeps its place
  // in it; a one-line field goes to its start or end. `extend`: the selecting form.
  void page(int direction, bool extend, Cx& cx);
  void select_all(Cx& cx);
  void newline(Cx& cx);
  // In a one-line field, moves focus to the next field of `window`.
  void indent(ui::Window& window, Cx& cx);
  bool copy(Cx& cx);
  void cut(Cx& cx);
  void paste(Cx& cx);
  bool clear_action(Cx& cx);

  // ---- Text-input client (UTF-16 positions over the whole text)
  ui::Utf16Selection ime_selected_range() const;
  std::optional<ui::Utf16Range> ime_marked_range() const;
  std::string ime_text_for_range(ui::Utf16Range range, ui::Utf16Range& adjusted) const;
  void ime_replace_text(std::optional<ui::Utf16Range> range, std::string_view new_text, Cx& cx);
  void ime_replace_and_mark(std::optional<ui::Utf16Range> range, std::string_view new_text,
                            std::optional<ui::Utf16Range> selected, Cx& cx);
  void ime_unmark();
  std::optional<ui::Bounds> ime_bounds_for_range(ui::Utf16Range range, ui::Bounds element) const;
  size_t ime_index_for_point(ui::Point point) const;

  // ---- Mouse
  void on_mouse_down(const ui::MouseDownEvent& e, ui::Window& window, Cx& cx);
  void on_mouse_up(const ui::MouseUpEvent& e, ui::Window& window, Cx& cx);
  void on_mouse_move(const ui::MouseMoveEvent& e, ui::Window& window, Cx& cx);
  void on_scroll_wheel(const ui::ScrollWheelEvent& e, ui::Window& window, Cx& cx);
  // A middle click pastes the primary selection at the pointer, moving the cursor there.
  void on_middle_down(const ui::MouseDownEvent& e, ui::Window& window, Cx& cx);
  void end_selecting() { selecting_ = false; }
  // The byte offset under a window position.
  size_t pointer_offset(ui::Point p) const;

  // ---- View
  ui::Element render(ui::Window& window, Cx& cx);

 private:
  friend class EditorElement;      // lays out and scrolls each frame
  friend struct EditorTestAccess;  // tests set up and inspect the state below

  void push_undo();
  void restore(Snapshot snapshot, Cx& cx);
  void motion_epilogue(Cx& cx);
  // Text selected by the user becomes the primary selection, as in every X11 text field.
  void publish_primary(Cx& cx);
  // Puts pasted text (from a clipboard or the primary selection) in place of the selection.
  void insert_pasted(const std::optional<std::string>& text, Cx& cx);
  ByteRange replacement_range(std::optional<ui::Utf16Range> range) const;
  void add_snapshot_bytes(size_t n) { history_bytes_ += n; }
  void trim_history(std::deque<Snapshot>& receiving);

  std::string text_;
  Selection selection_;
  std::optional<ByteRange> marked_range_;
  std::deque<Snapshot> undo_stack_;
  std::deque<Snapshot> redo_stack_;
  std::optional<ui::Instant> last_edit_;  // typed text: the time of the last coalesced edit
  std::optional<float> goal_x_;           // the x vertical motion keeps
  bool autoscroll_ = false;               // the next frame scrolls the head into view
  bool selecting_ = false;                // a drag selection is under way
  float scroll_y_ = 0;
  std::optional<EditorLayout> layout_;
  size_t history_bytes_ = 0;
};

// ---- Pure helpers shared by the actions (exposed for tests and benchmarks)

// Line feed after "\r\n", four spaces per tab, and in a one-line field spaces for line feeds.
std::string normalize_paste(std::string_view pasted, bool single_line);

// The edit Enter makes at the selection [s, e): the range to replace and the text.
struct NewlineEdit {
  ByteRange range;
  std::string text;
};
NewlineEdit newline_edit(std::string_view text, size_t s, size_t e);

// Start of the logical line holding `offset`, and its end (the next "\n" or the text's end).
size_t logical_line_start(std::string_view text, size_t offset);
size_t logical_line_end(std::string_view text, size_t offset);
size_t previous_char_boundary(std::string_view text, size_t offset);
size_t next_char_boundary(std::string_view text, size_t offset);
// The largest character boundary at or before `offset` (clamped to the text).
size_t floor_char_boundary(std::string_view text, size_t offset);
bool is_char_boundary(std::string_view text, size_t offset);

ui::Utf16Range utf16_range_from_bytes(std::string_view text, size_t start, size_t end);
ByteRange byte_range_from_utf16(std::string_view text, ui::Utf16Range range);

// Word characters: Unicode alphabetic or numeric, or "_".
bool is_word_char(char32_t c);
bool is_whitespace(char32_t c);
// The code point starting at `offset` and its byte length: U+FFFD and the length of the
// maximal subpart for ill-formed bytes (base/utf8.h); {0, 0} at or past the end.
std::pair<char32_t, size_t> decode_at(std::string_view text, size_t offset);

}  // namespace tavlin::editor
