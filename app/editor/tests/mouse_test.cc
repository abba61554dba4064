// Clicks, multiple clicks, Shift- and Command-clicks, drags and the wheel.
#include <gtest/gtest.h>

#include "app/editor/tests/editor_fixture.h"
#include "ui/window_detail.h"

namespace tavlin::editor {
namespace {

using testing::EditorFixture;

void down(EditorFixture& f, ui::Point p, int clicks = 1, ui::Modifiers mods = {}) {
  ui::detail::WindowBackend::events(*f.window).on_mouse_move({p, std::nullopt, mods});
  ui::detail::WindowBackend::events(*f.window).on_mouse_down(
      {ui::MouseButton::Left, p, mods, clicks});
  f.t.run_until_parked();
}
void move(EditorFixture& f, ui::Point p) {
  ui::detail::WindowBackend::events(*f.window).on_mouse_move({p, ui::MouseButton::Left, {}});
  f.t.run_until_parked();
}
void up(EditorFixture& f, ui::Point p) {
  ui::detail::WindowBackend::events(*f.window).on_mouse_up({ui::MouseButton::Left, p, {}, 1});
  f.t.run_until_parked();
}

// Rows are 21 px high; characters 10 px wide.
TEST(EditorMouse, ClicksPlaceTheCursorAndSelectWordsAndLines) {
  struct Case {
    const char* name;
    ui::Point at;
    int clicks;
    Selection want;
  };
  // "foo_bar1 baz." / "  two  spaces"
  const Case cases[] = {
      {"single", {34, 5}, 1, {3, 3}},
      {"below the last line", {24, 100}, 1, {16, 16}},
      {"right of a line", {190, 5}, 1, {13, 13}},
      {"double on a word", {34, 5}, 2, {0, 8}},
      {"double between spaces", {60, 26}, 2, {20, 20}},
      {"double before a full stop", {120, 5}, 2, {9, 12}},
      {"double after a full stop", {130, 5}, 2, {13, 13}},
      {"triple", {34, 26}, 3, {14, 27}},
      {"fourth", {34, 5}, 4, {0, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorFixture f;
    f.set_text("foo_bar1 baz.\n  two  spaces");
    f.window->blur();
    down(f, c.at, c.clicks);
    EXPECT_EQ(f.e().selection(), c.want);
    EXPECT_TRUE(f.e().focus_handle.is_focused(*f.window));
    EXPECT_TRUE(EditorTestAccess::selecting(f.e()));
    up(f, c.at);
    EXPECT_FALSE(EditorTestAccess::selecting(f.e()));
  }
}

TEST(EditorMouse, ShiftClickKeepsTheAnchor) {
  EditorFixture f;
  f.set_text("abcdefghij");
  f.select(3, 7, /*reversed=*/true);  // anchor 7
  down(f, {14, 5}, 1, {.shift = true});
  EXPECT_EQ(f.e().selection(), (Selection{1, 7, true}));
  up(f, {14, 5});
  down(f, {88, 5}, 1, {.shift = true});
  EXPECT_EQ(f.e().selection(), (Selection{7, 9, false}));
}

TEST(EditorMouse, CommandClickReportsTheOffsetOnly) {
  EditorFixture f;
  f.set_text("see example.org");
  f.select(1, 2);
  f.update([](Editor& e, Editor::Cx&) { EditorTestAccess::last_edit(e) = ui::Instant(); });
  f.window->blur();
  down(f, {74, 5}, 1, {.control = true});
  EXPECT_EQ(f.events, (std::vector<EditorEvent>{{EditorEvent::CmdClick, 7}}));
  EXPECT_EQ(f.e().selection(), (Selection{1, 2}));
  EXPECT_FALSE(EditorTestAccess::selecting(f.e()));
  EXPECT_TRUE(EditorTestAccess::last_edit(f.e()));
  EXPECT_TRUE(f.e().focus_handle.is_focused(*f.window));
}

TEST(EditorMouse, DragExtendsFromTheClickOrTheWord) {
  EditorFixture f;
  f.set_text("alpha beta gamma");
  down(f, {64, 5}, 2);  // "beta"
  EXPECT_EQ(f.e().selection(), (Selection{6, 10}));
  move(f, {134, 5});
  EXPECT_EQ(f.e().selection(), (Selection{6, 13}));  // by characters from the word's start
  move(f, {24, 5});
  EXPECT_EQ(f.e().selection(), (Selection{2, 6, true}));
  // Outside the element nothing changes; releasing there ends the drag.
  move(f, {24, 300});
  EXPECT_EQ(f.e().selection(), (Selection{2, 6, true}));
  up(f, {24, 300});
  move(f, {144, 5});
  EXPECT_EQ(f.e().selection(), (Selection{2, 6, true}));
}

// What a drag or a double click selects is the primary selection once the button is up; a
// middle click pastes it where it is clicked, in whichever field.
TEST(EditorMouse, SelectionsBecomePrimaryAndAMiddleClickPastesIt) {
  EditorFixture f;
  f.set_text("alpha beta gamma");
  down(f, {4, 5});
  move(f, {54, 5});
  EXPECT_EQ(f.t.platform().read_from_primary(), std::nullopt);  // still dragging
  up(f, {54, 5});
  EXPECT_EQ(f.t.platform().read_from_primary(), "alpha");
  down(f, {124, 5}, 2);
  up(f, {124, 5});
  EXPECT_EQ(f.t.platform().read_from_primary(), "gamma");
  down(f, {4, 5});
  up(f, {4, 5});
  EXPECT_EQ(f.t.platform().read_from_primary(), "gamma");  // a plain click keeps it

  f.window->blur();
  f.t.platform().write_to_primary("new\nline");
  ui::detail::WindowBackend::events(*f.window).on_mouse_down(
      {ui::MouseButton::Middle, {64, 5}, {}, 1});
  f.t.run_until_parked();
  EXPECT_EQ(f.e().text(), "alpha new\nlinebeta gamma");
  EXPECT_EQ(f.e().selection(), (Selection{14, 14}));
  EXPECT_TRUE(f.e().focus_handle.is_focused(*f.window));
  f.keys("cmd-z");
  EXPECT_EQ(f.e().text(), "alpha beta gamma");

  // A one-line field joins the lines, as it does for a paste.
  EditorFixture one(Editor::one_line(14));
  one.set_text("abc");
  auto middle_click = [&] {
    ui::detail::WindowBackend::events(*one.window)
        .on_mouse_down({ui::MouseButton::Middle, {14, 5}, {}, 1});
    one.t.run_until_parked();
  };
  middle_click();
  EXPECT_EQ(one.e().text(), "abc");  // nothing selected anywhere yet: only the cursor moves
  EXPECT_EQ(one.e().selection(), (Selection{1, 1}));
  one.t.platform().write_to_primary("x\ny");
  middle_click();
  EXPECT_EQ(one.e().text(), "ax ybc");
}

TEST(EditorMouse, WheelScrollsFreelyUntilTheNextFrameClamps) {
  EditorFixture f(Editor::multi_line(14), {200, 105});
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line\n";
  f.set_text(text);
  f.type("x");  // an edit asks to bring the cursor into view
  f.update([](Editor& e, Editor::Cx&) { EditorTestAccess::autoscroll(e) = true; });
  f.t.simulate_scroll(*f.window, {10, 10}, 63);
  EXPECT_EQ(f.e().scroll_y(), 63);  // the pending request was cancelled
  f.t.simulate_scroll(*f.window, {10, 10}, 5000);
  EXPECT_EQ(f.e().scroll_y(), 21 * 21 + 21 - 105);
  f.t.simulate_scroll(*f.window, {10, 10}, -9000);
  EXPECT_EQ(f.e().scroll_y(), 0);
  f.keys("cmd-down");
  EXPECT_EQ(f.e().scroll_y(), 21 * 21 - 105);

  // A wheel notch of one line moves by 1.5 × the font size, whatever its pixels say.
  ui::detail::WindowBackend::events(*f.window).on_scroll_wheel({{10, 10}, {0, -60}, {}, -1.0f});
  f.t.run_until_parked();
  EXPECT_EQ(f.e().scroll_y(), 21 * 21 - 105 - 21);
}

}  // namespace
}  // namespace tavlin::editor
