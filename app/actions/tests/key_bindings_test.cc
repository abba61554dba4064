/*
 * Runs the real key tables through a test app. Panel renders a Workbench root, nested accessory
 * contexts and an optional focused field, each with a logging listener for every action. Like a
 * field with nothing to do, Clear, Copy and DeleteWordLeft pass the keystroke on. actions_of
 * builds one panel per Case, installs the bindings, focuses it, sends the keystrokes and returns
 * the log. The tests compare that log against the expected order, which shows which binding wins
 * when several share a key.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/actions/key_bindings.h"
#include "ui/testing/test_platform.h"

namespace tavlin {
namespace {

using ui::testing::TestApp;

// A panel stand-in: a "Workbench" root, optional accessory contexts, and optionally a
// focused field ("Editor SingleLine" or "Editor"). Every action has one listener that logs
// it; the field's listeners let an action pass where the editor has nothing to do.
struct Panel {
  // Outermost first: {"Notepad", "WritingTools"} nests WritingTools inside Notepad, both inside
  // Workbench.
  std::vector<std::string> contexts;
  enum class Field { None, SingleLine, MultiLine } field = Field::None;
  // When empty, Clear and DeleteWordLeft pass on instead of acting.
  std::string text;
  // When false, Copy passes on, as a field with no selection would.
  bool selection = false;
  // Entries are action names, with " passed" added when an action let the keystroke go on.
  // HidePanel shows up as "hide".
  std::vector<std::string> log;
  ui::FocusHandle field_focus;
  ui::FocusHandle root_focus;

  // Tests the first 8 characters, the length of "editor::".
  template <class A>
  static bool is_editor_action() {
    return A::kName.substr(0, 8) == "editor::";
  }

  template <class A>
  void log_on(ui::Div& d, ui::Context<Panel>& cx, bool field_listener) {
    // Editor actions get listeners only on the field and all others only on the root. HidePanel
    // gets none, so only the app-level handler in actions_of records it.
    if (is_editor_action<A>() != field_listener || std::is_same_v<A, HidePanel>) return;
    d.on_action<A>(cx.handler([](Panel& self, const A& a, ui::Window& w, ui::Context<Panel>&) {
      std::string entry(a.name());
      // SelectAccessory(5) logs "tavlin::SelectAccessory 5".
      if constexpr (std::is_same_v<A, SelectAccessory>) entry += " " + std::to_string(a.index);
      bool pass = false;
      if constexpr (std::is_same_v<A, editor::Clear>) pass = self.text.empty();
      if constexpr (std::is_same_v<A, editor::Copy>) pass = !self.selection;
      if constexpr (std::is_same_v<A, editor::DeleteWordLeft>) pass = self.text.empty();
      // Passing lets the keystroke reach the next matching binding: cmd-c with no selection logs
      // "editor::Copy passed" and then "clipboard::CopyClip".
      if (pass) {
        w.propagate();
        entry += " passed";
      } else if constexpr (std::is_same_v<A, editor::Clear>) {
        self.text.clear();
      }
      self.log.push_back(entry);
    }));
  }
  template <class... A>
  void log_all(ui::Div& d, ui::Context<Panel>& cx, bool field_listener, std::tuple<A...>*) {
    (log_on<A>(d, cx, field_listener), ...);
  }

  ui::Element render(ui::Window&, ui::Context<Panel>& cx) {
    // Without a field, focus rests inside the innermost accessory context.
    ui::Div inner = ui::div().size_full().track_focus(root_focus);
    if (field != Field::None) {
      ui::Div f = ui::div()
                      .key_context(field == Field::SingleLine ? "Editor SingleLine" : "Editor")
                      .track_focus(field_focus)
                      .size_full();
      // The field's own listeners cover only editor actions, as log_on decides.
      log_all(f, cx, true, static_cast<AllActions*>(nullptr));
      inner = f;
    }
    ui::Element e = inner;
    // Wrapping from the last context outwards leaves contexts[0] just inside Workbench.
    for (auto it = contexts.rbegin(); it != contexts.rend(); ++it)
      e = ui::div().key_context(*it).size_full().child(e);
    ui::Div root = ui::div().key_context("Workbench").size_full().child(e);
    // Root listeners catch every non-editor action, wherever the focus sits below.
    log_all(root, cx, false, static_cast<AllActions*>(nullptr));
    return root;
  }
};

struct Case {
  const char* name;
  std::vector<std::string> contexts;
  Panel::Field field;
  const char* text;
  bool selection;
  // Space-separated keystrokes, sent one after another.
  const char* keystrokes;
  // Expected log; empty when no listed key does anything.
  std::vector<std::string> log;
};

// The actions that `c`'s keystrokes dispatch in its panel, in order.
std::vector<std::string> actions_of(const Case& c) {
  // A fresh app per case, so bindings, focus and log start anew.
  TestApp t;
  install_key_bindings(t.app());
  Panel p;
  p.contexts = c.contexts;
  p.field = c.field;
  p.text = c.text;
  p.selection = c.selection;
  auto view = t.app().new_entity(std::move(p));
  // Logs "hide" into the panel's log, so HidePanel appears in order with the other entries.
  auto hide = t.app().on_action<HidePanel>([&](const HidePanel&, ui::Window&, ui::App&) {
    view.update(t.app(), [](Panel& p, ui::Context<Panel>&) { p.log.push_back("hide"); });
  });
  ui::Window& w = t.open_window({}, [&](ui::Window& win, ui::App&) { win.set_root(view); });
  const Panel& panel = view.read(t.app());
  // Focus decides which key contexts apply: the field's if there is one, otherwise the root div's.
  if (c.field != Panel::Field::None)
    panel.field_focus.focus(w);
  else
    panel.root_focus.focus(w);
  // Runs pending work before the keys are sent.
  t.run_until_parked();
  t.simulate_keystrokes(w, c.keystrokes);
  return view.read(t.app()).log;
}

TEST(KeyBindings, TablesHaveTheirRowsInOrder) {
  auto panel = panel_key_bindings();
  auto editor = editor_key_bindings();
  // The counts match the tables: 40 panel rows, 9 digit rows; 55 editor rows.
  ASSERT_EQ(panel.size(), 49u);
  ASSERT_EQ(editor.size(), 55u);
  std::set<std::string_view> bound;
  for (auto* table : {&panel, &editor})
    for (auto& b : *table) bound.insert(b.action->name());
  // Each of the 70 actions has at least one binding.
  EXPECT_EQ(bound.size(), 70u);
  // Row 34 is the first digit row, and on Linux cmd is shown as ctrl.
  EXPECT_EQ(panel[34].keystroke.to_string(), "ctrl-1");
  // Row 42 is cmd-9, which gives index 8.
  EXPECT_EQ(panel[42].action->as<SelectAccessory>()->index, 8u);
  EXPECT_EQ(panel[33].action->name(), "notepad::TrashNote");
  // Row 43 starts the page-key rows after the nine digit rows.
  EXPECT_EQ(panel[43].keystroke.to_string(), "ctrl-pageup");
  EXPECT_EQ(panel[44].action->name(), "notepad::NextNote");
  EXPECT_EQ(panel[46].action->name(), "code_tools::NextTool");
  EXPECT_EQ(editor[44].keystroke.to_string(), "ctrl-shift-z");
  EXPECT_EQ(editor[45].action->name(), "editor::Redo");
  // Row 46 is Clear, the only editor row scoped to SingleLine instead of Editor.
  EXPECT_EQ(editor[46].action->name(), "editor::Clear");
  ui::KeyContext single = ui::KeyContext::parse("SingleLine");
  // Clear's context matches a bare SingleLine context; Redo's, Editor, does not.
  EXPECT_TRUE(editor[46].context->eval(single));
  EXPECT_FALSE(editor[45].context->eval(single));
}

TEST(KeyBindings, PrecedenceAndPassingOn) {
  using F = Panel::Field;
  // Each case lists its name, contexts, field kind, text, selection, keystrokes, and the expected
  // log. Keys with no binding in the focused contexts, such as cmd-t in Notepad, add nothing.
  const std::vector<Case> cases = {
      {"escape in a filled one-line field clears it; again hides the panel",
       {},
       F::SingleLine,
       "abc",
       false,
       "escape escape",
       {"editor::Clear", "editor::Clear passed", "hide"}},
      {"escape in a multi-line field hides at once",
       {"Notepad"},
       F::MultiLine,
       "note",
       false,
       "escape",
       {"hide"}},
      {"escape with no field hides", {"Calculator"}, F::None, "", false, "escape", {"hide"}},
      {"escape in the writing tools menu cancels it",
       {"Notepad", "WritingTools"},
       F::None,
       "",
       false,
       "escape",
       {"writing_tools::Cancel"}},
      {"tab in an editor indents and never passes",
       {"Notepad"},
       F::MultiLine,
       "",
       false,
       "tab",
       {"editor::Indent"}},
      {"tab in a one-line field is the field's too",
       {},
       F::SingleLine,
       "",
       false,
       "tab",
       {"editor::Indent"}},
      {"tab elsewhere moves focus; shift-tab works inside fields",
       {},
       F::None,
       "",
       false,
       "tab",
       {"tavlin::FocusNext"}},
      {"shift-tab in a field",
       {"Notepad"},
       F::MultiLine,
       "",
       false,
       "shift-tab",
       {"tavlin::FocusPrevious"}},
      {"cmd-c with selected text copies the text",
       {"Clipboard"},
       F::SingleLine,
       "abc",
       true,
       "cmd-c",
       {"editor::Copy"}},
      {"cmd-c without a selection copies the clip",
       {"Clipboard"},
       F::SingleLine,
       "abc",
       false,
       "cmd-c",
       {"editor::Copy passed", "clipboard::CopyClip"}},
      {"ctrl-backspace with text deletes a word of it",
       {"Clipboard"},
       F::SingleLine,
       "abc",
       false,
       "ctrl-backspace",
       {"editor::DeleteWordLeft"}},
      {"ctrl-backspace in an empty field deletes the clip",
       {"Clipboard"},
       F::SingleLine,
       "",
       false,
       "ctrl-backspace",
       {"editor::DeleteWordLeft passed", "clipboard::DeleteClip"}},
      {"ctrl-shift-backspace in the clipboard's field clears the history",
       {"Clipboard"},
       F::SingleLine,
       "abc",
       false,
       "ctrl-shift-backspace",
       {"clipboard::ClearHistory"}},
      {"cmd-a stays select-all although ctrl-a is line start",
       {},
       F::SingleLine,
       "",
       false,
       "cmd-a ctrl-e",
       {"editor::SelectAll", "editor::LineEnd"}},
      {"cmd-enter per accessory",
       {"Calculator"},
       F::MultiLine,
       "",
       false,
       "cmd-enter",
       {"calculator::CopyResult"}},
      {"code tools cycle on cmd-alt-up/down and on cmd-pageup/pagedown in a field",
       {"CodeTools"},
       F::MultiLine,
       "text",
       false,
       "cmd-alt-up cmd-alt-down cmd-pageup cmd-pagedown",
       {"code_tools::PreviousTool", "code_tools::NextTool", "code_tools::PreviousTool",
        "code_tools::NextTool"}},
      {"cmd-enter in code tools",
       {"CodeTools"},
       F::SingleLine,
       "",
       false,
       "cmd-enter",
       {"code_tools::CopyOutput"}},
      {"cmd-enter in contacts calls; cmd-shift-enter is FaceTime",
       {"Contacts"},
       F::SingleLine,
       "",
       false,
       "cmd-enter cmd-shift-enter",
       {"contacts::Call", "contacts::FaceTime"}},
      {"cmd-enter in the notepad does nothing",
       {"Notepad"},
       F::MultiLine,
       "",
       false,
       "cmd-enter",
       {}},
      {"cmd digits select accessories, 7 to 9 included",
       {},
       F::SingleLine,
       "",
       false,
       "cmd-1 cmd-6 cmd-9",
       {"tavlin::SelectAccessory 0", "tavlin::SelectAccessory 5", "tavlin::SelectAccessory 8"}},
      {"up and enter: the editor inside the menu wins",
       {"WritingTools"},
       F::MultiLine,
       "",
       false,
       "up enter",
       {"editor::Up", "editor::Newline"}},
      {"up and enter in the menu itself",
       {"WritingTools"},
       F::None,
       "",
       false,
       "up down enter",
       {"writing_tools::Up", "writing_tools::Down", "writing_tools::Confirm"}},
      {"one keystroke, two accessories",
       {"Clipboard"},
       F::None,
       "",
       false,
       "cmd-shift-backspace",
       {"clipboard::ClearHistory"}},
      {"cmd-shift-backspace in the notepad",
       {"Notepad"},
       F::MultiLine,
       "",
       false,
       "cmd-shift-backspace cmd-alt-up cmd-t",
       {"notepad::TrashNote", "notepad::PreviousNote"}},
      {"cmd-t in the calendar and in code tools",
       {"CalendarView"},
       F::None,
       "",
       false,
       "cmd-t cmd-d",
       {"calendar::Today", "calendar::ToggleWeek"}},
      {"shift-backspace deletes, shift-enter breaks the line",
       {},
       F::MultiLine,
       "x",
       false,
       "shift-backspace shift-enter",
       {"editor::Backspace", "editor::Newline"}},
      {"cmd-w and cmd-, work inside fields",
       {"Contacts"},
       F::SingleLine,
       "abc",
       false,
       "cmd-, cmd-w",
       {"tavlin::ShowSettings", "hide"}},
      {"ctrl-tab and ctrl-shift-tab switch accessories",
       {"Notepad"},
       F::MultiLine,
       "",
       false,
       "ctrl-tab ctrl-shift-tab cmd-shift-] cmd-shift-[",
       {"tavlin::NextAccessory", "tavlin::PreviousAccessory", "tavlin::NextAccessory",
        "tavlin::PreviousAccessory"}},
      {"alt-w matches nothing", {}, F::None, "", false, "alt-w ctrl-alt-w", {}},
  };
  // SCOPED_TRACE puts the case name into any failure message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(actions_of(c), c.log);
  }
}

// The editing keys as on Linux, in a note editor with text: each keystroke and the one
// action it dispatches.
TEST(KeyBindings, EditingKeysAreTheLinuxOnes) {
  // ctrl-a maps to SelectAll, not LineStart, because the later cmd-a row wins the shared key.
  const std::pair<const char*, const char*> cases[] = {
      {"ctrl-left", "editor::WordLeft"},
      {"ctrl-right", "editor::WordRight"},
      {"ctrl-shift-left", "editor::SelectWordLeft"},
      {"ctrl-shift-right", "editor::SelectWordRight"},
      {"alt-left", "editor::WordLeft"},
      {"alt-shift-right", "editor::SelectWordRight"},
      {"ctrl-backspace", "editor::DeleteWordLeft"},
      {"alt-backspace", "editor::DeleteWordLeft"},
      {"ctrl-u", "editor::DeleteToLineStart"},
      {"home", "editor::LineStart"},
      {"end", "editor::LineEnd"},
      {"shift-home", "editor::SelectLineStart"},
      {"shift-end", "editor::SelectLineEnd"},
      {"ctrl-e", "editor::LineEnd"},
      {"ctrl-home", "editor::DocStart"},
      {"ctrl-end", "editor::DocEnd"},
      {"ctrl-shift-home", "editor::SelectDocStart"},
      {"ctrl-shift-end", "editor::SelectDocEnd"},
      {"ctrl-up", "editor::DocStart"},
      {"ctrl-shift-down", "editor::SelectDocEnd"},
      {"ctrl-a", "editor::SelectAll"},
      {"ctrl-z", "editor::Undo"},
      {"ctrl-y", "editor::Redo"},
      {"ctrl-shift-z", "editor::Redo"},
  };
  for (const auto& [keystroke, action] : cases) {
    SCOPED_TRACE(keystroke);
    // A multi-line Notepad field holding "abc", so DeleteWordLeft acts instead of passing and each
    // key logs exactly one action.
    Case c{keystroke, {"Notepad"}, Panel::Field::MultiLine, "abc", false, keystroke, {}};
    EXPECT_EQ(actions_of(c), std::vector<std::string>{action});
  }
}

}  // namespace
}  // namespace tavlin
