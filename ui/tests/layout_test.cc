/*
 * Checks layout and painting through a test app. Each case wraps an element builder in a Fixed
 * view entity, opens a window of given bounds with that view as root, then reads element bounds by
 * id or the display list. Bounds can be read straight after open_window, so opening lays out a
 * first frame; later changes go through notify or refresh and run_until_parked. Expected numbers
 * follow the text metrics seen here: 10 px per character, 14 px text on 21 px lines, and tab stops
 * every 80 px.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "base/utf8.h"
#include "ui/testing/test_platform.h"

namespace ui {
namespace {

using testing::TestApp;

// A view whose render is a function, for layout cases.
struct Fixed {
  // render returns a new tree from this every time it runs.
  std::function<Element()> build;
  Element render(Window&, Context<Fixed>&) { return build(); }
};

// One case: a builder and the bounds expected for each element id in a 400 by 300 window.
struct LayoutCase {
  const char* name;
  std::function<Element()> build;
  std::vector<std::pair<const char*, Bounds>> expected;
};

Bounds B(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

TEST(Layout, FlexResults) {
  const std::vector<LayoutCase> cases = {
      {"row with fixed, growing and gap",
       [] {
         // Padding leaves 380 by 280. Two 5 px gaps and the fixed 50 and 30 leave b with 380 - 90
         // = 290, at x 10 + 50 + 5 = 65, and c at 65 + 290 + 5 = 360. Stretching gives each item
         // the full 280 height.
         return div()
             .id("root")
             .flex_row()
             .size_full()
             .p(10)
             .gap(5)
             .child(div().id("a").w(50))
             .child(div().id("b").flex_grow())
             .child(div().id("c").w(30));
       },
       {{"a", B(10, 10, 50, 280)}, {"b", B(65, 10, 290, 280)}, {"c", B(360, 10, 30, 280)}}},
      {"column: header, growing body with min height 0, footer",
       [] {
         // Header and footer take 58 of the 300 px, so body grows to 242 and footer starts at 280.
         // The bottom border counts inside the header's 38.
         return div()
             .id("root")
             .flex_col()
             .size_full()
             .child(div().id("header").h(38).flex_none().border_b(1))
             .child(div().id("body").flex_grow().flex_shrink().min_h(0))
             .child(div().id("footer").h(20));
       },
       {{"header", B(0, 0, 400, 38)},
        {"body", B(0, 38, 400, 242)},
        {"footer", B(0, 280, 400, 20)}}},
      {"nested: sidebar with padding and border, body takes the rest",
       [] {
         // The sidebar's 8 px padding and 1 px right border leave 176 - 17 = 159 wide and 284
         // tall. Three 30 px tabs and three 2 px gaps leave the spacer 188, so settings sits at 72
         // + 188 + 2 = 262. Body takes 400 - 176 = 224.
         return div()
             .flex_row()
             .size_full()
             .child(div()
                        .id("sidebar")
                        .flex_col()
                        .w(176)
                        .flex_none()
                        .p(8)
                        .gap(2)
                        .border_r(1)
                        .child(div().id("tab0").h(30))
                        .child(div().id("tab1").h(30))
                        .child(div().id("spacer").flex_grow())
                        .child(div().id("settings").h(30)))
             .child(div().id("body").flex_1().min_w(0));
       },
       {{"sidebar", B(0, 0, 176, 300)},
        {"tab0", B(8, 8, 159, 30)},
        {"tab1", B(8, 40, 159, 30)},
        {"spacer", B(8, 72, 159, 188)},
        {"settings", B(8, 262, 159, 30)},
        {"body", B(176, 0, 224, 300)}}},
      {"align and justify",
       [] {
         // Centring a 20 px item in 300 gives y 140. The 320 px left over from 80 px of items
         // splits into two 160 px gaps, putting mid at 180 and right at 380.
         return div()
             .flex_row()
             .size_full()
             .items_center()
             .justify_between()
             .child(div().id("left").size(20))
             .child(div().id("mid").size(40))
             .child(div().id("right").size(20));
       },
       {{"left", B(0, 140, 20, 20)}, {"mid", B(180, 130, 40, 40)}, {"right", B(380, 140, 20, 20)}}},
      {"shrink in proportion to basis, text sets content size",
       [] {
         // The text item keeps its 30 px, so a and b, with equal 100 px bases, give up the 130 px
         // overflow equally and end at 35 each.
         return div()
             .flex_row()
             .w(100)
             .h(50)
             .child(div().id("a").w(100).min_w(0))
             .child(div().id("b").w(100).min_w(0))
             .child(div().id("t").flex_none().child("abc"));
       },
       {{"a", B(0, 0, 35, 50)}, {"b", B(35, 0, 35, 50)}, {"t", B(70, 0, 30, 50)}}},
      {"automatic minimum keeps content from shrinking",
       [] {
         // Word's automatic minimum is its 60 px of content, so it cannot shrink, and fixed takes
         // all 40 px of overflow, ending at 40.
         return div()
             .flex_row()
             .w(100)
             .h(50)
             .child(div().id("fixed").w(80))
             .child(div().id("word").child("abcdef"));
       },
       {{"fixed", B(0, 0, 40, 50)}, {"word", B(40, 0, 60, 50)}}},
      {"a row may break after a tab: the least width is the widest word between tabs",
       [] {
         // Word's least width of 30 px is below its share, so the two 110 px bases lose the 120 px
         // overflow equally and end at 50 each.
         return div()
             .flex_row()
             .w(100)
             .h(50)
             .child(div().id("fixed").w(110))
             .child(div().id("word").child("abc\tdef"));  // 110 px on one row
       },
       {{"fixed", B(0, 0, 50, 50)}, {"word", B(50, 0, 50, 50)}}},
      {"column content height from wrapped text",
       [] {
         return div()
             .flex_col()
             .w(100)
             .child(div().id("para").child("aaaa bbbb cccc"))
             .child(div().id("after").h(10));
       },
       // 14 px text, 21 px lines; "aaaa bbbb " fits 100 px, "cccc" wraps.
       {{"para", B(0, 0, 100, 42)}, {"after", B(0, 42, 100, 10)}}},
      // Centred items are not stretched: their width comes from the content, and their
      // height must be that of the text wrapped at that width, or what follows overlaps it.
      {"centred column: wrapped text at its max width pushes the next item down",
       [] {
         // Max width 100 wraps the text onto two 21 px rows, and centring in 300 puts it at x 100.
         // after comes below 42 plus the 4 px gap, at x (300 - 50) / 2 = 125.
         return div()
             .flex_col()
             .w(300)
             .items_center()
             .gap(4)
             .child(div().id("para").max_w(100).child("aaaa bbbb cccc"))
             .child(div().id("after").w(50).h(10));
       },
       {{"para", B(100, 0, 100, 42)}, {"after", B(125, 46, 50, 10)}}},
      {"centred column: text wider than the column wraps at the column's width",
       [] {
         // The 190 px text wraps at the 100 px column into two rows, 42 high, and after is centred
         // at (100 - 20) / 2 = 40.
         return div()
             .flex_col()
             .w(100)
             .items_center()
             .child(div().id("para").child("aaaa bbbb cccc dddd"))
             .child(div().id("after").w(20).h(10));
       },
       {{"para", B(0, 0, 100, 42)}, {"after", B(40, 42, 20, 10)}}},
      {"centred column: padding counts inside the max width",
       [] {
         // Horizontal padding leaves 100 px for text inside the 120 max width, so the text takes
         // two rows. 42 plus 2 px above and below makes 46, and 120 centred in 300 starts at 90.
         return div()
             .flex_col()
             .w(300)
             .items_center()
             .child(div().id("para").max_w(120).px(10).py(2).child("aaaa bbbb cccc"))
             .child(div().id("after").w(50).h(10));
       },
       {{"para", B(90, 0, 120, 46)}, {"after", B(125, 46, 50, 10)}}},
      {"nowrap text keeps its one row in a narrower centred column",
       [] {
         // Unwrapped, the 14 characters are 140 px wide, so centred in 100 px they start at -20
         // and take one 21 px row.
         return div()
             .flex_col()
             .w(100)
             .items_center()
             .child(div().id("row").whitespace_nowrap().child("aaaa bbbb cccc"))
             .child(div().id("after").w(20).h(10));
       },
       {{"row", B(-20, 0, 140, 21)}, {"after", B(40, 21, 20, 10)}}},
      {"a row's item with a max width wraps its text there",
       [] {
         // The 140 px text would fit the 300 px row on one line, but at 100 px it takes two rows.
         return div().flex_row().w(300).items_start().child(
             div().id("para").max_w(100).child("aaaa bbbb cccc"));
       },
       {{"para", B(0, 0, 100, 42)}}},
      {"absolute child over the padding box",
       [] {
         // Offsets run from the parent's outer edge, not from inside its 10 px padding. right 5
         // gives x 400 - 5 - 50 = 345, and top 5 gives y 5.
         return div().size_full().p(10).child(
             div().id("overlay").absolute().top(5).right(5).w(50).h(20));
       },
       {{"overlay", B(345, 5, 50, 20)}}},
      {"margins and fractions",
       [] {
         // Half of the 400 px row is 200. The 10 px left margin moves the box to x 10 without
         // changing its width.
         return div().flex_row().size_full().child(div().id("half").w_fraction(0.5).h(10).ml(10));
       },
       {{"half", B(10, 0, 200, 10)}}},
  };
  // Each case gets a fresh TestApp, so no view, window or scroll state carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    auto view = t.app().new_entity(Fixed{c.build});
    Window& w = t.open_window({.bounds = B(0, 0, 400, 300)},
                              [&](Window& win, App&) { win.set_root(view); });
    for (const auto& [id, bounds] : c.expected) {
      auto got = w.element_bounds(id);
      ASSERT_TRUE(got) << id;
      EXPECT_EQ(*got, bounds) << id << " at " << got->origin.x << "," << got->origin.y << " "
                              << got->size.width << "x" << got->size.height;
    }
  }
}

TEST(Layout, PaintsQuadsBordersAndTextInOrder) {
  TestApp t;
  auto view = t.app().new_entity(Fixed{[] {
    // The three display items follow tree order: root background, then the box, then its text.
    return div()
        .size_full()
        .bg(rgb(0x112233))
        .child(div()
                   .id("box")
                   .m(4)
                   .w(100)
                   .h(30)
                   .px(6)
                   .border(1)
                   .border_color(rgb(0xff0000))
                   .rounded(6)
                   .text_color(rgb(0x00ff00))
                   .text_size(12)
                   .child("Hi"));
  }});
  Window& w =
      t.open_window({.bounds = B(0, 0, 200, 100)}, [&](Window& win, App&) { win.set_root(view); });
  const auto& items = w.display_list().items;
  ASSERT_EQ(items.size(), 3u) << w.display_list().dump();
  auto* bg = std::get_if<Quad>(&items[0]);
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->bounds, B(0, 0, 200, 100));
  auto* box = std::get_if<Quad>(&items[1]);
  ASSERT_TRUE(box);
  // The 4 px margin places the box. Its border and padding stay inside the quad's 100 by 30.
  EXPECT_EQ(box->bounds, B(4, 4, 100, 30));
  EXPECT_EQ(box->border_widths.left, 1);
  EXPECT_EQ(box->corner_radius, 6);
  auto* text = std::get_if<GlyphRun>(&items[2]);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "Hi");
  // Inside border and padding; 12 px text has an 18 px line, baseline 3 + 9.6 below its top.
  EXPECT_EQ(text->origin, (Point{11, 5}));
  // x 11 is the 4 px margin, 1 px border and 6 px padding. Each character then advances 10 px,
  // even at 12 px text.
  EXPECT_EQ(text->xs, (std::vector<float>{0, 10}));
  EXPECT_EQ(text->font_size, 12);
  EXPECT_EQ(text->color, rgb(0x00ff00));
}

// Records in built each row index the list asks for, so a test can see which rows were made and
// how often.
struct ScrollView {
  ScrollHandle scroll;
  // Rows are 20 px each, so 100 rows make 2000 px of content.
  size_t rows = 100;
  std::vector<size_t> built;
  Element render(Window&, Context<ScrollView>& cx) {
    auto weak = cx.weak_entity();
    return div().size_full().child(
        uniform_list(
            "rows", rows,
            [this](size_t begin, size_t end, Window&, App&) {
              std::vector<Element> out;
              // The list asks only for the range begin to end, not for every row.
              for (size_t i = begin; i < end; ++i) {
                built.push_back(i);
                out.push_back(
                    div().id("row" + std::to_string(i)).h(20).child("row " + std::to_string(i)));
              }
              return out;
            })
            .track_scroll(scroll)
            .flex_grow());
  }
};

TEST(Layout, UniformListBuildsVisibleRowsAndScrollsToItems) {
  TestApp t;
  auto view = t.app().new_entity(ScrollView{});
  Window& w =
      t.open_window({.bounds = B(0, 0, 200, 100)}, [&](Window& win, App&) { win.set_root(view); });
  auto built = [&] {
    // Returns the rows built since the last call and clears the record.
    return view.update(
        t.app(), [](ScrollView& v, Context<ScrollView>&) { return std::exchange(v.built, {}); });
  };
  // Row 0 is built to measure, then rows 0..4 fill the 100 px.
  EXPECT_EQ(built(), (std::vector<size_t>{0, 0, 1, 2, 3, 4}));
  EXPECT_TRUE(w.element_bounds("row4"));
  EXPECT_FALSE(w.element_bounds("row5"));

  view.update(t.app(), [](ScrollView& v, Context<ScrollView>& cx) {
    v.scroll.scroll_to_item(50);
    cx.notify();
  });
  t.run_until_parked();
  // Row 50 spans 1000 to 1020. Bringing its bottom to the bottom of the 100 px view needs offset
  // 1020 - 100 = 920, which leaves the row at y 80.
  EXPECT_EQ(w.element_bounds("row50"), B(0, 80, 200, 20));
  EXPECT_EQ(view.read(t.app()).scroll.offset(), 920);

  // The wheel scrolls and clamps at the end; the offset stays across frames.
  t.simulate_scroll(w, {10, 10}, 100000);
  // 2000 px of content less the 100 px view clamps the offset at 1900, which leaves row 99 at 1980
  // - 1900 = 80.
  EXPECT_EQ(view.read(t.app()).scroll.offset(), 1900);
  EXPECT_EQ(w.element_bounds("row99"), B(0, 80, 200, 20));
  w.refresh();
  t.run_until_parked();
  EXPECT_EQ(view.read(t.app()).scroll.offset(), 1900);
  // Scrolling up to an item above the view brings it to the top edge.
  view.update(t.app(), [](ScrollView& v, Context<ScrollView>& cx) {
    v.scroll.scroll_to_item(3);
    cx.notify();
  });
  t.run_until_parked();
  // Row 3 starts at 60, so putting its top at the top edge means offset 60.
  EXPECT_EQ(w.element_bounds("row3"), B(0, 0, 200, 20));
}

TEST(Layout, ScrollingDivKeepsOffsetByElementIdAndClips) {
  TestApp t;
  auto view = t.app().new_entity(Fixed{[] {
    Div list = div().id("list").h(50).overflow_y_scroll();
    for (int i = 0; i < 10; ++i) list.child(div().id("item" + std::to_string(i)).h(20));
    return div().size_full().child(list);
  }});
  Window& w =
      t.open_window({.bounds = B(0, 0, 100, 100)}, [&](Window& win, App&) { win.set_root(view); });
  t.simulate_scroll(w, {5, 5}, 30);
  // Item 2 starts at 40, and 30 px of scroll puts it at 10. The refreshed frame finds the same
  // offset under the id "list".
  EXPECT_EQ(w.element_bounds("item2"), B(0, 10, 100, 20));
  w.refresh();
  t.run_until_parked();
  EXPECT_EQ(w.element_bounds("item2"), B(0, 10, 100, 20));
  t.simulate_scroll(w, {5, 5}, 1000);  // at most content (200) - view (50)
  // Ten 20 px items make 200 px, so the offset clamps at 150, and item 9, starting at 180, lands
  // at 30.
  EXPECT_EQ(w.element_bounds("item9"), B(0, 30, 100, 20));
  bool clipped = false;
  // The scrolling list clips its children to its own 100 by 50 box.
  for (auto& item : w.display_list().items)
    if (auto* c = std::get_if<PushClip>(&item)) clipped |= c->bounds == B(0, 0, 100, 50);
  EXPECT_TRUE(clipped);
}

// Text kept on one row shows "…" where its box cuts it, and all of itself where it fits;
// wrapped text goes on below, and text that keeps its words ends a word too wide in "…".
TEST(Layout, TextOnOneRowEndsInAnEllipsisWhereItIsCut) {
  TestApp t;
  auto view = t.app().new_entity(Fixed{[] {
    return div()
        .size_full()
        .flex_col()
        .child(div().w(55).overflow_hidden().whitespace_nowrap().child("abcdefgh"))
        .child(div().w(55).overflow_hidden().whitespace_nowrap().child("abcde"))
        .child(div().w(55).child("wxyz wxyz"))
        .child(div().w(55).keep_words().child("ab abcdefgh cd"));
  }});
  Window& w =
      t.open_window({.bounds = B(0, 0, 100, 200)}, [&](Window& win, App&) { win.set_root(view); });
  t.run_until_parked();
  std::vector<std::string> texts;
  // Every run contains the empty string, so this collects each glyph run in paint order. At 10 px
  // a character, 55 px holds five: "abcdefgh" shows four plus the ellipsis, "abcde" fits whole,
  // and "wxyz wxyz" breaks after the space.
  for (auto* run : w.display_list().runs_containing("")) texts.push_back(run->text);
  // Kept whole, a word too wide for its row ends in "…" rather than go on, cut, below.
  EXPECT_EQ(texts, (std::vector<std::string>{"abcd\u2026", "abcde", "wxyz ", "wxyz", "ab",
                                             "abcd\u2026", "cd"}));
}

// An element that asks for it cuts a long word after "@" or "." where it must, and its
// descendants do too; a sibling that does not ask wraps as before.
TEST(Layout, TextCutsALongWordAfterTheCharactersItsElementNames) {
  TestApp t;
  const std::string address = "alexandra.k@forskning.example.org";
  auto view = t.app().new_entity(Fixed{[&] {
    return div()
        .size_full()
        .flex_col()
        .child(div().w(150).break_words_after("@.").child(div().id("cut").child(address)))
        .child(div().w(150).child(address));
  }});
  Window& w =
      t.open_window({.bounds = B(0, 0, 200, 200)}, [&](Window& win, App&) { win.set_root(view); });
  t.run_until_parked();
  std::vector<std::string> texts;
  for (auto* run : w.display_list().runs_containing("")) texts.push_back(run->text);
  // 150 px holds 15 characters. The first element breaks only after "@" or ".", giving rows of 12,
  // 10 and 11 characters, while the sibling cuts at 15 wherever that falls.
  EXPECT_EQ(texts, (std::vector<std::string>{"alexandra.k@", "forskning.", "example.org",
                                             "alexandra.k@for", "skning.example.", "org"}));
  EXPECT_EQ(w.element_bounds("cut"), B(0, 0, 150, 63));  // three 21 px rows
}

// Wrapped text with a tab: every row drawn inside its box (but for the spaces and tabs that
// hang at its end), each tab reaching a stop (80 px here) from its row's start, and every
// word drawn.
TEST(Layout, WrappedTextDrawsItsTabsToTheStopsOfTheirRows) {
  const std::string text =
      "      leading spaces and a tab\there, then a very long tail of words \u2026";
  // Each width gets a new app and window, so the rows wrap anew at every width.
  for (float width : {90.f, 130.f, 170.f, 250.f, 330.f}) {
    SCOPED_TRACE(width);
    TestApp t;
    auto view = t.app().new_entity(
        Fixed{[&] { return div().size_full().child(div().id("box").w(width).child(text)); }});
    Window& w = t.open_window({.bounds = B(0, 0, 400, 400)},
                              [&](Window& win, App&) { win.set_root(view); });
    t.run_until_parked();
    const Bounds box = *w.element_bounds("box");
    std::string drawn;
    for (const GlyphRun* run : w.display_list().runs_containing("")) {
      drawn += run->text;
      // xs has one entry per character, so glyph counts decoded UTF-8 characters rather than
      // bytes; the ellipsis is three bytes but one glyph.
      size_t glyph = 0;  // one x per character
      for (size_t i = 0; i < run->text.size(); ++glyph) {
        const size_t next = i + tavlin_base::decode_utf8(run->text, i).length;
        // The x after a tab, measured from the box's left edge, must land on a stop. A tab that
        // ends its run has no next x to check.
        if (run->text[i] == '\t' && glyph + 1 < run->xs.size()) {
          EXPECT_EQ(std::fmod(run->origin.x + run->xs[glyph + 1] - box.left(), kTabStop), 0);
        }
        // Spaces and tabs at a row's end hang past it.
        if (next == run->text.size() && run->text[i] != ' ' && run->text[i] != '\t') {
          // A character is 10 px wide, so its left edge plus 10 must not pass the box's right
          // edge.
          EXPECT_LE(run->origin.x + run->xs[glyph] + 10, box.right()) << run->text;
        }
        i = next;
      }
    }
    for (const char* word : {"leading", "tab", "here,", "tail", "words", "\u2026"})
      EXPECT_NE(drawn.find(word), std::string::npos) << word;
  }
}

// Elements scrolled out of view keep their place in the tab order: Tab walks all of a
// scrolling list, not the part on screen.
TEST(Layout, TabReachesElementsScrolledOutOfView) {
  TestApp t;
  std::vector<FocusHandle> items(6);
  // Tab indexes 1 to 6 set the order item0 to item5. The seven steps below show focus wrapping
  // from the last item back to the first.
  for (size_t i = 0; i < items.size(); ++i) items[i].tab_stop(true).tab_index(int(i) + 1);
  auto view = t.app().new_entity(Fixed{[&items] {
    // The 50 px list shows only items 0 to 2 of the six 20 px rows; the rest are out of view.
    Div list = div().id("list").h(50).overflow_y_scroll();
    for (size_t i = 0; i < items.size(); ++i)
      list.child(div().id("item" + std::to_string(i)).h(20).track_focus(items[i]));
    return div().size_full().child(list);
  }});
  Window& w =
      t.open_window({.bounds = B(0, 0, 100, 100)}, [&](Window& win, App&) { win.set_root(view); });
  t.run_until_parked();
  std::vector<size_t> order;
  for (int step = 0; step < 7; ++step) {
    w.focus_next();
    t.run_until_parked();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].is_focused(w)) order.push_back(i);
  }
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 0}));
  // From item 0, going back wraps round to item 5.
  w.focus_previous();
  t.run_until_parked();
  EXPECT_TRUE(items[5].is_focused(w));
  // Out of view, an element takes no pointer input and has no bounds to look up.
  EXPECT_FALSE(w.element_bounds("item5"));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// A custom element that fills what its layout request allows and records its phases.
struct Probe : CustomElement {
  // Points to a log the test owns; each phase appends one line to it.
  std::vector<std::string>* log;
  Style style;
  // Layout sizes the element by the style returned here.
  Style request_layout(Window&, App&) override {
    log->push_back("request_layout");
    return style;
  }
  // Logs the laid-out size and the font size in force, showing that the parent's text_size reaches
  // the element.
  void prepaint(Bounds b, Window& w, App&) override {
    log->push_back("prepaint " + std::to_string(static_cast<int>(b.size.width)) + "x" +
                   std::to_string(static_cast<int>(b.size.height)) + " text " +
                   std::to_string(static_cast<int>(w.text_style().font_size)));
  }
  void paint(Bounds b, Window& w, App&) override {
    log->push_back("paint");
    Quad q;
    q.bounds = b;
    q.background = rgb(0x00ff00);
    // The 10 by 10 clip at the element's top-left is pushed before the quad and popped after it,
    // so it comes ahead of the quad in the display list.
    w.push_clip({{b.left(), b.top()}, {10, 10}});
    w.paint_quad(q);
    w.pop_clip();
  }
};

TEST(Layout, CustomElementPhasesAndRequestedStyle) {
  TestApp t;
  std::vector<std::string> log;
  auto view = t.app().new_entity(Fixed{[&log] {
    auto probe = std::make_shared<Probe>();
    probe->log = &log;
    probe->style.grow = 1;
    probe->style.height = Length::fraction(1);
    probe->style.min_width = Length::px(0);
    // In the 200 px row the 40 px div leaves 160 for the growing probe, and its fraction 1 height
    // fills the 50 px window.
    return div().flex_row().size_full().text_size(13).child(div().w(40)).child(custom(probe));
  }});
  Window& w =
      t.open_window({.bounds = B(0, 0, 200, 50)}, [&](Window& win, App&) { win.set_root(view); });
  // Each phase runs once, in the order request_layout, prepaint, paint, while the window opens.
  EXPECT_EQ(log, (std::vector<std::string>{"request_layout", "prepaint 160x50 text 13", "paint"}));
  const auto& items = w.display_list().items;
  ASSERT_EQ(items.size(), 3u);
  // The first two items are the probe's clip and quad, both starting at its origin x 40.
  EXPECT_EQ(std::get<PushClip>(items[0]).bounds, B(40, 0, 10, 10));
  EXPECT_EQ(std::get<Quad>(items[1]).bounds, B(40, 0, 160, 50));
}

}  // namespace
}  // namespace ui
