// The panel's actions: every keyboard command inside the panel is one of these values.
//
// Each action's name is "namespace::Name" as the key tables and listeners know it; the C++
// type lives in the matching namespace under `tavlin` (the action "editor::Backspace" is
// tavlin::editor::Backspace), so code inside `tavlin` writes editor::Backspace.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <tuple>

#include "ui/action.h"

namespace tavlin {

// Bound to escape and cmd-w with no key context. Any deeper binding for the same keystroke runs
// first, such as editor::Clear in a one-line field or writing_tools::Cancel.
struct HidePanel : ui::ActionBase<HidePanel> {
  static constexpr std::string_view kName = "tavlin::HidePanel";
};
// Bound to cmd-, with no context, so it works even while a field has focus.
struct ShowSettings : ui::ActionBase<ShowSettings> {
  static constexpr std::string_view kName = "tavlin::ShowSettings";
};
// Bound to both ctrl-tab and cmd-shift-]. PreviousAccessory has the matching pair ctrl-shift-tab
// and cmd-shift-[.
struct NextAccessory : ui::ActionBase<NextAccessory> {
  static constexpr std::string_view kName = "tavlin::NextAccessory";
};
struct PreviousAccessory : ui::ActionBase<PreviousAccessory> {
  static constexpr std::string_view kName = "tavlin::PreviousAccessory";
};
// Bound to tab only outside fields, because editor::Indent takes tab in every field. Inside
// CodeTools it also sits on cmd-down.
struct FocusNext : ui::ActionBase<FocusNext> {
  static constexpr std::string_view kName = "tavlin::FocusNext";
};
// Bound to shift-tab and, in CodeTools, cmd-up. The editor table has no shift-tab row, so this
// reaches fields too.
struct FocusPrevious : ui::ActionBase<FocusPrevious> {
  static constexpr std::string_view kName = "tavlin::FocusPrevious";
};
// Opens the accessory at `index` in the fixed order (0 is the Notepad); an index past the
// end, up to the largest value, means the last accessory. Made only in code.
struct SelectAccessory : ui::ActionBase<SelectAccessory> {
  // The one action whose value carries data; every other type here is empty and equal to any other
  // value of itself.
  static constexpr std::string_view kName = "tavlin::SelectAccessory";
  // Zero-based. The key table makes cmd-1 through cmd-9 into indices 0 through 8, so cmd-6 gives
  // 5.
  uint64_t index = 0;

