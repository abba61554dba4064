// The text-input client: composition, commit, UTF-16 ranges and position queries.
#include <gtest/gtest.h>

#include "app/editor/tests/editor_fixture.h"

namespace tavlin::editor {
namespace {

using testing::EditorFixture;

const char* const kKa = "\xE3\x81\x8B";   // か
const char* const kKi = "\xE3\x81\x8D";   // き
const char* const kKu = "\xE3\x81\x8F";   // く
const char* const kKan = "\xE6\xBC\xA2";  // 漢

TEST(EditorInput, CompositionMarksTheComposedTextThenCommits) {
  EditorFixture f;
  f.type("abc");
  struct Step {
    std::string composed;
    std::optional<ui::Utf16Range> selected;
    ByteRange marked;
    Selection selection;
  };
  const Step steps[] = {
      {kKa, ui::Utf16Range{1, 1}, {3, 6}, {6, 6}},
      {std::string(kKa) + kKi, ui::Utf16Range{0, 1}, {3, 9}, {3, 6}},
      {std::string(kKa) + kKi + kKu, std::nullopt, {3, 12}, {12, 12}},
  };
  for (const Step& s : steps) {
    f.t.simulate_ime_compose(*f.window, s.composed, s.selected);
    EXPECT_EQ(f.e().text(), "abc" + s.composed);
    EXPECT_EQ(f.e().marked_range(), s.marked);
    EXPECT_EQ(f.e().selection(), s.selection);
  }
  EXPECT_EQ(f.e().ime_marked_range(), (ui::Utf16Range{3, 6}));
  // The marked text is underlined, from the fourth character to the end.
  f.window->refresh();
  f.t.run_until_parked();
  size_t underlines = 0;
  for (const auto& item : f.window->display_list().items)
    if (const auto* u = std::get_if<ui::Underline>(&item)) {
      ++underlines;
      EXPECT_EQ(u->origin.x, 30);
      EXPECT_EQ(u->width, 30);
      EXPECT_EQ(u->thickness, 1);
    }
  EXPECT_EQ(underlines, 1u);

  f.t.simulate_ime_commit(*f.window, kKan);
  EXPECT_EQ(f.e().text(), std::string("abc") + kKan);
  EXPECT_FALSE(f.e().marked_range());
  EXPECT_EQ(f.e().selection(), (Selection{6, 6}));
  // The whole session was typed within a second: one undo step.
  f.keys("cmd-z");
  EXPECT_EQ(f.e().text(), "");
}

TEST(EditorInput, ErasedCompositionLeavesNoMark) {
  EditorFixture f;
  f.type("ab");
  f.t.simulate_ime_compose(*f.window, kKa);
  f.t.simulate_ime_compose(*f.window, "");
  EXPECT_EQ(f.e().text(), "ab");
  EXPECT_FALSE(f.e().marked_range());
  f.t.simulate_ime_compose(*f.window, kKa);
  f.update([](Editor& e, Editor::Cx&) { e.ime_unmark(); });
  EXPECT_EQ(f.e().text(), std::string("ab") + kKa);  // unmark keeps the composed text
  EXPECT_FALSE(f.e().marked_range());
}

TEST(EditorInput, CommittedLineBreaksAreInsertedInOneLineFields) {
  EditorFixture f(Editor::one_line(14));
  f.t.simulate_ime_commit(*f.window, "a\nb");
  EXPECT_EQ(f.e().text(), "a\nb");
  EXPECT_TRUE(f.events.size() == 1 && f.events[0].kind == EditorEvent::Changed);
}

TEST(EditorInput, TextForRangeAdjustsToCharacters) {
  Editor e;
  EditorTestAccess::text(e) =
      "a\xF0\x9F\x98\x80"
      "b";  // a, U+1F600, b: UTF-16 units 0..4
  struct Case {
    ui::Utf16Range asked;
    std::string text;
    ui::Utf16Range adjusted;
  };
  const Case cases[] = {
      {{0, 2}, "a\xF0\x9F\x98\x80", {0, 3}},  // ends inside the pair: up to its end
      {{1, 4},
       "\xF0\x9F\x98\x80"
       "b",
       {1, 4}},
      {{9, 12}, "", {4, 4}},  // beyond the text
  };
  for (const Case& c : cases) {
    ui::Utf16Range adjusted;
    EXPECT_EQ(e.ime_text_for_range(c.asked, adjusted), c.text);
    EXPECT_EQ(adjusted, c.adjusted);
  }
  EditorTestAccess::selection(e) = {1, 5, true};
  EXPECT_EQ(e.ime_selected_range().range, (ui::Utf16Range{1, 3}));
  EXPECT_TRUE(e.ime_selected_range().reversed);
  EXPECT_FALSE(e.ime_marked_range());
}

TEST(EditorInput, PositionQueries) {
  Editor before;
  EditorTestAccess::text(before) = "\xF0\x9F\x98\x80xy";
  EXPECT_FALSE(before.ime_bounds_for_range({0, 0}, {}));
  EXPECT_EQ(before.ime_index_for_point({0, 0}), 4u);  // the text's length in UTF-16

  EditorFixture f(Editor::multi_line(14), {200, 105});
  f.set_text(
      "ab\n\xF0\x9F\x98\x80"
      "cd");
  auto b = f.e().ime_bounds_for_range({5, 5}, {});
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (ui::Bounds{{10, 21}, {1, 21}}));  // after the emoji
  EXPECT_EQ(f.e().ime_index_for_point({15, 30}), 5u);
  EXPECT_EQ(f.e().ime_index_for_point({-40, 30}), 3u);  // left of the text: the row's start
  EXPECT_EQ(f.e().ime_index_for_point({15, 900}), 5u);  // below: on the last line
}

}  // namespace
}  // namespace tavlin::editor
