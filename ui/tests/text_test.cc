#include <gtest/gtest.h>

#include "ui/testing/test_platform.h"

namespace ui {
namespace {

ShapedLine shape(std::string_view s) {
  testing::TestTextSystem ts;
  TextRun run;
  run.len = s.size();
  return ts.shape_line(s, 14, {run});
}

TEST(Text, GlyphMeasuresOverUtf8) {
  ShapedLine l = shape("aé😀b");  // bytes: a=0, é=1..2, 😀=3..6, b=7
  EXPECT_EQ(l.width, 40);
  ASSERT_EQ(l.glyphs.size(), 4u);
  EXPECT_EQ(l.glyphs[2].index, 3u);
  struct XCase {
    size_t index;
    float x;
  };
  for (auto [index, x] : {XCase{0, 0}, XCase{1, 10}, XCase{2, 20}, XCase{3, 20}, XCase{7, 30},
                          XCase{8, 40}, XCase{99, 40}})
    EXPECT_EQ(l.x_for_index(index), x) << index;
  struct ICase {
    float x;
    size_t index;
  };
  for (auto [x, index] : {ICase{-5, 0}, ICase{4, 0}, ICase{6, 1}, ICase{14, 1}, ICase{16, 3},
                          ICase{26, 7}, ICase{31, 8}, ICase{500, 8}})
    EXPECT_EQ(l.closest_index_for_x(x), index) << x;
  // A one-byte line: 1 beyond half its width.
  ShapedLine one = shape("x");
  EXPECT_EQ(one.closest_index_for_x(4), 0u);
  EXPECT_EQ(one.closest_index_for_x(6), 1u);
  EXPECT_EQ(l.index_for_x(25), std::optional<size_t>(3));
  EXPECT_EQ(l.index_for_x(45), std::nullopt);
}

TEST(Text, WrapsAfterSpacesAndInsideLongWords) {
  struct Case {
    const char* text;
    float width;
    std::vector<size_t> rows;
  };
  const Case cases[] = {
      {"aaaa bbbb cccc", 100, {10}},
      {"aaaa bbbb cccc", 85, {5, 10}},
      {"aaaa bbbb cccc", 1000, {}},
      {"abcdefghij", 40, {4, 8}},  // a word wider than the row breaks inside it
      {"ab    cd", 40, {6}},       // spaces hang at the row's end
      {"", 10, {}},
      {"a b", 0, {2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrap_boundaries(shape(c.text), c.width), c.rows) << c.text << " @" << c.width;
  }
}

TEST(Text, ShapeTextSplitsLogicalLinesAndSlicesRuns) {
  testing::TestTextSystem ts;
  TextRun a, b;
  a.len = 4;  // "ab\nc"
  a.color = rgb(0xff0000);
  b.len = 2;  // "de"
  b.color = rgb(0x00ff00);
  TextRun c;
  c.len = 1;
  auto lines = ts.shape_text("ab\ncde\n", 14, {a, b, c}, std::nullopt, 21);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].line.text, "ab");
  EXPECT_EQ(lines[1].line.text, "cde");
  EXPECT_EQ(lines[2].line.text, "");
  ASSERT_EQ(lines[1].line.runs.size(), 2u);
  EXPECT_EQ(lines[1].line.runs[0].len, 1u);
  EXPECT_EQ(lines[1].line.runs[0].color, rgb(0xff0000));
  EXPECT_EQ(lines[1].line.runs[1].len, 2u);
  EXPECT_EQ(lines[2].height(), 21);
}

}  // namespace
}  // namespace ui
