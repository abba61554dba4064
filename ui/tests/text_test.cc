#include <gtest/gtest.h>

#include <memory>
#include <string>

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
  ASSERT_EQ(l.glyph_count(), 4u);
  EXPECT_EQ(l.glyph(2).index, 3u);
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

// A word too wide for its row is cut after the last of the characters asked for on the row,
// else where the row is full; spaces still come first, and without characters nothing changes.
TEST(Text, AWordIsCutAfterTheCharactersAskedForWhereTheRowHasOne) {
  struct Case {
    const char* text;
    float width;
    std::vector<size_t> rows;
    std::vector<size_t> plain;  // without the characters
  };
  const Case cases[] = {
      // "alexandra.k@" "forskning." "example.org"
      {"alexandra.k@forskning.example.org", 150, {12, 22}, {15, 30}},
      {"ab.cd@efgh", 50, {3, 6}, {5}},
      {"abcde@fg", 50, {5}, {5}},            // the "@" that does not fit starts the next row
      {"abcdefghij", 40, {4, 8}, {4, 8}},    // none on the row
      {"ab cd.efghijkl", 60, {3, 6, 12}, {3, 9}},  // a space first, then the word is cut
      {"a.b@c.de", 100, {}, {}},             // it fits
  };
  for (const auto& c : cases) {
    const ShapedLine line = shape(c.text);
    EXPECT_EQ(wrap_boundaries(line, c.width, "@."), c.rows) << c.text << " @" << c.width;
    EXPECT_EQ(wrap_boundaries(line, c.width), c.plain) << c.text << " @" << c.width;
  }
}

// A tab reaches the next tab stop, every 80 px here, from the start of the row it is drawn
// on, and rows are wrapped as they are drawn. "aaaaaaaaa " ends at 100 px, so on the second
// row a tab stands 100 px (not a whole stop) further left than in the line as shaped. A row
// may end after a tab, as after a space, and the tab then hangs: words are not cut where a
// tab separates them.
TEST(Text, ATabReachesTheNextStopFromItsRowsStart) {
  EXPECT_EQ(shape("ab\tcd").x_for_index(3), 80);
  struct Case {
    const char* text;
    float width;
    std::vector<size_t> rows;
    bool words_only = false;
  };
  const Case cases[] = {
      // The tab ends at 80 on its row, leaving room for one "c" only: "cc" starts a row.
      {"aaaaaaaaa bbbbb\tcc", 90, {10, 16}},
      {"aaaaaaaaa bbbbb\tcc", 100, {10}},
      // A tab after a row's last space hangs with it.
      {"aaaaaaaaa \tbbb", 90, {11}},
      {"aaaaaaaaa bbbbb\tc d", 90, {10, 18}, true},
      {"ab\tcd efgh", 100, {6}},  // on the first row as shaped
      // Cells separated by tabs alone.
      {"aa\tbb\tcc\tdd", 170, {6}},
      {"aa\tbb\tcc\tdd", 170, {6}, true},
      {"aaaaaaaaaaaa\tb", 85, {8, 13}},  // a word wider than the row is still cut
  };
  for (const auto& c : cases) {
    const ShapedLine line = shape(c.text);
    EXPECT_EQ(c.words_only ? word_wrap_boundaries(line, c.width) : wrap_boundaries(line, c.width),
              c.rows)
        << c.text << " @" << c.width;
  }

  WrappedLine wrapped{shape("aaaaaaaaa bbbbb\tcc"), {10}, 21};
  EXPECT_EQ(wrapped.width(), 100);
  // A tab that hangs at a row's end is not part of its width.
  EXPECT_EQ((WrappedLine{shape("aa\tbb\tcc\tdd"), {6}, 21}.width()), 100);
  RowPositions row(wrapped.line, 10);
  EXPECT_EQ(row.x(15), 50);
  EXPECT_EQ(row.x(16), 80);
  EXPECT_EQ(row.x(99), 100);
  EXPECT_EQ(row.x(10), 0);  // asked again from the row's start
  EXPECT_EQ(closest_index_in_row(wrapped.line, 10, 18, 70), 16u);
  EXPECT_EQ(closest_index_in_row(wrapped.line, 10, 18, 60), 15u);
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

// A line that does not fit ends in "…" between two characters, never inside one.
TEST(Text, ALineTooWideEndsInAnEllipsisAtACharacterBoundary) {
  struct Case {
    const char* text;
    float width;
    const char* shown;
  };
  // 10 px per code point: "é" is 2 bytes, "😀" 4, "…" one character of 3.
  const Case cases[] = {
      {"abcdef", 60, "abcdef"},         // fits
      {"abcdef", 59.5f, "abcd\u2026"},  // one short
      {"a\u00e9\U0001F600bcd", 45, "a\u00e9\U0001F600\u2026"},
      {"a\u00e9\U0001F600bcd", 35, "a\u00e9\u2026"},
      {"\U0001F600\U0001F600\U0001F600", 25, "\U0001F600\u2026"},
      {"ab   cdef", 55, "ab\u2026"},  // the spaces before the cut go
      {"abcdef", 10, "\u2026"},
      {"abcdef", 3, "\u2026"},  // narrower than "…": "…" alone
  };
  testing::TestTextSystem ts;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.width));
    TextRun run;
    run.len = std::string_view(c.text).size();
    run.color = rgb(0x336699);
    ShapedLine line = ts.shape_line_ellipsized(c.text, 14, {run}, c.width);
    EXPECT_EQ(line.text, c.shown);
    if (line.text != "\u2026") {
      EXPECT_LE(line.width, c.width);
    }
    ASSERT_EQ(line.runs.size(), 1u);  // "…" in the style of the text before it
    EXPECT_EQ(line.runs[0].len, line.text.size());
    EXPECT_EQ(line.runs[0].color, rgb(0x336699));
  }
}

