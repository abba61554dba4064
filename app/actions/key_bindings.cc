#include "app/actions/key_bindings.h"

#include <string>

namespace tavlin {

using ui::KeyBinding;

std::vector<KeyBinding> panel_key_bindings() {
  std::vector<KeyBinding> b;
  b.push_back(KeyBinding::make("escape", HidePanel{}));
  b.push_back(KeyBinding::make("cmd-w", HidePanel{}));
  b.push_back(KeyBinding::make("cmd-,", ShowSettings{}));
  b.push_back(KeyBinding::make("ctrl-tab", NextAccessory{}));
  b.push_back(KeyBinding::make("ctrl-shift-tab", PreviousAccessory{}));
  b.push_back(KeyBinding::make("cmd-shift-]", NextAccessory{}));
  b.push_back(KeyBinding::make("cmd-shift-[", PreviousAccessory{}));
  b.push_back(KeyBinding::make("tab", FocusNext{}));
  b.push_back(KeyBinding::make("shift-tab", FocusPrevious{}));
  b.push_back(KeyBinding::make("cmd-enter", calculator::CopyResult{}, "Calculator"));
  b.push_back(KeyBinding::make("cmd-alt-up", code_tools::PreviousTool{}, "CodeTools"));
  b.push_back(KeyBinding::make("cmd-alt-down", code_tools::NextTool{}, "CodeTools"));
  b.push_back(KeyBinding::make("cmd-enter", code_tools::CopyOutput{}, "CodeTools"));
  b.push_back(KeyBinding::make("cmd-r", code_tools::Regenerate{}, "CodeTools"));
  b.push_back(KeyBinding::make("cmd-t", code_tools::TryPattern{}, "CodeTools"));
  b.push_back(KeyBinding::make("cmd-c", clipboard::CopyClip{}, "Clipboard"));
  b.push_back(KeyBinding::make("cmd-backspace", clipboard::DeleteClip{}, "Clipboard"));
  b.push_back(KeyBinding::make("cmd-i", clipboard::IgnoreApp{}, "Clipboard"));
  b.push_back(KeyBinding::make("cmd-p", clipboard::TogglePause{}, "Clipboard"));
  b.push_back(KeyBinding::make("cmd-shift-backspace", clipboard::ClearHistory{}, "Clipboard"));
  b.push_back(KeyBinding::make("cmd-d", calendar::ToggleWeek{}, "CalendarView"));
  b.push_back(KeyBinding::make("cmd-t", calendar::Today{}, "CalendarView"));
  b.push_back(KeyBinding::make("cmd-enter", contacts::Call{}, "Contacts"));
  b.push_back(KeyBinding::make("cmd-shift-enter", contacts::FaceTime{}, "Contacts"));
  b.push_back(KeyBinding::make("cmd-j", notepad::WritingToolsMenu{}, "Notepad"));
  b.push_back(KeyBinding::make("up", writing_tools::Up{}, "WritingTools"));
  b.push_back(KeyBinding::make("down", writing_tools::Down{}, "WritingTools"));
  b.push_back(KeyBinding::make("enter", writing_tools::Confirm{}, "WritingTools"));
  b.push_back(KeyBinding::make("escape", writing_tools::Cancel{}, "WritingTools"));
  b.push_back(KeyBinding::make("cmd-n", notepad::NewNote{}, "Notepad"));
  b.push_back(KeyBinding::make("cmd-f", notepad::FindNote{}, "Notepad"));
  b.push_back(KeyBinding::make("cmd-alt-up", notepad::PreviousNote{}, "Notepad"));
  b.push_back(KeyBinding::make("cmd-alt-down", notepad::NextNote{}, "Notepad"));
  b.push_back(KeyBinding::make("cmd-shift-backspace", notepad::TrashNote{}, "Notepad"));
  for (uint64_t n = 1; n <= 9; ++n)
    b.push_back(KeyBinding::make("cmd-" + std::to_string(n), SelectAccessory(n - 1)));
  // Second keys for the rows whose keys window managers take for switching desktops.
  b.push_back(KeyBinding::make("cmd-pageup", notepad::PreviousNote{}, "Notepad"));
  b.push_back(KeyBinding::make("cmd-pagedown", notepad::NextNote{}, "Notepad"));
  // The code tools cycle on them too, the usual previous/next-tab keys.
  b.push_back(KeyBinding::make("cmd-pageup", code_tools::PreviousTool{}, "CodeTools"));
  b.push_back(KeyBinding::make("cmd-pagedown", code_tools::NextTool{}, "CodeTools"));
  // Tab indents in the code tools' inputs: Ctrl+Down and Up move between the pattern, the
  // input and the results instead (a field first takes them to its text's end or start).
  b.push_back(KeyBinding::make("cmd-down", FocusNext{}, "CodeTools"));
  b.push_back(KeyBinding::make("cmd-up", FocusPrevious{}, "CodeTools"));
  return b;
}

std::vector<KeyBinding> editor_key_bindings() {
  using namespace editor;
  std::vector<KeyBinding> b;
  b.push_back(editor_binding("backspace", Backspace{}));
  b.push_back(editor_binding("shift-backspace", Backspace{}));
  b.push_back(editor_binding("delete", Delete{}));
  b.push_back(editor_binding("alt-backspace", DeleteWordLeft{}));
  // Ctrl+Backspace deletes a word, as in every Linux text field (on a Mac, Cmd+Backspace
  // deletes to the line start, which moves to Ctrl+U, the terminal's key for it). With
  // nothing before the cursor it passes, so the Clipboard's Ctrl+Backspace deletes a clip.
  b.push_back(editor_binding("cmd-backspace", DeleteWordLeft{}));
  b.push_back(editor_binding("ctrl-u", DeleteToLineStart{}));
  b.push_back(editor_binding("left", Left{}));
  b.push_back(editor_binding("right", Right{}));
  b.push_back(editor_binding("up", Up{}));
  b.push_back(editor_binding("down", Down{}));
  b.push_back(editor_binding("shift-left", SelectLeft{}));
  b.push_back(editor_binding("shift-right", SelectRight{}));
  b.push_back(editor_binding("shift-up", SelectUp{}));
  b.push_back(editor_binding("shift-down", SelectDown{}));
  b.push_back(editor_binding("alt-left", WordLeft{}));
  b.push_back(editor_binding("alt-right", WordRight{}));
  b.push_back(editor_binding("alt-shift-left", SelectWordLeft{}));
  b.push_back(editor_binding("alt-shift-right", SelectWordRight{}));
  // Ctrl+Left/Right go by word on Linux (on a Mac, Cmd+Left/Right go to the line's ends,
  // which Home and End do here).
  b.push_back(editor_binding("cmd-left", WordLeft{}));
  b.push_back(editor_binding("cmd-right", WordRight{}));
  b.push_back(editor_binding("home", LineStart{}));
  b.push_back(editor_binding("end", LineEnd{}));
  b.push_back(editor_binding("ctrl-a", LineStart{}));
  b.push_back(editor_binding("ctrl-e", LineEnd{}));
  b.push_back(editor_binding("cmd-shift-left", SelectWordLeft{}));
  b.push_back(editor_binding("cmd-shift-right", SelectWordRight{}));
  b.push_back(editor_binding("shift-home", SelectLineStart{}));
  b.push_back(editor_binding("shift-end", SelectLineEnd{}));
  b.push_back(editor_binding("cmd-up", DocStart{}));
  b.push_back(editor_binding("cmd-down", DocEnd{}));
  b.push_back(editor_binding("cmd-shift-up", SelectDocStart{}));
  b.push_back(editor_binding("cmd-shift-down", SelectDocEnd{}));
  // The text's ends on Ctrl+Home/End too, the Linux keys for them.
  b.push_back(editor_binding("cmd-home", DocStart{}));
  b.push_back(editor_binding("cmd-end", DocEnd{}));
  b.push_back(editor_binding("cmd-shift-home", SelectDocStart{}));
  b.push_back(editor_binding("cmd-shift-end", SelectDocEnd{}));
  b.push_back(editor_binding("cmd-a", SelectAll{}));
  b.push_back(editor_binding("enter", Newline{}));
  b.push_back(editor_binding("shift-enter", Newline{}));
  b.push_back(editor_binding("tab", Indent{}));
  b.push_back(editor_binding("cmd-c", Copy{}));
  b.push_back(editor_binding("cmd-x", Cut{}));
  b.push_back(editor_binding("cmd-v", Paste{}));
  b.push_back(editor_binding("cmd-z", Undo{}));
  b.push_back(editor_binding("cmd-shift-z", Redo{}));
  b.push_back(editor_binding("cmd-y", Redo{}));  // the Linux redo key as well
  b.push_back(KeyBinding::make("escape", Clear{}, "SingleLine"));
  // The keys every GTK and Qt field knows besides: a word deleted forwards, a page up or
  // down (a one-line field's start or end), and the old copy, cut and paste keys.
  b.push_back(editor_binding("cmd-delete", DeleteWordRight{}));
  b.push_back(editor_binding("pageup", PageUp{}));
  b.push_back(editor_binding("pagedown", PageDown{}));
  b.push_back(editor_binding("shift-pageup", SelectPageUp{}));
  b.push_back(editor_binding("shift-pagedown", SelectPageDown{}));
  b.push_back(editor_binding("shift-insert", Paste{}));
  b.push_back(editor_binding("cmd-insert", Copy{}));
  b.push_back(editor_binding("shift-delete", Cut{}));
  return b;
}

void install_key_bindings(ui::App& app) {
  register_actions();
  app.bind_keys(panel_key_bindings());
  app.bind_keys(editor_key_bindings());
}

}  // namespace tavlin
