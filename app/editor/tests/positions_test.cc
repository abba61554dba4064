// Word motion, UTF-16 conversions, layout queries, visual rows and vertical motion.
#include <gtest/gtest.h>

#include "app/editor/editor.h"
#include "app/editor/element.h"
#include "app/editor/tests/editor_fixture.h"
#include "ui/testing/test_platform.h"

namespace tavlin::editor {
namespace {

using testing::EditorFixture;

TEST(WordMotion, PreviousWordStartAndNextWordEnd) {
  struct Case {
    const char* text;
    size_t from;
    size_t prev, next;
  };
  const Case cases[] = {
      {"foo_bar baz", 11, 8, 11},
      {"foo_bar baz", 8, 0, 11},
      {"foo_bar baz", 0, 0, 7},
      {"a, b", 3, 1, 4},
      {"abc\n\ndef", 5, 4, 8},  // one line feed crossed, then stop after the next
      {"abc\n\ndef", 4, 0, 5},  // from a line start: the last word of the line above
      {"abc  \nx", 3, 0, 5},    // spaces skipped, stop before the line feed
      {"abc  \nx", 5, 0, 6},    // a line feed is crossed and the motion stops
      {"abc\n  def", 6, 4, 9},  // spaces after a line feed: stop at the line start
      {"x == y", 4, 2, 6},      // punctuation is a class of its own
      {"h\xC3\xA9llo w\xC3\xB6rld", 13, 7, 13},  // letters beyond ASCII are word characters
      {"h\xC3\xA9llo w\xC3\xB6rld", 0, 0, 6},
      {"\xE2\x91\xA0\xE2\x91\xA1 x", 6, 0, 8},  // circled digits are numeric
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" from " << c.from);
    EXPECT_EQ(Editor::previous_word_start(c.text, c.from), c.prev);
    EXPECT_EQ(Editor::next_word_end(c.text, c.from), c.next);
  }
}

TEST(Utf16, ConversionsAroundSurrogatePairs) {
  const std::string emoji_a =
      "\xF0\x9F\x98\x80"
      "a";  // U+1F600 (2 units, 4 bytes), a
  struct Case {
    std::string text;
    ui::Utf16Range units;
    ByteRange bytes;
  };
  const Case to_bytes[] = {
      {emoji_a, {1, 3}, {4, 5}},  // inside the pair lands after it; past the end at the end
      {emoji_a, {0, 2}, {0, 4}}, {emoji_a, {7, 9}, {5, 5}},
      {"", {3, 4}, {0, 0}},      {"a\xC3\xA9z", {2, 3}, {3, 4}},
  };
  for (const Case& c : to_bytes)
    EXPECT_EQ(byte_range_from_utf16(c.text, c.units), c.bytes) << c.units.start;
  const Case to_units[] = {
      {emoji_a, {2, 3}, {4, 5}},
      {emoji_a, {0, 3}, {0, 99}},  // bytes beyond the text count as its end
      {"a\xC3\xA9z", {1, 2}, {1, 3}},
  };
  for (const Case& c : to_units)
    EXPECT_EQ(utf16_range_from_bytes(c.text, c.bytes.start, c.bytes.end), c.units);
}

TEST(CharBoundaries, StepsAndFloors) {
  const std::string t = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, é (2), 😀 (4)
  EXPECT_EQ(previous_char_boundary(t, 7), 3u);
  EXPECT_EQ(previous_char_boundary(t, 3), 1u);
  EXPECT_EQ(next_char_boundary(t, 1), 3u);
  EXPECT_EQ(next_char_boundary(t, 7), 7u);
  EXPECT_EQ(floor_char_boundary(t, 2), 1u);
  EXPECT_EQ(floor_char_boundary(t, 5), 3u);
  EXPECT_EQ(floor_char_boundary(t, 40), 7u);
  // A stray continuation byte is a character of its own.
  EXPECT_TRUE(
      is_char_boundary("a\x80"
                       "b",
                       1));
}

// "abcd efgh ijkl" at 10 px per character, wrapped at 60 px: rows "abcd ", "efgh ", "ijkl".
EditorLayout wrapped_layout(ui::TextSystem& ts, std::string_view text, std::optional<float> w) {
  ui::TextRun base;
  auto runs = text_runs(text, base, nullptr, std::nullopt);
  EditorLayout l = build_layout(ts, text, runs, 14, w, nullptr);
  l.origin = {0, 0};
  return l;
}

TEST(EditorLayoutQueries, WrapBoundariesAndPositions) {
  ui::testing::TestTextSystem ts;
  EditorLayout l = wrapped_layout(ts, "abcd efgh ijkl\nxy", 60);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_EQ(l.wrap_boundaries(0), (std::vector<ByteRange>{{0, 5}, {5, 10}, {10, 14}}));
  EXPECT_EQ(l.line_starts, (std::vector<size_t>{0, 15}));
  EXPECT_EQ(l.line_tops, (std::vector<float>{0, 63}));
  EXPECT_EQ(l.line_height, 21);

  struct Pos {
    size_t offset;
    float x, y;
  };
  const Pos positions[] = {
      {0, 0, 0},   {5, 50, 0},  // on a wrap boundary: the end of the upper row
      {6, 10, 21}, {14, 40, 42}, {15, 0, 63}, {17, 20, 63}, {99, 0, 63},
  };
  for (const Pos& p : positions) {
    auto got = l.position_for_offset(p.offset);
    EXPECT_EQ(got.x, p.x) << p.offset;
    EXPECT_EQ(got.y, p.y) << p.offset;
  }

  struct Hit {
    float x, y;
    size_t offset;
  };
  const Hit hits[] = {
      {14, 5, 1},   {500, 5, 5},                  // beyond a wrapped row's end: the boundary
      {-30, 30, 5}, {500, 50, 14},                // left of the text: the row's start
      {4, 70, 15},  {12, 70, 17},  {5, 900, 15},  // below all lines: into the last line
      {0, -50, 0},
  };
  for (const Hit& h : hits)
    EXPECT_EQ(l.offset_for_position(h.x, h.y), h.offset) << h.x << "," << h.y;
}

// On a later row a tab reaches the next stop (80 px) from the row's start, where it is
// drawn: "aaaaaaaaa " ends at 100 px, "bbbbb" at 50 on the next row and its tab at 80.
TEST(EditorLayoutQueries, ATabOnALaterRowEndsAtItsRowsStop) {
  ui::testing::TestTextSystem ts;
  EditorLayout l = wrapped_layout(ts, "aaaaaaaaa bbbbb\tcc", 100);
  ASSERT_EQ(l.wrap_boundaries(0), (std::vector<ByteRange>{{0, 10}, {10, 18}}));
  EXPECT_EQ(l.position_for_offset(15).x, 50);
  EXPECT_EQ(l.position_for_offset(16).x, 80);
  EXPECT_EQ(l.position_for_offset(18).x, 100);
  struct Hit {
    float x;
    size_t offset;
  };
  for (const Hit& h : {Hit{60, 15}, Hit{70, 16}, Hit{86, 17}, Hit{96, 18}, Hit{140, 18}})
    EXPECT_EQ(l.offset_for_position(h.x, 30), h.offset) << h.x;
}

TEST(EditorLayoutQueries, EmptyTextTrailingLineFeedAndNoLines) {
  ui::testing::TestTextSystem ts;
  EditorLayout empty = wrapped_layout(ts, "", std::nullopt);
  ASSERT_EQ(empty.lines.size(), 1u);
  EXPECT_EQ(empty.position_for_offset(0).x, 0);
  EXPECT_EQ(empty.offset_for_position(300, 300), 0u);

  EditorLayout trailing = wrapped_layout(ts, "ab\n", std::nullopt);
  ASSERT_EQ(trailing.lines.size(), 2u);
  EXPECT_EQ(trailing.offset_for_position(50, 500), 3u);

  // A layout without lines (a failed shaping) answers without indexing.
  EditorLayout none;
  EXPECT_EQ(none.offset_for_position(10, 10), 0u);
  EXPECT_EQ(none.position_for_offset(5).y, 0);
  EXPECT_EQ(none.content_height(), 0);
  Editor e;
  EditorTestAccess::text(e) = "abc";
  EditorTestAccess::selection(e) = {2, 2, false};
  EditorTestAccess::layout(e) = none;
  EXPECT_EQ(e.move_vertically(1), 2u);
  EXPECT_FALSE(e.row_range(1));
  EXPECT_EQ(e.pointer_offset({5, 5}), 3u);
}

TEST(EditorRows, RowRangeAtWrapBoundariesAndStaleLayouts) {
  // 60 px of text width: the element is 60 wide.
  EditorFixture f(Editor::multi_line(14), {60, 105});
  f.set_text("abcd efgh ijkl");
  struct Case {
    size_t offset;
    std::optional<ByteRange> row;
  };
  const Case cases[] = {
      {0, ByteRange{0, 4}},  // the end lies before the space it wrapped at
      {4, ByteRange{0, 4}},
      {5, ByteRange{5, 9}},  // a boundary belongs to the row that starts there
      {12, ByteRange{10, 14}},
  };
  for (const Case& c : cases) EXPECT_EQ(f.e().row_range(c.offset), c.row) << c.offset;
  // A layout made for a longer text gives no row until the next frame.
  f.update([](Editor& e, Editor::Cx&) { EditorTestAccess::text(e) = "abc"; });
  EXPECT_FALSE(f.e().row_range(1));
}

TEST(EditorRows, LineStartAndEndUseVisualRows) {
  EditorFixture f(Editor::multi_line(14), {60, 105});
  f.set_text("abcd efgh ijkl");
  f.select(7, 7);
  f.keys("home");
  EXPECT_EQ(f.head(), 5u);
  f.keys("end");
  EXPECT_EQ(f.head(), 9u);
  f.keys("shift-home");
  EXPECT_EQ(f.e().selection(), (Selection{5, 9, true}));
}

TEST(VerticalMotion, KeepsTheGoalColumnAndStopsAtTheEnds) {
  EditorFixture f;
  f.set_text("abcdef\nab\nabcdef");
  f.select(5, 5);
  struct Step {
    const char* key;
    size_t head;
  };
  const Step steps[] = {{"down", 9},      {"down", 15}, {"up", 9},    {"up", 5},   {"up", 0},
                        {"cmd-down", 16}, {"up", 9},    {"down", 15}, {"down", 16}};
  for (const Step& s : steps) {
    f.keys(s.key);
    EXPECT_EQ(f.head(), s.head) << s.key;
  }
  // A horizontal move forgets the column.
  f.select(5, 5);
  f.keys("down right");
  EXPECT_FALSE(EditorTestAccess::goal_x(f.e()));
  f.keys("up");
  EXPECT_EQ(f.head(), 7u);
}

TEST(StaleLayout, OffsetsAreBroughtToCharacterBoundaries) {
  EditorFixture f;
  f.set_text("aaaa");
  // The text changes between frames: the last layout still describes "aaaa".
  f.update([](Editor& e, Editor::Cx&) {
    EditorTestAccess::text(e) = "\xC3\xA9\xC3\xA9\xC3\xA9";
    EditorTestAccess::selection(e) = {0, 0, false};
  });
  ui::detail::WindowBackend::events(*f.window).on_mouse_down(
      {ui::MouseButton::Left, {28, 5}, {}, 1});  // offset 3 of the old text
  EXPECT_EQ(f.e().selection().head(), 2u);
  f.type("x");
  EXPECT_EQ(f.e().text(), "\xC3\xA9x\xC3\xA9\xC3\xA9");
}

}  // namespace
}  // namespace tavlin::editor
