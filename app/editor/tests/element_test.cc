// Layout and painting: line height, wrapping, placeholder, cursor, selection, scrolling,
// highlighter runs, marked text and annotations.
#include <gtest/gtest.h>

#include "app/editor/element.h"
#include "app/editor/markdown.h"
#include "app/editor/tests/editor_fixture.h"
#include "app/editor/tests/long_line_edits.h"
#include "ui/testing/test_platform.h"

namespace tavlin::editor {
namespace {

using testing::EditorFixture;

Theme test_theme() {
  return tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::TokyoNight,
                                         tavlin_core::theme::Appearance::Dark);
}

// Keeps only quads, in paint order; the tests take the last one as the cursor.
std::vector<ui::Quad> quads(const ui::DisplayList& list) {
  std::vector<ui::Quad> out;
  for (const auto& item : list.items)
    if (const auto* q = std::get_if<ui::Quad>(&item)) out.push_back(*q);
  return out;
}

// The expected heights match 1.5 times the font size, with 13 × 1.5 = 19.5 expected as 20.
TEST(EditorElement, LineHeightFollowsTheFontSize) {
  struct Case {
    float size, line_height;
  };
  for (Case c : {Case{12, 18}, Case{13, 20}, Case{14, 21}}) {
    EditorFixture f(Editor::multi_line(c.size));
    f.set_text("a\nb");
    ASSERT_TRUE(f.e().layout());
    EXPECT_EQ(f.e().layout()->line_height, c.line_height);
    // Lines stack from 0, so the second line's top is one line height.
    EXPECT_EQ(f.e().layout()->line_tops[1], c.line_height);
  }
}

// Reserving 80 px leaves 70 px, so 100 px of text takes two rows; without soft wrap the reserved
// width changes nothing and the line stays one row.
TEST(EditorElement, WrapWidthLeavesRoomForAnnotations) {
  struct Case {
    bool soft_wrap;
    float annotation_width;
    size_t rows;
  };
  // Ten characters (100 px) in a 150 px element.
  const Case cases[] = {{true, 190, 3}, {true, 0, 1}, {false, 190, 1}, {true, 80, 2}};
  for (const Case& c : cases) {
    Editor e = Editor::multi_line(14);
    e.soft_wrap = c.soft_wrap;
    e.annotation_width = c.annotation_width;
    EditorFixture f(std::move(e), {150, 100});
    f.set_text("abcdefghij");
    EXPECT_EQ(f.e().layout()->row_count(0), c.rows) << c.annotation_width;
  }
}

TEST(EditorElement, PlaceholderAndCursor) {
  EditorFixture f(Editor::multi_line(14, "Search"));
  // The theme is set after the first frame, so a refresh and a park repaint with it before the
  // colors are checked.
  f.t.app().set_global(test_theme());
  f.t.run_until_parked();
  f.window->refresh();
  f.t.run_until_parked();
  const Theme theme = test_theme();
  auto runs = f.window->display_list().runs_containing("Search");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]->color, to_ui(theme.muted));
  auto qs = quads(f.window->display_list());
  ASSERT_FALSE(qs.empty());
  // The cursor is a 2 × 21 px accent bar at the origin while the text is empty.
  EXPECT_EQ(qs.back().bounds, (ui::Bounds{{0, 0}, {2, 21}}));  // where typed text starts
  EXPECT_EQ(qs.back().background, to_ui(theme.accent));

  f.type(" ");
  EXPECT_TRUE(f.window->display_list().runs_containing("Search").empty());
  // The space is 10 px wide, so the cursor moves to x = 10 and the placeholder is no longer
  // painted.
  EXPECT_EQ(quads(f.window->display_list()).back().bounds, (ui::Bounds{{10, 0}, {2, 21}}));

  f.window->blur();
  f.t.run_until_parked();
  // With the window blurred neither cursor nor selection is painted, so no quad is left.
  EXPECT_TRUE(quads(f.window->display_list()).empty());  // no cursor when unfocused
}