  // Needed so code that default-constructs every type in AllActions can make this one; that value
  // has index 0.
  SelectAccessory() = default;
  explicit SelectAccessory(uint64_t i) : index(i) {}
  // Compares only index, so SelectAccessory(2) matches another SelectAccessory(2) but not
  // SelectAccessory(3).
  friend bool operator==(const SelectAccessory& a, const SelectAccessory& b) {
    return a.index == b.index;
  }
  // Returns the same error for every input, including an object with an "index" key. Its data
  // therefore never comes from a key map file.
  static ui::ActionBuildResult build_from_json(nlohmann::json value);
};

namespace editor {
// Bound to both backspace and shift-backspace.
struct Backspace : ui::ActionBase<Backspace> {
  static constexpr std::string_view kName = "editor::Backspace";
};
struct Delete : ui::ActionBase<Delete> {
  static constexpr std::string_view kName = "editor::Delete";
};
// Bound to alt-backspace and cmd-backspace. The Clipboard accessory's DeleteClip shares
// cmd-backspace and runs when a field lets this pass.
struct DeleteWordLeft : ui::ActionBase<DeleteWordLeft> {
  static constexpr std::string_view kName = "editor::DeleteWordLeft";
};
// Bound to ctrl-u, the key for deleting to the line start.
struct DeleteToLineStart : ui::ActionBase<DeleteToLineStart> {
  static constexpr std::string_view kName = "editor::DeleteToLineStart";
};
struct Left : ui::ActionBase<Left> {
  static constexpr std::string_view kName = "editor::Left";
};
struct Right : ui::ActionBase<Right> {
  static constexpr std::string_view kName = "editor::Right";
};
struct Up : ui::ActionBase<Up> {
  static constexpr std::string_view kName = "editor::Up";
};
struct Down : ui::ActionBase<Down> {
  static constexpr std::string_view kName = "editor::Down";
};
struct SelectLeft : ui::ActionBase<SelectLeft> {
  static constexpr std::string_view kName = "editor::SelectLeft";
};
struct SelectRight : ui::ActionBase<SelectRight> {
  static constexpr std::string_view kName = "editor::SelectRight";
};
struct SelectUp : ui::ActionBase<SelectUp> {
  static constexpr std::string_view kName = "editor::SelectUp";
};
struct SelectDown : ui::ActionBase<SelectDown> {
  static constexpr std::string_view kName = "editor::SelectDown";
};
// Bound to alt-left and cmd-left, both moving by word.
struct WordLeft : ui::ActionBase<WordLeft> {
  static constexpr std::string_view kName = "editor::WordLeft";
};
struct WordRight : ui::ActionBase<WordRight> {
  static constexpr std::string_view kName = "editor::WordRight";
};
struct SelectWordLeft : ui::ActionBase<SelectWordLeft> {
  static constexpr std::string_view kName = "editor::SelectWordLeft";
};
struct SelectWordRight : ui::ActionBase<SelectWordRight> {
  static constexpr std::string_view kName = "editor::SelectWordRight";
};
// Bound to home and ctrl-a. Since cmd is Ctrl on Linux, the later cmd-a row gives ctrl-a to
// SelectAll instead.
struct LineStart : ui::ActionBase<LineStart> {
  static constexpr std::string_view kName = "editor::LineStart";
};
// Bound to end and ctrl-e. Unlike ctrl-a, ctrl-e has no later row taking it.
struct LineEnd : ui::ActionBase<LineEnd> {
  static constexpr std::string_view kName = "editor::LineEnd";
};
struct SelectLineStart : ui::ActionBase<SelectLineStart> {
  static constexpr std::string_view kName = "editor::SelectLineStart";
};
struct SelectLineEnd : ui::ActionBase<SelectLineEnd> {
  static constexpr std::string_view kName = "editor::SelectLineEnd";
};
// Bound to cmd-up and cmd-home. In CodeTools, cmd-up belongs to FocusPrevious in the panel table,
// and that binding wins because its context is checked first there.
struct DocStart : ui::ActionBase<DocStart> {
  static constexpr std::string_view kName = "editor::DocStart";
};
struct DocEnd : ui::ActionBase<DocEnd> {
  static constexpr std::string_view kName = "editor::DocEnd";
};
struct SelectDocStart : ui::ActionBase<SelectDocStart> {
  static constexpr std::string_view kName = "editor::SelectDocStart";
};
struct SelectDocEnd : ui::ActionBase<SelectDocEnd> {
  static constexpr std::string_view kName = "editor::SelectDocEnd";
};
// Bound to cmd-a, which comes after ctrl-a in the table and so wins that shared key.
struct SelectAll : ui::ActionBase<SelectAll> {
  static constexpr std::string_view kName = "editor::SelectAll";
};
// Bound to enter and shift-enter in any field. Inside WritingTools a focused editor's enter wins
// over writing_tools::Confirm.
struct Newline : ui::ActionBase<Newline> {
  static constexpr std::string_view kName = "editor::Newline";
};
// Bound to tab in every field, single-line ones included. Without this row, tab in a field would
// reach FocusNext.
struct Indent : ui::ActionBase<Indent> {
  static constexpr std::string_view kName = "editor::Indent";
};
// Bound to cmd-c and cmd-insert. When this passes, the Clipboard's CopyClip on the same key runs
// next.
struct Copy : ui::ActionBase<Copy> {
  static constexpr std::string_view kName = "editor::Copy";
};
// Bound to cmd-x and shift-delete.
struct Cut : ui::ActionBase<Cut> {
  static constexpr std::string_view kName = "editor::Cut";
};
// Bound to cmd-v and shift-insert.
struct Paste : ui::ActionBase<Paste> {
  static constexpr std::string_view kName = "editor::Paste";
};
struct Undo : ui::ActionBase<Undo> {
  static constexpr std::string_view kName = "editor::Undo";
};
// Bound to both cmd-shift-z and cmd-y.
struct Redo : ui::ActionBase<Redo> {
  static constexpr std::string_view kName = "editor::Redo";
};
// Bound to escape only in the SingleLine context, never in multi-line fields. There escape goes
// straight to HidePanel.
struct Clear : ui::ActionBase<Clear> {
  static constexpr std::string_view kName = "editor::Clear";
};
// The Linux text-field keys the tables above lack.
struct DeleteWordRight : ui::ActionBase<DeleteWordRight> {
  static constexpr std::string_view kName = "editor::DeleteWordRight";
};
// Bound to pageup. With shift it becomes SelectPageUp.
struct PageUp : ui::ActionBase<PageUp> {
  static constexpr std::string_view kName = "editor::PageUp";
};
// Bound to pagedown. With shift it becomes SelectPageDown.
struct PageDown : ui::ActionBase<PageDown> {
  static constexpr std::string_view kName = "editor::PageDown";
};
struct SelectPageUp : ui::ActionBase<SelectPageUp> {
  static constexpr std::string_view kName = "editor::SelectPageUp";
};
struct SelectPageDown : ui::ActionBase<SelectPageDown> {
  static constexpr std::string_view kName = "editor::SelectPageDown";
};
}  // namespace editor

namespace calculator {
// Bound to cmd-enter in Calculator. The same key means CopyOutput in CodeTools, Call in Contacts,
// and nothing in Notepad.
struct CopyResult : ui::ActionBase<CopyResult> {
  static constexpr std::string_view kName = "calculator::CopyResult";
};
}  // namespace calculator

namespace code_tools {
// Bound to cmd-alt-up and cmd-pageup in CodeTools. Notepad binds the same two keys to
// PreviousNote, and the focused accessory's context picks which one runs.
struct PreviousTool : ui::ActionBase<PreviousTool> {
  static constexpr std::string_view kName = "code_tools::PreviousTool";
};
// Bound to cmd-alt-down and cmd-pagedown in CodeTools, the counterpart of PreviousTool.
struct NextTool : ui::ActionBase<NextTool> {
  static constexpr std::string_view kName = "code_tools::NextTool";
};
// Bound to cmd-enter in CodeTools.
struct CopyOutput : ui::ActionBase<CopyOutput> {
  static constexpr std::string_view kName = "code_tools::CopyOutput";
};
// Bound to cmd-r in CodeTools.
struct Regenerate : ui::ActionBase<Regenerate> {
  static constexpr std::string_view kName = "code_tools::Regenerate";
};
// Bound to cmd-t in CodeTools. CalendarView binds the same key to calendar::Today.
struct TryPattern : ui::ActionBase<TryPattern> {
  static constexpr std::string_view kName = "code_tools::TryPattern";
};
}  // namespace code_tools

namespace clipboard {
// Bound to cmd-c in Clipboard. It runs only after editor::Copy passes on, or when no field has
// focus.
struct CopyClip : ui::ActionBase<CopyClip> {
  static constexpr std::string_view kName = "clipboard::CopyClip";
};
// Bound to cmd-backspace in Clipboard. It sits behind editor::DeleteWordLeft whenever a field has
// focus.
struct DeleteClip : ui::ActionBase<DeleteClip> {
  static constexpr std::string_view kName = "clipboard::DeleteClip";
};
// Bound to cmd-i in Clipboard.
struct IgnoreApp : ui::ActionBase<IgnoreApp> {
  static constexpr std::string_view kName = "clipboard::IgnoreApp";
};
// Bound to cmd-p in Clipboard.
struct TogglePause : ui::ActionBase<TogglePause> {
  static constexpr std::string_view kName = "clipboard::TogglePause";
};
// Bound to cmd-shift-backspace in Clipboard. The editor table has no row for this key, so it works
// inside a field; Notepad uses the key for TrashNote.
struct ClearHistory : ui::ActionBase<ClearHistory> {
  static constexpr std::string_view kName = "clipboard::ClearHistory";
};
}  // namespace clipboard

namespace calendar {
// Bound to cmd-d in CalendarView.
struct ToggleWeek : ui::ActionBase<ToggleWeek> {
  static constexpr std::string_view kName = "calendar::ToggleWeek";
};
// Bound to cmd-t in CalendarView.
struct Today : ui::ActionBase<Today> {
  static constexpr std::string_view kName = "calendar::Today";
};
}  // namespace calendar

namespace contacts {
// Bound to cmd-enter in Contacts.
struct Call : ui::ActionBase<Call> {
  static constexpr std::string_view kName = "contacts::Call";
};
// Bound to cmd-shift-enter in Contacts.
struct FaceTime : ui::ActionBase<FaceTime> {
  static constexpr std::string_view kName = "contacts::FaceTime";
};
}  // namespace contacts

namespace notepad {
// Bound to cmd-j in Notepad.
struct WritingToolsMenu : ui::ActionBase<WritingToolsMenu> {
  static constexpr std::string_view kName = "notepad::WritingToolsMenu";
};
// Bound to cmd-n in Notepad.
struct NewNote : ui::ActionBase<NewNote> {
  static constexpr std::string_view kName = "notepad::NewNote";
};
// Bound to cmd-f in Notepad.
struct FindNote : ui::ActionBase<FindNote> {
  static constexpr std::string_view kName = "notepad::FindNote";
};
// Bound to cmd-alt-up and cmd-pageup in Notepad.
struct PreviousNote : ui::ActionBase<PreviousNote> {
  static constexpr std::string_view kName = "notepad::PreviousNote";
};
// Bound to cmd-alt-down and cmd-pagedown in Notepad.
struct NextNote : ui::ActionBase<NextNote> {
  static constexpr std::string_view kName = "notepad::NextNote";
};
// Bound to cmd-shift-backspace in Notepad.
struct TrashNote : ui::ActionBase<TrashNote> {
  static constexpr std::string_view kName = "notepad::TrashNote";
};
}  // namespace notepad

namespace writing_tools {
// A separate type from editor::Up despite the same short name. The registry tells them apart by
// their full kName, and values of the two never compare equal.
struct Up : ui::ActionBase<Up> {
  static constexpr std::string_view kName = "writing_tools::Up";
};
// Bound to down in WritingTools, where a focused editor's down wins.
struct Down : ui::ActionBase<Down> {
  static constexpr std::string_view kName = "writing_tools::Down";
};
// Bound to enter in WritingTools, where a focused editor's Newline wins.
struct Confirm : ui::ActionBase<Confirm> {
  static constexpr std::string_view kName = "writing_tools::Confirm";
};
// Bound to escape in WritingTools. It beats HidePanel because its context is deeper than the
// unscoped panel binding.
struct Cancel : ui::ActionBase<Cancel> {
  static constexpr std::string_view kName = "writing_tools::Cancel";
};
}  // namespace writing_tools

// Every action type, for registration and for code that handles them all alike.
using AllActions = std::tuple<
    HidePanel, ShowSettings, NextAccessory, PreviousAccessory, FocusNext, FocusPrevious,
    SelectAccessory, editor::Backspace, editor::Delete, editor::DeleteWordLeft,
    editor::DeleteToLineStart, editor::Left, editor::Right, editor::Up, editor::Down,
    editor::SelectLeft, editor::SelectRight, editor::SelectUp, editor::SelectDown, editor::WordLeft,
    editor::WordRight, editor::SelectWordLeft, editor::SelectWordRight, editor::LineStart,
    editor::LineEnd, editor::SelectLineStart, editor::SelectLineEnd, editor::DocStart,
    editor::DocEnd, editor::SelectDocStart, editor::SelectDocEnd, editor::SelectAll,
    editor::Newline, editor::Indent, editor::Copy, editor::Cut, editor::Paste, editor::Undo,
    editor::Redo, editor::Clear, editor::DeleteWordRight, editor::PageUp, editor::PageDown,
    editor::SelectPageUp, editor::SelectPageDown, calculator::CopyResult, code_tools::PreviousTool,
    code_tools::NextTool, code_tools::CopyOutput, code_tools::Regenerate, code_tools::TryPattern,
    clipboard::CopyClip, clipboard::DeleteClip, clipboard::IgnoreApp, clipboard::TogglePause,
    clipboard::ClearHistory, calendar::ToggleWeek, calendar::Today, contacts::Call,
    contacts::FaceTime, notepad::WritingToolsMenu, notepad::NewNote, notepad::FindNote,
    notepad::PreviousNote, notepad::NextNote, notepad::TrashNote, writing_tools::Up,
    writing_tools::Down, writing_tools::Confirm, writing_tools::Cancel>;

// Registers all 70 actions with the toolkit's registry. Called once at start-up, before
// the first binding is made; calling it again changes nothing.
void register_actions();

}  // namespace tavlin
