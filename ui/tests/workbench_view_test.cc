/*
 * Drives the sample workbench through TestApp in a hidden 720 by 480 window. The fixture binds the
 * sample keys, creates the view entity and opens a window that shows it as root. Tests check
 * element bounds and the glyph runs and quads in the display list after clicks, keystrokes and
 * mouse moves. They also count platform frames, to show that only a notify on the shown entity
 * draws. A second part checks the Counter example: a context key binding, focus, keystrokes and a
 * click.
 */
#include <gtest/gtest.h>

#include "ui/testing/test_platform.h"
#include "ui/tests/sample_workbench.h"

namespace ui {
namespace {

using testing::TestApp;

// Takes the origin first, then the size.
Bounds B(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

class WorkbenchView : public ::testing::Test {
 protected:
  WorkbenchView() {
    sample::bind_sample_keys(t.app());
    view = t.app().new_entity(sample::Workbench{});
    window = &t.open_window({.bounds = B(100, 100, 720, 480), .show = false},
                            [&](Window& w, App&) { w.set_root(view); });
  }
  size_t current() { return view.read(t.app()).current; }
  // Returns the first glyph run to the right of the 176 px sidebar and below the 38 px header,
  // which is the body title. Returns an empty string when there is none.
  std::string body_text() {
    for (auto& item : window->display_list().items)
      if (auto* g = std::get_if<GlyphRun>(&item))
        if (g->origin.x > 176 && g->origin.y > 38) return g->text;
    return "";
  }

  TestApp t;
  Entity<sample::Workbench> view;
  Window* window = nullptr;
};

TEST_F(WorkbenchView, LaysOutHeaderSidebarAndBody) {
  // The sidebar and body take the 480 - 38 = 442 px under the header. The body is 720 - 176 = 544
  // px wide.
  EXPECT_EQ(window->element_bounds("header"), B(0, 0, 720, 38));
  EXPECT_EQ(window->element_bounds("sidebar"), B(0, 38, 176, 442));
  EXPECT_EQ(window->element_bounds("body"), B(176, 38, 544, 442));
  // Tabs: the 14 px icon's 21 px line sets the row, plus 6 px padding above and below.
  EXPECT_EQ(window->element_bounds("tab-0"), B(8, 46, 159, 33));
  // Each tab is 176 - 8 - 8 - 1 = 159 px wide, after the sidebar's padding and its right border.
  // The next tab starts at 46 + 33 + a gap of 2 = 81.
  EXPECT_EQ(window->element_bounds("tab-1"), B(8, 81, 159, 33));
  auto title = window->display_list().runs_containing("Tavlin");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0]->origin.x, 16);
  EXPECT_EQ(title[0]->font.weight, 600);
  // The hint sits at the right end of the header.
  auto hint = window->display_list().runs_containing("Esc to go back");
  ASSERT_EQ(hint.size(), 1u);
  // justify_between puts the hint against the 16 px right padding. 140 px is the hint's own width.
  EXPECT_EQ(hint[0]->origin.x, 720 - 16 - 140);
  EXPECT_EQ(body_text(), "Notepad");
}

TEST_F(WorkbenchView, ClicksKeysAndHover) {
  ASSERT_TRUE(t.click_on(*window, "tab-2"));
  EXPECT_EQ(current(), 2u);
  EXPECT_EQ(body_text(), "Code tools");
  // The selected tab is filled with the selection colour.
  auto* q = window->display_list().quad_at({20, 130});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->background, view.read(t.app()).palette.selection);

  // cmd-2 selects index 1. The two ctrl-tabs then go 1 → 2 → 0.
  t.simulate_keystrokes(*window, "cmd-2");
  EXPECT_EQ(current(), 1u);
  t.simulate_keystrokes(*window, "ctrl-tab ctrl-tab");
  EXPECT_EQ(current(), 0u);
  EXPECT_EQ(body_text(), "Notepad");

  // Hover fills an unselected tab with the surface colour; moving away clears it.
  t.simulate_mouse_move(*window, {20, 130});
  q = window->display_list().quad_at({20, 130});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->background, view.read(t.app()).palette.surface);
  t.simulate_mouse_move(*window, {400, 300});
  q = window->display_list().quad_at({20, 130});
  ASSERT_TRUE(q);
  // With the pointer elsewhere, the tab draws no quad of its own, so the quad found is the root's
  // background.
  EXPECT_EQ(q->background, view.read(t.app()).palette.background);
}

TEST_F(WorkbenchView, RedrawsOnlyWhenAskedAndWhenShowingItsEntity) {
  auto& pw = TestApp::platform_window(*window);
  int frames = pw.frames();
  // With nothing pending, running until parked draws no frame.
  t.run_until_parked();
  EXPECT_EQ(pw.frames(), frames);
  // Notifying an entity the window does not show draws nothing.
  auto other = t.app().new_entity(sample::Workbench{});
  other.update(t.app(), [](sample::Workbench&, Context<sample::Workbench>& cx) { cx.notify(); });
  t.run_until_parked();
  EXPECT_EQ(pw.frames(), frames);
  // Only a notify on the entity the window shows draws a frame, and exactly one.
  view.update(t.app(), [](sample::Workbench&, Context<sample::Workbench>& cx) { cx.notify(); });
  t.run_until_parked();
  EXPECT_EQ(pw.frames(), frames + 1);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

struct Increment : ActionBase<Increment> {
  static constexpr std::string_view kName = "sample::Increment";
};

// The README's example, kept working.
struct Counter {
  int count = 0;
  FocusHandle focus = FocusHandle().tab_stop(true).tab_index(1);

  // The root tracks focus, so the "Counter" context is on the dispatch path and cmd-i reaches
  // on_increment.
  Element render(Window&, Context<Counter>& cx) {
    return div()
        .key_context("Counter")
        .track_focus(focus)
        .flex_col()
        .p(8)
        .gap(4)
        .on_action<Increment>(cx.listener(&Counter::on_increment))
        .child(text("Count: " + std::to_string(count)))
        .child(div()
                   .id("plus")
                   .px(10)
                   .rounded(6)
                   .hover({.background = rgb(0x333333)})
                   .on_click(cx.handler(
                       [](Counter& self, const ClickEvent&, Window&, Context<Counter>& cx) {
                         ++self.count;
                         cx.notify();
                       }))
                   .child("+"));
  }
  void on_increment(const Increment&, Window&, Context<Counter>& cx) {
    ++count;
    cx.notify();
  }
};

// The count ends at 2: one from cmd-i and one from the click. So tab and enter leave it unchanged.
TEST(Readme, CounterExample) {
  testing::TestApp t;
  t.app().bind_keys({KeyBinding::make("cmd-i", Increment{}, "Counter")});
  auto view = t.app().new_entity(Counter{});
  Window& w = t.open_window({.bounds = Bounds{{0, 0}, {300, 200}}},
                            [&](Window& w, App&) { w.set_root(view); });
  // The view must hold focus before the keystrokes, or cmd-i finds no "Counter" context.
  view.read(t.app()).focus.focus(w);
  t.simulate_keystrokes(w, "cmd-i tab enter");
  ASSERT_TRUE(t.click_on(w, "plus"));
  t.advance_clock(std::chrono::seconds(2));
  EXPECT_EQ(view.read(t.app()).count, 2);
  EXPECT_EQ(w.element_bounds("plus")->origin.y, 33);  // padding 8, a 21 px line, gap 4
  EXPECT_EQ(w.display_list().runs_containing("Count: 2").size(), 1u);
}

}  // namespace
}  // namespace ui