// The caret stands where typed text will start; the placeholder's first letter must not
// lie under it, in a one-line field as in a multi-line one.
TEST(EditorElement, PlaceholderStartsClearOfTheCaret) {
  for (bool one_line : {true, false}) {
    SCOPED_TRACE(one_line ? "one line" : "multi-line");
    EditorFixture f(one_line ? Editor::one_line(14, "JSON to format")
                             : Editor::multi_line(14, "JSON to format"));
    f.t.app().set_global(test_theme());
    f.window->refresh();
    f.t.run_until_parked();
    auto runs = f.window->display_list().runs_containing("JSON to format");
    ASSERT_EQ(runs.size(), 1u);
    auto qs = quads(f.window->display_list());
    ASSERT_FALSE(qs.empty());
    const ui::Bounds caret = qs.back().bounds;
    EXPECT_EQ(caret.left(), 0);
    EXPECT_EQ(runs[0]->origin.y, caret.top());
    // The placeholder's first glyph starts right of the caret's right edge, 2 px from the left.
    EXPECT_GT(runs[0]->origin.x + runs[0]->xs[0], caret.right());

    f.type("J");  // typed text starts at the caret
    // Typed text starts at the caret's left edge, unlike the placeholder.
    EXPECT_EQ(f.window->display_list().runs_containing("J")[0]->origin.x, caret.left());
  }
}

// A placeholder wider than its field ends in "…" inside it, cut between letters.
TEST(EditorElement, ALongPlaceholderEndsInAnEllipsis) {
  // 150 px less the 3 px the placeholder starts from: 13 characters and "…".
  EditorFixture f(Editor::one_line(14, "Name, company, number or address"), {150, 30});
  f.window->refresh();
  f.t.run_until_parked();
  auto runs = f.window->display_list().runs_containing("\u2026");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]->text, "Name, company\u2026");
  // The ellipsis's last glyph plus one 10 px character still ends within the 150 px field.
  EXPECT_LE(runs[0]->origin.x + runs[0]->xs.back() + 10, 150);
}

