// The keyboard commands: pass-on rules, one-line behaviour, paste and lists.
#include <gtest/gtest.h>

#include <memory>

#include "app/actions/actions.h"
#include "app/editor/editor.h"
#include "app/editor/tests/editor_fixture.h"

namespace tavlin::editor {
namespace {

using testing::EditorFixture;

// One row of the pass-on table: the action, the starting text and selection, whether the editor is
// one-line, whether dispatch should report the action handled, and the text afterwards. Unhandled
// means the key passes on to the next handler.
struct PassCase {
  const char* name;
  std::shared_ptr<ui::Action> action;
  const char* text;
  Selection selection;
  bool single_line;
  bool handled;
  const char* text_after;
};

// A fresh action object of type A, held through the base pointer so rows with different action
// types fit one field.
template <class A>
std::shared_ptr<ui::Action> act() {
  return std::make_shared<A>();
}

TEST(EditorActions, PassOnWhenNothingToDo) {
  // An action that could change nothing reports unhandled, while commands that still apply count
  // as handled even when the text stays, such as Left at 0, Undo with no history, Cut without a
  // selection, and Up or Newline in a one-line field. Deleting before "é" removes both of its
  // bytes.
  const PassCase cases[] = {
      {"backspace at 0", act<Backspace>(), "ab", {0, 0}, false, false, "ab"},
      {"backspace selection at 0", act<Backspace>(), "ab", {0, 1}, false, true, "b"},
      {"backspace empty", act<Backspace>(), "", {0, 0}, true, false, ""},
      {"delete at end", act<Delete>(), "ab", {2, 2}, false, false, "ab"},
      {"delete before é", act<Delete>(), "a\xC3\xA9", {1, 1}, false, true, "a"},
      {"word left at 0", act<DeleteWordLeft>(), "ab cd", {0, 0}, false, false, "ab cd"},
      {"word left", act<DeleteWordLeft>(), "ab cd", {5, 5}, false, true, "ab "},
      {"line start at line start",
       act<DeleteToLineStart>(),
       "ab\ncd",
       {3, 3},
       false,
       false,
       "ab\ncd"},
      {"line start", act<DeleteToLineStart>(), "ab\ncd", {5, 5}, false, true, "ab\n"},
      {"copy without selection", act<Copy>(), "ab", {1, 1}, false, false, "ab"},
      {"copy", act<Copy>(), "ab", {0, 1}, false, true, "ab"},
      {"cut without selection", act<Cut>(), "ab", {1, 1}, false, true, "ab"},
      {"clear empty", act<Clear>(), "", {0, 0}, true, false, ""},
      {"clear", act<Clear>(), "abc", {1, 1}, true, true, ""},
      {"left at 0", act<Left>(), "ab", {0, 0}, false, true, "ab"},
      {"undo empty history", act<Undo>(), "ab", {0, 0}, false, true, "ab"},
      {"up in one line", act<Up>(), "ab", {1, 1}, true, true, "ab"},
      {"newline in one line", act<Newline>(), "ab", {1, 1}, true, true, "ab"},
      {"word right at the end", act<DeleteWordRight>(), "ab cd", {5, 5}, false, false, "ab cd"},
      {"word right", act<DeleteWordRight>(), "ab cd", {2, 2}, false, true, "ab"},
      // The text's ends let the key pass when the cursor is there already, so the code
      // tools' Ctrl+Down and Up move on to the next part.
      {"doc end at the end", act<DocEnd>(), "ab", {2, 2}, true, false, "ab"},
      {"doc end", act<DocEnd>(), "ab", {0, 2}, false, true, "ab"},
      {"doc start at 0", act<DocStart>(), "ab", {0, 0}, false, false, "ab"},
      {"doc start", act<DocStart>(), "ab", {1, 1}, true, true, "ab"},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each row, so no selection or history carries over between rows.
    EditorFixture f(c.single_line ? Editor::one_line(14) : Editor::multi_line(14));
    f.set_text(c.text);
    f.select(c.selection.start, c.selection.end);
    // The dispatch result is the handled flag; run_until_parked lets queued work finish before the
    // text is read.
    bool handled = f.t.app().update([&](ui::App&) { return f.window->dispatch_action(*c.action); });
    f.t.run_until_parked();
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(f.e().text(), c.text_after);
  }
}

TEST(EditorActions, EscapeClearsThenHidesThePanel) {
  EditorFixture f(Editor::one_line(14));
  f.type("query");
  // In a one-line field the first Escape clears the text without hiding the panel, and the second
  // hides it; the clear is one undo step, as cmd-z shows.
  f.keys("escape");
  EXPECT_EQ(f.e().text(), "");
  EXPECT_EQ(f.hide_panel, 0);
  f.keys("escape");
  EXPECT_EQ(f.hide_panel, 1);
  f.keys("cmd-z");
  EXPECT_EQ(f.e().text(), "query");

  Editor row = Editor::one_line(14);
  // With escape_emits set, Escape only emits an Escape event: the text stays and the panel stays
  // shown.
  row.escape_emits = true;
  EditorFixture g(std::move(row));
  g.type("x");
  g.events.clear();
  g.keys("escape");
  EXPECT_EQ(g.e().text(), "x");
  EXPECT_EQ(g.events, (std::vector<EditorEvent>{{EditorEvent::Escape}}));
  EXPECT_EQ(g.hide_panel, 0);

  // In a multi-line editor Escape goes straight to the panel.
  EditorFixture m;
  m.type("x");
  m.keys("escape");
  EXPECT_EQ(m.e().text(), "x");
  EXPECT_EQ(m.hide_panel, 1);
}

TEST(EditorActions, OneLineEditorsEmitAndSelectToTheEnds) {
  EditorFixture f(Editor::one_line(14));
  f.set_text("abcdef");
  f.select(3, 3);
  // Up, Down and Enter in a one-line field become events and leave the text and cursor alone.
  f.keys("up down enter");
  EXPECT_EQ(f.events, (std::vector<EditorEvent>{
                          {EditorEvent::MoveUp}, {EditorEvent::MoveDown}, {EditorEvent::Submit}}));
  EXPECT_EQ(f.e().text(), "abcdef");
  EXPECT_EQ(f.head(), 3u);
  // Shift-Up selects back to the start, reversed around the anchor 3; Shift-Down then keeps that
  // anchor and selects to the end.
  f.keys("shift-up");
  EXPECT_EQ(f.e().selection(), (Selection{0, 3, true}));
  f.keys("shift-down");
  EXPECT_EQ(f.e().selection(), (Selection{3, 6, false}));
}

// Two one-line fields side by side: Tab walks from the first to the second.
struct TwoFields {
  ui::Entity<Editor> a, b;
  ui::Element render(ui::Window&, ui::Context<TwoFields>&) {
    return ui::div().flex_col().size_full().child(ui::view(a)).child(ui::view(b));
  }
};

TEST(EditorActions, TabInAOneLineFieldMovesFocus) {
  ui::testing::TestApp t;
  install_key_bindings(t.app());
  auto make = [&](int index) {
    Editor e = Editor::one_line(14);
    // Tab stops with indices 1 and 2 set the order a, then b.
    e.focus_handle.tab_stop(true).tab_index(index);
    return t.app().new_entity(std::move(e));
  };
  auto root = t.app().new_entity(TwoFields{make(1), make(2)});
  ui::Window& w = t.open_window({.bounds = ui::Bounds{{0, 0}, {200, 100}}},
                                [&](ui::Window& w, ui::App&) { w.set_root(root); });
  const auto& fields = root.read(t.app());
  fields.a.read(t.app()).focus_handle.focus(w);
  t.run_until_parked();
  // Tab moves focus from a to b rather than being typed into a, and later input lands in b.
  t.simulate_keystrokes(w, "tab");
  EXPECT_TRUE(fields.b.read(t.app()).focus_handle.is_focused(w));
  EXPECT_EQ(fields.a.read(t.app()).text(), "");
  t.simulate_input(w, "b");
  EXPECT_EQ(fields.b.read(t.app()).text(), "b");
}

TEST(EditorActions, MotionsFromTheHead) {
  struct Case {
    const char* keys;
    Selection from;
    Selection want;
  };
  // Byte offsets: "one" 0..3, a space at 3, "two" 4..7, the newline at 7, "three" 8..13.
  const char* text = "one two\nthree";
  // Motions start from the head, which is the start when reversed. Alt-right from {0,2,true} runs
  // from 0 over "one" to 3, alt-shift-right from 8 extends over "three" to 13, and home from 11
  // goes to the line start 8.
  const Case cases[] = {
      {"left", {1, 5, true}, {1, 1}},
      {"right", {1, 5, true}, {5, 5}},
      {"alt-left", {4, 7, false}, {4, 4}},  // from the head (7), not the start
      {"alt-right", {0, 2, true}, {3, 3}},
      {"alt-shift-left", {5, 5}, {4, 5, true}},
      {"alt-shift-right", {8, 8}, {8, 13, false}},
      {"shift-left", {0, 0}, {0, 0}},
      {"cmd-up", {5, 5}, {0, 0}},
      {"cmd-shift-down", {5, 6, true}, {6, 13, false}},
      {"cmd-shift-up", {5, 6}, {0, 5, true}},
      {"up", {2, 2}, {0, 0}},        // the first row: the start of the text
      {"down", {10, 10}, {13, 13}},  // the last row: the end
      {"ctrl-e", {9, 9}, {13, 13}},
      {"home", {11, 11}, {8, 8}},
      {"end", {1, 1}, {7, 7}},
      {"shift-home", {11, 11}, {8, 11, true}},
      {"shift-end", {9, 9}, {9, 13, false}},
      {"ctrl-left", {4, 7, false}, {4, 4}},  // by word, from the head
      {"ctrl-right", {0, 2, true}, {3, 3}},
      {"ctrl-shift-left", {5, 5}, {4, 5, true}},
      {"ctrl-shift-right", {8, 8}, {8, 13, false}},
      {"ctrl-home", {10, 10}, {0, 0}},
      {"ctrl-end", {2, 2}, {13, 13}},
      {"ctrl-shift-home", {10, 11}, {0, 10, true}},
      {"ctrl-shift-end", {2, 3, true}, {3, 13, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EditorFixture f;
    f.set_text(text);
    f.select(c.from.start, c.from.end, c.from.reversed);
    // last_edit is set to a current instant, so the check below shows that each motion clears it.
    f.update([](Editor& e, Editor::Cx&) { EditorTestAccess::last_edit(e) = ui::Instant(); });
    f.keys(c.keys);
    EXPECT_EQ(f.e().selection(), c.want);
    EXPECT_FALSE(EditorTestAccess::last_edit(f.e()));
  }
}

TEST(EditorActions, CtrlBackspaceDeletesAWordAndCtrlURestOfTheLine) {
  struct Case {
    const char* keys;
    Selection from;
    const char* want;
    size_t head;
  };
  const char* text = "one two\nthree four";
  // From 18 the word "four" goes, leaving 14. From 14 the space before the cursor is skipped and
  // "three" goes back to its line start 8. Ctrl+U at 16 deletes back to the logical line start 8,
  // leaving "ur".
  const Case cases[] = {
      {"ctrl-backspace", {18, 18}, "one two\nthree ", 14},
      {"ctrl-backspace ctrl-backspace", {18, 18}, "one two\n", 8},
      {"ctrl-backspace", {14, 14}, "one two\nfour", 8},
      {"ctrl-backspace", {2, 5}, "onwo\nthree four", 2},  // a selection goes whole
      {"ctrl-u", {16, 16}, "one two\nur", 8},             // the logical line's start
      {"ctrl-u", {8, 8}, "one two\nthree four", 8},       // nothing before it on its line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EditorFixture f;
    f.set_text(text);
    f.select(c.from.start, c.from.end);
    f.keys(c.keys);
    EXPECT_EQ(f.e().text(), c.want);
    EXPECT_EQ(f.e().selection(), (Selection{c.head, c.head}));
  }
}

TEST(EditorActions, CtrlDeleteDeletesTheWordAfterTheCursor) {
  struct Case {
    Selection from;
    const char* want;
    size_t head;
  };
  const char* text = "one two\nthree";
  // From 3 the space and then "two" go, ending at 7. From 7 the newline alone goes and the lines
  // join. At 13 nothing follows, so the text stays.
  const Case cases[] = {
      {{0, 0}, " two\nthree", 0},       {{3, 3}, "one\nthree", 3},  // spaces and then the word
      {{7, 7}, "one twothree", 7},       // at a line's end: the line break
      {{1, 5}, "owo\nthree", 1},         // a selection goes whole
      {{13, 13}, "one two\nthree", 13},  // nothing after the cursor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.start);
    EditorFixture f;
    f.set_text(text);
    f.select(c.from.start, c.from.end);
    f.keys("ctrl-delete");
    EXPECT_EQ(f.e().text(), c.want);
    EXPECT_EQ(f.e().selection(), (Selection{c.head, c.head}));
  }
}

// The window shows five rows of 21 px: a page is five rows, and the view follows the cursor
// so that it keeps its place on screen.
TEST(EditorActions, PageKeysMoveByTheRowsInView) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + (i < 19 ? "\n" : "");
  // The byte offset just after the nth newline, which is the start of line n.
  auto line_start = [&](int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
    return at;
  };
  EditorFixture f;
  f.set_text(text);
  f.select(line_start(1) + 2, line_start(1) + 2);
  // Five rows down keeps column 2, and the view scrolls by the same five rows of 21 px.
  f.keys("pagedown");
  EXPECT_EQ(f.head(), line_start(6) + 2);
  EXPECT_EQ(f.e().scroll_y(), 5 * 21);
  // These moves land on rows 11 and 16, and then past row 19, the last one.
  f.keys("pagedown pagedown pagedown");
  EXPECT_EQ(f.head(), text.size());  // past the last row: the text's end
  // From the end of row 19, five rows up lands on row 14.
  f.keys("pageup");
  EXPECT_EQ(f.head(), line_start(14) + 2);  // the column of the first move is kept
  f.keys("shift-pageup");
  EXPECT_EQ(f.e().selection(), (Selection{line_start(9) + 2, line_start(14) + 2, true}));
  // Shift-PageDown moves the head back onto the anchor, leaving an empty selection that keeps its
  // reversed flag.
  f.keys("shift-pagedown");
  EXPECT_EQ(f.e().selection(), (Selection{line_start(14) + 2, line_start(14) + 2, true}));

  // A one-line field goes to its start or end.
  EditorFixture one(Editor::one_line(14));
  one.set_text("a line of text");
  one.select(6, 6);
  // In a one-line field PageUp and Shift-PageDown go to the ends without emitting MoveUp or
  // MoveDown events.
  one.keys("pageup");
  EXPECT_EQ(one.e().selection(), (Selection{0, 0}));
  one.keys("shift-pagedown");
  EXPECT_EQ(one.e().selection(), (Selection{0, 14}));
  EXPECT_TRUE(one.events.empty());
}

TEST(EditorActions, InsertAndDeleteKeysCopyCutAndPaste) {
  EditorFixture f;
  f.set_text("hello world");
  f.select(0, 6);
  // Ctrl+Insert copies, Shift+Delete cuts and Shift+Insert pastes, the same as the cmd bindings.
  f.keys("ctrl-insert");
  EXPECT_EQ(f.t.platform().read_from_clipboard(), "hello ");
  f.select(6, 11);
  f.keys("shift-delete");
  EXPECT_EQ(f.e().text(), "hello ");
  EXPECT_EQ(f.t.platform().read_from_clipboard(), "world");
  f.keys("shift-insert");
  EXPECT_EQ(f.e().text(), "hello world");
}

// Selecting text by keys or mouse sets the primary selection, as in every X11 field; moving
// the cursor keeps it, and an owner selecting text does not set it.
TEST(EditorActions, SelectedTextBecomesThePrimarySelection) {
  EditorFixture f;
  f.set_text("one two three");
  f.select(0, 3);
  EXPECT_EQ(f.t.platform().read_from_primary(), std::nullopt);
  f.select(4, 4);
  f.keys("cmd-shift-right");
  EXPECT_EQ(f.t.platform().read_from_primary(), "two");
  f.keys("right end");
  EXPECT_EQ(f.t.platform().read_from_primary(), "two");
  f.keys("cmd-a");
  EXPECT_EQ(f.t.platform().read_from_primary(), "one two three");
}

TEST(EditorActions, CtrlYAndCtrlShiftZRedo) {
  // Both bindings redo the Ctrl+Backspace that Ctrl+Z undid.
  for (const char* redo : {"ctrl-y", "ctrl-shift-z"}) {
    SCOPED_TRACE(redo);
    EditorFixture f;
    f.type("one");
    f.keys("ctrl-backspace");
    f.keys("ctrl-z");
    EXPECT_EQ(f.e().text(), "one");
    f.keys(redo);
    EXPECT_EQ(f.e().text(), "");
  }
}

TEST(EditorActions, SelectAllThenTypeReplacesWithoutScrolling) {
  EditorFixture f;
  // last_edit and goal_x are preset; cmd-a selects the 12 bytes of "first\nsecond" forward and
  // leaves goal_x at 12, and typing then replaces the whole text.
  f.update([](Editor& e, Editor::Cx&) { EditorTestAccess::last_edit(e) = ui::Instant(); });
  f.set_text("first\nsecond");
  f.select(3, 3);
  f.update([](Editor& e, Editor::Cx&) { EditorTestAccess::goal_x(e) = 12; });
  f.keys("cmd-a");
  EXPECT_EQ(f.e().selection(), (Selection{0, 12, false}));
  EXPECT_EQ(EditorTestAccess::goal_x(f.e()), 12);
  f.type("x");
  EXPECT_EQ(f.e().text(), "x");
}

TEST(EditorActions, CutPasteAndCopy) {
  EditorFixture f;
  f.set_text("hello world");
  f.select(0, 6);
  f.keys("cmd-c");
  EXPECT_EQ(f.t.platform().read_from_clipboard(), "hello ");
  f.keys("cmd-x");
  EXPECT_EQ(f.e().text(), "world");
  f.keys("cmd-v");
  EXPECT_EQ(f.e().text(), "hello world");
  // The first undo takes back the paste, and the second takes back the cut.
  f.keys("cmd-z");
  EXPECT_EQ(f.e().text(), "world");
  f.keys("cmd-z");
  EXPECT_EQ(f.e().text(), "hello world");

  // An empty clipboard entry still deletes the selection, as one step.
  f.t.platform().write_to_clipboard("");
  f.select(0, 5);
  f.keys("cmd-v");
  EXPECT_EQ(f.e().text(), " world");
}

TEST(EditorActions, PasteIsNormalised) {
  struct Case {
    const char* pasted;
    bool single_line;
    const char* want;
  };
  // Carriage-return-newline pairs become newlines and tabs become four spaces; in one-line mode
  // each line break becomes a space. In "\r\r\n" only the final pair counts as a break, so the
  // lone first carriage return stays.
  const Case cases[] = {
      {"a\r\nb\r\n", false, "a\nb\n"}, {"a\rb", false, "a\rb"},  // a lone carriage return stays
      {"\tx\t", false, "    x    "},   {"one\r\ntwo\nthree", true, "one two three"},
      {"\r\r\n", true, "\r "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(normalize_paste(c.pasted, c.single_line), c.want) << c.pasted;

  EditorFixture f(Editor::one_line(14));
  // Through the key the one-line rules apply: the break becomes a space and the tab four spaces.
  f.t.platform().write_to_clipboard("a\r\nb\tc");
  f.keys("cmd-v");
  EXPECT_EQ(f.e().text(), "a b    c");
}

TEST(EditorActions, ListContinuationAndEnding) {
  struct Case {
    const char* text;  // "|" marks the cursor
    const char* want;
  };
  // Markers and indentation carry over, a checked box continues unchecked, and numbers count up.
  // An empty item ends the list by removing its marker. Tabs, "1.5", and numbers past the 64-bit
  // maximum get a plain newline, and 18446744073709551615 does not wrap. A checked box with
  // nothing after it still continues.
  const Case cases[] = {
      {"  - item|", "  - item\n  - |"},
      {"- [x] done|", "- [x] done\n- [ ] |"},
      {"- [ ] open|", "- [ ] open\n- [ ] |"},
      {"* a|", "* a\n* |"},
      {"+ a|", "+ a\n+ |"},
      {"9. nine|", "9. nine\n10. |"},
      {"  plain|", "  plain\n  |"},
      {"\tx|", "\tx\n|"},  // tabs are not indentation
      {"- |", "|"},
      {"  * |", "|"},
      {"- [ ]  |", "|"},
      {"a\n- |", "a\n|"},
      {"- |word", "|word"},  // right after the marker: the item ends, the word stays
      {"- mid|dle", "- mid\n- |dle"},
      {"1.5 kg|", "1.5 kg\n|"},
      {"999999999999999999999. big|", "999999999999999999999. big\n|"},
      {"18446744073709551614. x|", "18446744073709551614. x\n18446744073709551615. |"},
      {"18446744073709551615. x|", "18446744073709551615. x\n|"},  // no wrap to 0
      {"- [x] |", "- [x] \n- [ ] |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    const size_t at = text.find('|');
    text.erase(at, 1);
    // newline_edit gives the range to replace and its new text; applying it and putting "|" after
    // the inserted text shows where the cursor lands.
    NewlineEdit edit = newline_edit(text, at, at);
    std::string out = text;
    out.replace(edit.range.start, edit.range.end - edit.range.start, edit.text);
    out.insert(edit.range.start + edit.text.size(), "|");
    EXPECT_EQ(out, c.want);
  }

  // Through the key, with a selection: one step that replaces it.
  EditorFixture f;
  f.set_text("- one two");
  // Bytes 5..9 are " two"; Enter replaces them with the newline and a new marker, and one undo
  // restores the text.
  f.select(5, 9);
  f.keys("enter");
  EXPECT_EQ(f.e().text(), "- one\n- ");
  f.keys("cmd-z");
  EXPECT_EQ(f.e().text(), "- one two");
}

}  // namespace
}  // namespace tavlin::editor