// A line in pieces of `piece` bytes (ASCII), each glyph as wide as its letter says; `reuse`
// gives pieces of an earlier line to share where the bytes are the same.
ShapedLine pieced(std::string_view text, size_t piece, const ShapedLine* reuse = nullptr,
                  size_t prefix = 0, size_t suffix = 0) {
  ShapedLine line;
  line.text = std::string(text);
  auto advance = [](char c) {
    return c == 'i' ? 4.f : c == 'm' ? 12.f : c == ' ' ? 5.f : c == '\t' ? 30.f : 8.f;
  };
  auto make = [&](size_t from, size_t to) {
    auto g = std::make_shared<GlyphPiece>();
    float x = 0;
    for (size_t i = from; i < to; ++i) {
      g->glyphs.push_back({i - from, x});
      x += advance(text[i]);
    }
    g->len = to - from;
    g->advance = g->width = x;
    return g;
  };
  size_t at = 0;
  if (reuse) {
    // The old pieces wholly before the edit, new ones to the old tail, then the old tail.
    const size_t shift = text.size() - reuse->len();
    size_t k = 0;
    while (k < reuse->pieces.size() &&
           reuse->pieces[k].start + reuse->pieces[k].glyphs->len <= prefix)
      line.pieces.push_back(reuse->pieces[k++]);
    at = line.pieces.empty() ? 0 : line.pieces.back().start + line.pieces.back().glyphs->len;
    size_t t = k;
    while (t < reuse->pieces.size() && reuse->pieces[t].start < reuse->len() - suffix) ++t;
    const size_t tail = t < reuse->pieces.size() ? reuse->pieces[t].start + shift : text.size();
    for (; at < tail; at = std::min(tail, at + piece))
      line.pieces.push_back({0, 0, 0, make(at, std::min(tail, at + piece))});
    for (; t < reuse->pieces.size(); ++t) line.pieces.push_back(reuse->pieces[t]);
  } else {
    for (; at < text.size(); at += piece)
      line.pieces.push_back({0, 0, 0, make(at, std::min(text.size(), at + piece))});
  }
  line.place_pieces();
  line.width = static_cast<float>(line.exact_width());
  return line;
}

TEST(Text, RewrappingAroundAnEditEqualsWrappingAfresh) {
  std::string text;
  for (int i = 0; text.size() < 6'000; ++i)
    text += i % 9 == 0   ? "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmm "
            : i % 4 == 0 ? "a quick\tbrown fix\tjumps over it "
                         : "a quick brown fix jumps over it ";
  struct Edit {
    size_t at, erase;
    std::string insert;
  };
  const Edit edits[] = {{3'000, 0, "x"},
                        {3'000, 1, ""},
                        {0, 0, "mmmm "},
                        {0, 40, ""},
                        {5'990, 0, "end"},
                        {1'000, 700, ""},
                        {2'000, 0, std::string(500, 'i')},
                        {2'500, 3, "   "},
                        {4'000, 0, "m"},
                        {10, 0, std::string(90, 'm')},
                        {3'100, 0, "\t\t"}};
  for (float width : {40.f, 97.f, 300.f}) {
    std::string cur = text;
    ShapedLine line = pieced(cur, 64);
    std::vector<size_t> rows = wrap_boundaries(line, width);
    for (const Edit& e : edits) {
      std::string next = cur;
      next.erase(std::min(e.at, next.size()), e.erase);
      next.insert(std::min(e.at, next.size()), e.insert);
      size_t prefix = 0, suffix = 0;
      while (prefix < std::min(cur.size(), next.size()) && cur[prefix] == next[prefix]) ++prefix;
      while (suffix < std::min(cur.size(), next.size()) - prefix &&
             cur[cur.size() - 1 - suffix] == next[next.size() - 1 - suffix])
        ++suffix;
      ShapedLine edited = pieced(next, 64, &line, prefix, suffix);
      std::vector<size_t> got = rewrap_boundaries(line, rows, edited, width);
      ASSERT_EQ(got, wrap_boundaries(edited, width)) << "edit at " << e.at << " @" << width;
      cur = std::move(next);
      line = std::move(edited);
      rows = std::move(got);
    }
  }
}

}  // namespace
}  // namespace ui