// Each selected newline adds 6 px: "ab" plus its newline is 26 px, and an empty selected line
// shows only that 6 px block.
TEST(EditorElement, SelectionRectangles) {
  struct Case {
    const char* text;
    Selection sel;
    std::vector<ui::Bounds> rects;
  };
  const Case cases[] = {
      // The whole first line plus its newline, then one character.
      {"ab\ncd", {0, 4}, {{{0, 0}, {26, 21}}, {{0, 21}, {10, 21}}}},
      // Inside one row: no extra width.
      {"abcd", {1, 3}, {{{10, 0}, {20, 21}}}},
      // A selected empty line shows a 6 px block.
      {"a\n\nb", {0, 4}, {{{0, 0}, {16, 21}}, {{0, 21}, {6, 21}}, {{0, 42}, {10, 21}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EditorFixture f;
    f.t.app().set_global(test_theme());
    f.set_text(c.text);
    f.select(c.sel.start, c.sel.end);
    auto qs = quads(f.window->display_list());
    // Only selection rectangles are painted, no cursor, so the quad count equals the rectangle
    // count.
    ASSERT_EQ(qs.size(), c.rects.size());  // no cursor over a selection
    for (size_t i = 0; i < qs.size(); ++i) {
      EXPECT_EQ(qs[i].bounds, c.rects[i]) << i;
      // A focused selection uses the accent at 0.3 of its alpha, and an unfocused one the muted
      // color at 0.2.
      EXPECT_EQ(qs[i].background,
                to_ui(test_theme().accent).with_alpha(test_theme().accent.a * 0.3f));
    }
  }
  EditorFixture f;
  f.set_text("abc");
  f.select(0, 2);
  f.window->blur();
  f.t.run_until_parked();
  auto qs = quads(f.window->display_list());
  ASSERT_EQ(qs.size(), 1u);
  const Theme& theme = current_theme(f.t.app());
  EXPECT_EQ(qs[0].background, to_ui(theme.muted).with_alpha(theme.muted.a * 0.2f));
}

// A selected tab on a later row covers it as drawn, to the stop from its row's start.
TEST(EditorElement, ASelectedTabOnALaterRowCoversItsStop) {
  EditorFixture f(Editor::multi_line(14), {100, 105});
  // In 100 px the line wraps after "aaaaaaaaa " (100 px), so the second row starts at byte 10 with
  // "bbbbb", ending at 50 px.
  f.set_text("aaaaaaaaa bbbbb\tcc");
  ASSERT_EQ(f.e().layout()->row_count(0), 2u);
  f.select(15, 17);
  auto qs = quads(f.window->display_list());
  ASSERT_EQ(qs.size(), 1u);
  // Measured from the row's start the tab reaches 80 px and "c" takes 10 more, so the rectangle
  // spans 50 to 90.
  EXPECT_EQ(qs[0].bounds, (ui::Bounds{{50, 21}, {40, 21}}));
}

TEST(EditorElement, ScrollingIsClampedAndFollowsTheCursor) {
  EditorFixture f(Editor::multi_line(13), {200, 100});
  f.set_text("0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
  // Ten lines of 20 px in 100 px: at most 200 + 20 - 100.
  f.update([](Editor& e, Editor::Cx& cx) {
    // notify forces a new layout, which clamps the stored offset.
    EditorTestAccess::scroll_y(e) = 1000;
    cx.notify();
  });
  f.t.run_until_parked();
  EXPECT_EQ(f.e().scroll_y(), 120);
  f.update([](Editor& e, Editor::Cx& cx) {
    EditorTestAccess::scroll_y(e) = -50;
    cx.notify();
  });
  f.t.run_until_parked();
  EXPECT_EQ(f.e().scroll_y(), 0);

  // The cursor's row comes to the bottom edge, then to the top edge.
  f.keys("cmd-down");
  EXPECT_EQ(f.e().scroll_y(), 200 - 100);
  EXPECT_EQ(f.e().layout()->origin.y, -100);
  f.type("x");
  EXPECT_EQ(f.e().scroll_y(), 100);
  f.select(4, 4);  // line 2, top 40
  EXPECT_EQ(f.e().scroll_y(), 40);
  EXPECT_FALSE(EditorTestAccess::autoscroll(f.e()));

  // Only the lines in view are painted.
  EXPECT_TRUE(f.window->display_list().runs_containing("0").empty());
  EXPECT_EQ(f.window->display_list().runs_containing("2").size(), 1u);

  // Content that fits with one line to spare never scrolls.
  EditorFixture small(Editor::multi_line(13), {200, 100});
  small.set_text("a\nb\nc\nd");
  small.update([](Editor& e, Editor::Cx& cx) {
    EditorTestAccess::scroll_y(e) = 30;
    cx.notify();
  });
  small.t.run_until_parked();
  EXPECT_EQ(small.e().scroll_y(), 0);
}

// A span is dropped when it overlaps an earlier accepted one, is empty or passes the text's end;
// the gaps between accepted spans get the base style.
TEST(EditorElement, HighlighterSpansBecomeRuns) {
  ui::TextRun base;
  base.color = ui::rgb(0x111111);
  const Hsla red{0, 1, 0.5f, 1};
  auto span = [](size_t start, size_t end) {
    HighlightSpan s;
    s.start = start;
    s.end = end;
    return s;
  };
  std::vector<HighlightSpan> spans(5);
  spans[0] = span(0, 5);
  spans[0].color = red;
  spans[0].bold = true;
  spans[1] = span(3, 8);  // overlaps: dropped
  spans[1].italic = true;
  spans[2] = span(6, 6);   // empty: dropped
  spans[3] = span(8, 12);  // beyond the text: dropped
  spans[3].monospace = true;
  spans[4] = span(6, 7);
  spans[4].underline = true;
  // The last span starts after the dropped ones' positions: it is accepted.
  auto runs = text_runs("0123456789", base, &spans, std::nullopt);
  // The four runs are [0,5) red and bold, [5,6) base, [6,7) underlined and [7,10) base, not italic
  // because the span asking for italic was dropped.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].len, 5u);
  EXPECT_EQ(runs[0].color, to_ui(red));
  EXPECT_EQ(runs[0].font.weight, 700);
  EXPECT_EQ(runs[1].len, 1u);
  EXPECT_EQ(runs[1], [&] {
    auto r = base;
    r.len = 1;
    return r;
  }());
  EXPECT_EQ(runs[2].len, 1u);
  // The underline is 1 px thick and takes the run's base color.
  ASSERT_TRUE(runs[2].underline);
  EXPECT_EQ(runs[2].underline->thickness, 1);
  EXPECT_EQ(runs[2].underline->color, base.color);
  EXPECT_EQ(runs[3].len, 3u);
  EXPECT_FALSE(runs[3].font.italic);

  // Empty text still yields one run of length zero.
  auto empty = text_runs("", base, nullptr, std::nullopt);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].len, 0u);
}

TEST(EditorElement, MarkedTextIsUnderlined) {
  ui::TextRun base;
  const std::string text = "abc\xE3\x81\x8B\xE3\x81\x8D\xE3\x81\x8F";  // abc かきく
  std::vector<HighlightSpan> spans(1);
  spans[0].start = 1;
  spans[0].end = 6;
  spans[0].color = Hsla{0.5f, 1, 0.5f, 1};
  // The marked range 3..12 covers the three 3-byte characters and cuts the colored span 1..6 at 3,
  // splitting runs there.
  auto runs = text_runs(text, base, &spans, ByteRange{3, 12});
  size_t pos = 0;
  for (const auto& r : runs) {
    const bool inside = pos >= 3 && pos + r.len <= 12;
    EXPECT_EQ(r.underline.has_value(), inside) << pos;
    if (inside) {
      // A marked run's underline takes the run's own color.
      EXPECT_EQ(r.underline->color, r.color);
    }
    pos += r.len;
  }
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(runs.size(), 4u);  // [0,1) [1,3) [3,6) [6,12)
}

TEST(EditorElement, AnnotationsSitAtTheRightOfTheirLine) {
  Editor e = Editor::multi_line(14);
  // Annotations are indexed by line: the second line has none, and the third points at a line the
  // text lacks.
  e.annotations = {Annotation{std::make_shared<const std::string>("= 4"), Hsla{0.3f, 1, 0.5f, 1}},
                   std::nullopt, Annotation{std::make_shared<const std::string>("far"), Hsla{}}};
  EditorFixture f(std::move(e), {200, 100});
  f.set_text("2+2\nlong line that wraps around");
  auto runs = f.window->display_list().runs_containing("= 4");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]->origin, (ui::Point{200 - 30, 0}));
  EXPECT_EQ(runs[0]->color, to_ui(Hsla{0.3f, 1, 0.5f, 1}));
  EXPECT_TRUE(f.window->display_list().runs_containing("far").empty());  // no line 3
}

