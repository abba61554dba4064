// How the notepad draws itself: the search field, the note list and the new-note button
// in a column on the left; the note editor, the writing tools over it and the status
// line on the right.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/accessories/notepad/notepad.h"
#include "app/hotkeys/hotkey_label.h"
#include "app/workbench/relative_age.h"
#include "core/theme/theme.h"
#include "ui/window.h"

namespace tavlin::accessories::notepad {

namespace fs = std::filesystem;

namespace {

// The left column's fixed width; flex_none keeps it from growing or shrinking.
constexpr float kListWidth = 200;

// A snippet as shown: without the match markers.
std::string plain_snippet(std::string_view snippet) {
  std::string out;
  out.reserve(snippet.size());
  // Drops every 0x01 and 0x02 byte and passes all others through, so multi-byte UTF-8 stays whole
  // and the result is never longer than the input.
  for (char c : snippet) {
    if (c != '\x01' && c != '\x02') out.push_back(c);
  }
  return out;
}

// One list entry, gathered first so its strings can be moved into the elements afterwards.
struct Row {
  fs::path path;
  std::string title;
  std::string subtitle;
  bool scratch = false;
  bool highlighted = false;
};

}  // namespace

// Rebuilds the whole panel each frame from the notepad's state: the notes, the hits, the
// selection, the open path, the notice and the status.
ui::Element Notepad::render(ui::Window& window, Cx& cx) {
  ui::App& app = cx.app();
  // In this frame, so that a key typed right after (Enter on a search hit, then the text)
  // goes to the note and not to the search field.
  if (std::exchange(focus_note_editor, false)) window.focus(note_editor.read(app).focus_handle);
  const auto& theme = tavlin_core::theme::global_theme(app);

  std::vector<Row> rows;
  const std::vector<const NoteEntry*> visible = visible_notes();
  rows.reserve(visible.size());
  for (size_t i = 0; i < visible.size(); ++i) {
    const NoteEntry& note = *visible[i];
    Row row{note.path, note.title, {}, note.is_scratch, false};
    // With no search, the subtitle is the note's age ("Always here" for the scratch note) and the
    // open note is highlighted. During a search, the subtitle is the hit's snippet and the
    // selected index is highlighted.
    if (!hits) {
      row.subtitle = note.is_scratch ? "Always here" : workbench::relative_age_text(note.modified);
      row.highlighted = same_path(note.path, open_path);
    } else {
      // The first hit with the same path wins. A visible note with no hit keeps an empty subtitle.
      for (const SearchHit& hit : *hits) {
        if (same_path(hit.path, note.path)) {
          row.subtitle = plain_snippet(hit.snippet);
          break;
        }
      }
      row.highlighted = i == selected;
    }
    rows.push_back(std::move(row));
  }

  auto list =
      ui::div().id("notes").flex_col().flex_1().min_h(0).gap(1).overflow_y_scroll().track_scroll(
          list_scroll);
  // The placeholder shows only while a search is active and nothing matches. An empty folder with
  // no search shows an empty list.
  if (hits && rows.empty()) {
    list.child(ui::div()
                   .py(8)
                   .px(16)
                   .text_size(12)
                   .text_color(theme.muted)
                   .child(ui::text("No notes match")));
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    Row& row = rows[i];
    const float weight = row.scratch ? 600 : 400;
    auto item =
        ui::div()
            .id("note-" + std::to_string(i))
            .flex_col()
            .ml(6)
            .mr(6)
            .py(6)
            .px(10)
            .rounded(6)
            .overflow_hidden()
            .whitespace_nowrap()
            .on_click(
                cx.handler([path = row.path](Notepad& self, const ui::ClickEvent&, ui::Window& w,
                                             Cx& cx) { self.on_note_click(path, w, cx); }))
            .child(ui::div().text_size(13).font_weight(weight).child(std::move(row.title)))
            .child(ui::div().text_size(11).text_color(theme.muted).child(std::move(row.subtitle)));
    // A highlighted row gets the selection colour and no hover effect.
    if (row.highlighted) {
      item.bg(theme.selection);
    } else {
      item.hover({.background = theme.surface});
    }
    list.child(std::move(item));
  }

  auto search_box =
      ui::div()
          .id("note-search")
          .m(8)
          .h(28)
          .py(4)
          .px(8)
          .rounded(6)
          .bg(theme.surface)
          .on_mouse_down(ui::MouseButton::Left,
                         cx.handler([](Notepad& self, const ui::MouseDownEvent&, ui::Window&,
                                       Cx& cx) { self.search_field_entered(cx); }))
          .child(ui::view(search_editor));
  auto left = ui::div()
                  .flex_col()
                  .w(kListWidth)
                  .flex_none()
                  .border_r(1)
                  .border_color(theme.border)
                  .child(std::move(search_box))
                  .child(std::move(list))
                  .child(ui::div()
                             .id("new-note")
                             .flex_row()
                             .justify_between()
                             .py(8)
                             .px(16)
                             .border_t(1)
                             .border_color(theme.border)
                             .text_size(12)
                             .text_color(theme.muted)
                             .on_click(cx.handler([](Notepad& self, const ui::ClickEvent&,
                                                     ui::Window&, Cx& cx) { self.new_note(cx); }))
                             .child(ui::text("New note"))
                             .child(ui::text(hotkeys::keystroke_label("cmd-n"))));

  auto editor_box =
      ui::div().flex_col().flex_1().min_h(0).pt(16).px(20).child(ui::view(note_editor));
  // The writing tools float over the bottom of the editor only while they are open.
  if (writing_tools.read(app).open()) {
    editor_box.child(
        ui::div().absolute().left(16).right(16).bottom(12).child(ui::view(writing_tools)));
  }
  auto right = ui::div().flex_col().flex_1().min_w(0).child(std::move(editor_box));
  // The link notice wins over the status. The status is hidden, not cleared, and shows again once
  // the notice is gone.
  if (link_notice) {
    right.child(
        ui::div().py(8).px(20).text_size(12).text_color(theme.muted).child(ui::text(*link_notice)));
  } else if (status) {
    right.child(
        ui::div().py(8).px(20).text_size(12).text_color(theme.danger).child(ui::text(*status)));
  }

  // The key context scopes these actions to the panel. PreviousNote and NextNote call
  // move_selection directly, without the finish_search that the arrow keys in the search field run
  // first.
  return ui::div()
      .key_context("Notepad")
      .flex_row()
      .size_full()
      .on_action<tavlin::notepad::WritingToolsMenu>(
          cx.handler([](Notepad& self, const auto&, ui::Window& w, Cx& cx) {
            self.writing_tools_menu(w, cx);
          }))
      .on_action<tavlin::notepad::NewNote>(
          cx.handler([](Notepad& self, const auto&, ui::Window&, Cx& cx) { self.new_note(cx); }))
      .on_action<tavlin::notepad::FindNote>(cx.handler(
          [](Notepad& self, const auto&, ui::Window& w, Cx& cx) { self.find_note(w, cx); }))
      .on_action<tavlin::notepad::PreviousNote>(cx.handler(
          [](Notepad& self, const auto&, ui::Window&, Cx& cx) { self.move_selection(-1, cx); }))
      .on_action<tavlin::notepad::NextNote>(cx.handler(
          [](Notepad& self, const auto&, ui::Window&, Cx& cx) { self.move_selection(1, cx); }))
      .on_action<tavlin::notepad::TrashNote>(
          cx.handler([](Notepad& self, const auto&, ui::Window&, Cx& cx) { self.trash_note(cx); }))
      .child(std::move(left))
      .child(std::move(right));
}

}  // namespace tavlin::accessories::notepad
