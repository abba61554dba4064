// Edits in a long line of a note, laid out from the previous frame's layout: each layout
// equals one built afresh, glyph for glyph and row for row. Shared by the test backend's and
// the Qt backend's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/editor/element.h"

namespace tavlin::editor::testing {

inline void expect_long_line_edits_match_fresh_layouts(ui::TextSystem& ts) {
  std::string line;
  // Repeats the sentence until the line holds at least 40,000 bytes, adding a multi-byte piece
  // every eleventh pass, so the line mixes single- and multi-byte characters.
  for (int i = 0; line.size() < 40'000; ++i) {
    line += "the quick brown fox jumps over the lazy dog ";
    if (i % 11 == 0) line += "office cafe\xcc\x81 \xe6\xbc\xa2\xe5\xad\x97 ";
  }
  // The first line with its newline is 11 bytes, so the long line starts at byte 11.
  std::string text = "first line\n" + line + "\nlast line";
  struct Edit {
    const char* name;
    size_t at, erase;
    std::string insert;
  };
  const Edit edits[] = {
      {"type in the middle", 20'000, 0, "x"},
      {"type again", 20'001, 0, "y"},
      {"backspace", 20'001, 1, ""},
      {"type at the line's start", 11, 0, "A"},
      {"type at the line's end", 11 + 40'000, 0, "Z"},
      {"delete across pieces", 9'000, 4'000, ""},
      {"paste a long word", 30'000, 0, std::string(2'500, 'k')},
      {"replace with spaces", 15'000, 10, "     "},
  };
  ui::TextRun run;
  // The single run's length is read anew on each call, so it always spans the whole edited text.
  auto runs = [&] {
    run.len = text.size();
    return std::vector<ui::TextRun>{run};
  };
  const std::optional<float> wrap = 290.f;
  EditorLayout layout = build_layout(ts, text, runs(), 14, wrap, nullptr);
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    text.replace(e.at, e.erase, e.insert);
    // Each edit is laid out from the layout of the edit before it, so reuse chains across all
    // eight edits.
    EditorLayout edited = build_layout(ts, text, runs(), 14, wrap, &layout);
    EditorLayout fresh = build_layout(ts, text, runs(), 14, wrap, nullptr);
    ASSERT_EQ(edited.lines.size(), fresh.lines.size());
    EXPECT_EQ(edited.line_tops, fresh.line_tops);
    for (size_t i = 0; i < fresh.lines.size(); ++i) {
      const ui::ShapedLine& a = edited.lines[i]->line;
      const ui::ShapedLine& b = fresh.lines[i]->line;
      ASSERT_EQ(a.text, b.text) << i;
      EXPECT_EQ(edited.lines[i]->wrap_boundaries, fresh.lines[i]->wrap_boundaries) << i;
      EXPECT_EQ(a.width, b.width) << i;
      EXPECT_EQ(a.ascent, b.ascent) << i;
      ASSERT_EQ(a.glyph_count(), b.glyph_count()) << i;
      size_t g = 0;
      // Glyphs are walked in step from the first, comparing each one's index and x so a shift
      // anywhere in the line fails at that glyph.
      for (auto x = a.glyphs_from(0), y = b.glyphs_from(0); !x.done(); x.next(), y.next(), ++g) {
        ASSERT_EQ(x.index(), y.index()) << "line " << i << " glyph " << g;
        ASSERT_EQ(x.x(), y.x()) << "line " << i << " glyph " << g;
      }
    }
    // The reused layout becomes the base for the next edit, not the fresh one.
    layout = std::move(edited);
  }
}

}  // namespace tavlin::editor::testing