// Lines are held by pointer; lines an edit leaves unchanged keep the same pointer, and only the
// edited line is built anew.
TEST(EditorElement, UnchangedLinesAreReusedBetweenFrames) {
  EditorFixture f;
  f.set_text("one\ntwo\nthree");
  auto before = f.e().layout()->lines;
  // Line "two" starts at byte 4, so byte 5 lies after its "t", and the inserted "x" gives "txwo".
  f.select(5, 5);
  f.type("x");
  auto after = f.e().layout()->lines;
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);
  EXPECT_EQ(after[1]->line.text, "txwo");
  EXPECT_EQ(after[2], before[2]);
}

}  // namespace
}  // namespace tavlin::editor

namespace tavlin::editor {
namespace {

// Runs as the note editor makes them: Markdown styling over a plain base.
std::vector<ui::TextRun> note_runs(std::string_view text) {
  ui::TextRun base;
  auto spans = markdown::markdown_highlighter(text, test_theme());
  return text_runs(text, base, &spans, std::nullopt);
}

// Each edit is laid out once from the previous layout and once from nothing; with the same text
// and runs both must give the same line starts, tops, texts, wrap points and run styles.
TEST(EditorLayoutReuse, AnEditedLayoutEqualsAFreshOne) {
  const std::string base =
      "# Title\nplain line\n- item one\n- item two\n\n```\ncode\n```\nlast *words*";
  struct Case {
    const char* name;
    size_t start, end;
    const char* insert;
  };
  // In base, "plain line" spans bytes 8 to 18 with its newline at 18, so 12..12 lands inside it
  // and 18..19 joins it to the next line.
  const Case cases[] = {
      {"type in a middle line", 12, 12, "x"},
      {"split a line", 12, 12, "\n"},
      {"join two lines", 18, 19, ""},
      {"delete whole lines", 19, 40, ""},
      {"paste lines", 8, 8, "a\nb\n\nc\n"},
      {"open a code fence", 19, 19, "```\n"},  // restyles everything after it
      {"append", base.size(), base.size(), "\nmore"},
      {"prepend", 0, 0, "new\n"},
      {"replace everything", 0, base.size(), "other"},
      {"empty the text", 0, base.size(), ""},
      {"nothing", 3, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs without wrapping and with a 60 px wrap width.
    for (std::optional<float> wrap : {std::optional<float>(), std::optional<float>(60)}) {
      // One text system serves all three layouts, so shaping differences cannot stand in for reuse
      // differences.
      ui::testing::TestTextSystem ts;
      EditorLayout previous = build_layout(ts, base, note_runs(base), 14, wrap, nullptr);
      std::string text = base;
      text.replace(c.start, c.end - c.start, c.insert);
      const auto runs = note_runs(text);
      EditorLayout reused = build_layout(ts, text, runs, 14, wrap, &previous);
      EditorLayout fresh = build_layout(ts, text, runs, 14, wrap, nullptr);
      EXPECT_EQ(reused.line_starts, fresh.line_starts);
      EXPECT_EQ(reused.line_tops, fresh.line_tops);
      ASSERT_EQ(reused.lines.size(), fresh.lines.size());
      for (size_t i = 0; i < fresh.lines.size(); ++i) {
        EXPECT_EQ(reused.lines[i]->line.text, fresh.lines[i]->line.text) << i;
        EXPECT_EQ(reused.lines[i]->wrap_boundaries, fresh.lines[i]->wrap_boundaries) << i;
        ASSERT_EQ(reused.lines[i]->line.runs.size(), fresh.lines[i]->line.runs.size()) << i;
        for (size_t r = 0; r < fresh.lines[i]->line.runs.size(); ++r) {
          EXPECT_EQ(reused.lines[i]->line.runs[r].color, fresh.lines[i]->line.runs[r].color);
          EXPECT_EQ(reused.lines[i]->line.runs[r].font, fresh.lines[i]->line.runs[r].font);
          EXPECT_EQ(reused.lines[i]->line.runs[r].len, fresh.lines[i]->line.runs[r].len);
        }
      }
      EXPECT_EQ(reused.text, text);
    }
  }
}

TEST(EditorLayoutReuse, EditsInALongLineLayOutAsAFreshLayout) {
  ui::testing::TestTextSystem ts;
  testing::expect_long_line_edits_match_fresh_layouts(ts);
}

}  // namespace
}  // namespace tavlin::editor
