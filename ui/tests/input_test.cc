/*
 * Tests window input dispatch on the test backend. Actions are captured from the root and bubble
 * from the focused element, and app-wide listeners take part too. Mouse presses hit the innermost
 * element and bubble out. Clicks, hover and tab order follow layout and focus handles. Keys pass
 * through interceptors, then bindings, then the focused input handler. Views are entities that
 * render fixed-size divs in windows of known bounds, so the hit points below follow from the
 * padding and heights given. Each view logs what its listeners saw, and the tests drain that log
 * through an update.
 */
#include <gtest/gtest.h>

#include "ui/testing/test_platform.h"

namespace ui {
namespace {

using testing::TestApp;

// Builds bounds from an origin and a size.
Bounds B(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

struct Ping : ActionBase<Ping> {
  static constexpr std::string_view kName = "test::Ping";
};
struct Pong : ActionBase<Pong> {
  static constexpr std::string_view kName = "test::Pong";
};

// Outer > middle > inner (focusable), with listeners that log.
struct Nest {
  std::vector<std::string> log;
  FocusHandle inner_focus;
  bool inner_lets_pass = false;
  bool capture_stops = false;

  // In a 100 by 100 window, outer spans 0-100 with 10 padding, middle spans 10-90 with 10 padding,
  // and inner spans 20-80.
  Element render(Window&, Context<Nest>& cx) {
    auto h = [&cx](std::string what, bool pass = false) {
      // Each listener logs its name. Calling propagate lets the action continue outwards, and
      // stop_propagation from outer capture ends it.
      return cx.handler([what, pass](Nest& self, const auto&, Window& w, Context<Nest>&) {
        self.log.push_back(what);
        if (pass || (what == "inner bubble" && self.inner_lets_pass)) w.propagate();
        if (what == "outer capture" && self.capture_stops) w.stop_propagation();
      });
    };
    return div()
        .id("outer")
        .key_context("Outer")
        .size_full()
        .p(10)
        .capture_action<Ping>(h("outer capture"))
        .on_action<Ping>(h("outer bubble"))
        .on_mouse_down(MouseButton::Left, h("outer down"))
        .child(div()
                   .id("middle")
                   .key_context("Middle")
                   .size_full()
                   .p(10)
                   .on_mouse_down(MouseButton::Left, h("middle down"))
                   .capture_action<Ping>(h("middle capture"))
                   .child(div()
                              .id("inner")
                              .key_context("Inner")
                              .track_focus(inner_focus)
                              .size_full()
                              .on_action<Ping>(h("inner bubble"))
                              .on_action<Pong>(h("inner pong"))
                              .on_mouse_down(MouseButton::Left, h("inner down"))));
  }
};

TEST(Input, CaptureFromRootThenBubbleFromFocusThenAppWide) {
  TestApp t;
  auto view = t.app().new_entity(Nest{});
  Window& w =
      t.open_window({.bounds = B(0, 0, 100, 100)}, [&](Window& win, App&) { win.set_root(view); });
  std::vector<std::string> app_log;
  auto app_bubble =
      t.app().on_action<Ping>([&](const Ping&, Window&, App&) { app_log.push_back("app bubble"); });
  auto app_capture =
      t.app().on_action<Ping>([&](const Ping&, Window&, App&) { app_log.push_back("app capture"); },
                              DispatchPhase::Capture);
  auto log = [&] {
    return view.update(t.app(), [](Nest& n, Context<Nest>&) { return std::exchange(n.log, {}); });
  };
  using V = std::vector<std::string>;

  view.read(t.app()).inner_focus.focus(w);
  t.run_until_parked();
  EXPECT_TRUE(w.dispatch_action(Ping{}));
  // Capture runs from the root down the focus path, then bubbling starts at the focused inner
  // element. Inner handles Ping without passing it on, so neither outer bubble nor app bubble
  // runs.
  EXPECT_EQ(log(), (V{"outer capture", "middle capture", "inner bubble"}));
  EXPECT_EQ(app_log, V{"app capture"});

  // A listener that lets the action pass hands it outwards, then to the app.
  app_log.clear();
  view.update(t.app(), [](Nest& n, Context<Nest>&) { n.inner_lets_pass = true; });
  EXPECT_TRUE(w.dispatch_action(Ping{}));
  // Inner passes the action on, middle has no bubble listener, and outer handles it.
  EXPECT_EQ(log(), (V{"outer capture", "middle capture", "inner bubble", "outer bubble"}));

  // Stopping in capture ends the dispatch there.
  view.update(t.app(), [](Nest& n, Context<Nest>&) { n.capture_stops = true; });
  app_log.clear();
  EXPECT_TRUE(w.dispatch_action(Ping{}));
  EXPECT_EQ(log(), (V{"outer capture"}));
  // app capture is still logged although outer capture stopped the dispatch, so app-wide capture
  // ran before the element capture.
  EXPECT_EQ(app_log, V{"app capture"});

  // Without focus the path is the root alone.
  view.update(t.app(), [](Nest& n, Context<Nest>&) { n.capture_stops = false; });
  w.blur();
  t.run_until_parked();
  app_log.clear();
  EXPECT_TRUE(w.dispatch_action(Ping{}));
  // With nothing focused, the dispatch path is the root element alone.
  EXPECT_EQ(log(), (V{"outer capture", "outer bubble"}));
  // Pong has no listener on the root: nobody uses it.
  EXPECT_FALSE(w.dispatch_action(Pong{}));
}

TEST(Input, MouseHitsTheInnermostElementAndBubblesOut) {
  TestApp t;
  auto view = t.app().new_entity(Nest{});
  Window& w =
      t.open_window({.bounds = B(0, 0, 100, 100)}, [&](Window& win, App&) { win.set_root(view); });
  auto log = [&] {
    return view.update(t.app(), [](Nest& n, Context<Nest>&) { return std::exchange(n.log, {}); });
  };
  using V = std::vector<std::string>;
  t.simulate_mouse_down(w, {50, 50});
  t.simulate_mouse_up(w, {50, 50});
  // (50, 50) is inside inner, so the press goes to inner, then middle, then outer.
  EXPECT_EQ(log(), (V{"inner down", "middle down", "outer down"}));
  // A press tracks focus.
  EXPECT_TRUE(view.read(t.app()).inner_focus.is_focused(w));
  t.simulate_mouse_down(w, {15, 50});  // in middle's padding
  // x = 15 is left of inner's edge at 20, so inner is missed.
  EXPECT_EQ(log(), (V{"middle down", "outer down"}));
  t.simulate_mouse_down(w, {5, 5});
  EXPECT_EQ(log(), (V{"outer down"}));
  t.simulate_mouse_down(w, {150, 5});  // outside the window's content
  // No element contains (150, 5), so no listener runs.
  EXPECT_EQ(log(), V{});
}

struct Buttons {
  std::vector<std::string> clicks;
  // b has the lowest tab index and comes first, and a and c share index 2 and follow in tree
  // order. not_a_stop is skipped by tab navigation.
  FocusHandle a = FocusHandle().tab_stop(true).tab_index(2);
  FocusHandle b = FocusHandle().tab_stop(true).tab_index(1);
  FocusHandle c = FocusHandle().tab_stop(true).tab_index(2);
  FocusHandle not_a_stop;
  Hsla hover_color = rgb(0x0000ff);

  Element render(Window&, Context<Buttons>& cx) {
    auto button = [&](std::string id, const FocusHandle& f) {
      return div()
          .id(id)
          .h(20)
          .track_focus(f)
          .hover({.background = hover_color})
          .on_click(
              cx.handler([id](Buttons& self, const ClickEvent& e, Window&, Context<Buttons>&) {
                self.clicks.push_back(id + (e.keyboard ? " by key" : ""));
              }));
    };
    // The rows are stacked 20 px high: a 0-20, b 20-40, x 40-60, c 60-80. The overlay covers x
    // 50-100 at full height.
    return div()
        .flex_col()
        .size_full()
        .child(button("a", a))
        .child(button("b", b))
        .child(button("x", not_a_stop))
        .child(button("c", c))
        .child(div().id("over").absolute().top(0).left(50).w(50).h(100).on_click(
            cx.handler([](Buttons& self, const ClickEvent&, Window&, Context<Buttons>&) {
              self.clicks.push_back("over");
            })));
  }
};

TEST(Input, ClickHoverAndOverlays) {
  TestApp t;
  auto view = t.app().new_entity(Buttons{});
  Window& w =
      t.open_window({.bounds = B(0, 0, 100, 100)}, [&](Window& win, App&) { win.set_root(view); });
  auto clicks = [&] {
    return view.update(t.app(),
                       [](Buttons& b, Context<Buttons>&) { return std::exchange(b.clicks, {}); });
  };
  using V = std::vector<std::string>;
  t.simulate_click(w, {10, 25});
  // (10, 25) falls in b's row, left of the overlay.
  EXPECT_EQ(clicks(), V{"b"});
  // The absolute overlay is painted last and takes the press.
  t.simulate_click(w, {60, 25});
  EXPECT_EQ(clicks(), V{"over"});
  // Pressed on one element, released on another: no click.
  t.simulate_mouse_down(w, {10, 5});
  t.simulate_mouse_up(w, {10, 25});
  // A click needs the press and release on the same element, but here a got the press and b the
  // release.
  EXPECT_EQ(clicks(), V{});

  // Hover paints the hover background under the pointer only.
  t.simulate_mouse_move(w, {10, 65});
  auto* q = w.display_list().quad_at({10, 65});
  ASSERT_TRUE(q);
  // Only c's row, under the pointer, paints the hover quad, and the other rows paint no
  // background.
  EXPECT_EQ(q->bounds, B(0, 60, 100, 20));
  EXPECT_FALSE(w.display_list().quad_at({10, 5}));
  t.simulate_mouse_move(w, {10, 5});
  ASSERT_TRUE(w.display_list().quad_at({10, 5}));
  EXPECT_FALSE(w.display_list().quad_at({10, 65}));
}

TEST(Input, TabOrderByTabIndexThenTreeOrderAndEnterClicks) {
  TestApp t;
  auto view = t.app().new_entity(Buttons{});
  Window& w =
      t.open_window({.bounds = B(0, 0, 100, 100)}, [&](Window& win, App&) { win.set_root(view); });
  auto focused = [&]() -> std::string {
    const Buttons& b = view.read(t.app());
    for (auto [name, h] : {std::pair{"a", &b.a}, {"b", &b.b}, {"c", &b.c}, {"x", &b.not_a_stop}})
      if (h->is_focused(w)) return name;
    return "none";
  };
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    w.focus_next();
    t.run_until_parked();
    order.push_back(focused());
  }
  // b comes first by its index 1, then a and c in tree order, then focus wraps back to b.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c", "b"}));
  w.focus_previous();
  t.run_until_parked();
  // Going back from b wraps to c.
  EXPECT_EQ(focused(), "c");

  t.simulate_keystrokes(w, "enter");
  // Enter with a modifier is not a click.
  t.simulate_keystrokes(w, "shift-enter");
  // Enter on the focused c clicks it with e.keyboard set, and shift-enter adds nothing.
  EXPECT_EQ(view.read(t.app()).clicks, std::vector<std::string>{"c by key"});
}

// A field that records what reaches its input handler, and a key interceptor.
struct Field {
  std::string text;
  std::optional<std::pair<size_t, size_t>> marked;
  FocusHandle focus;

  // Input handler reached through a weak field handle. replace_text drops any marked text and then
  // appends. replace_and_mark does the same and marks the new tail. Both ignore their range
  // arguments.
  struct Handler : InputHandler {
    WeakEntity<Field> field;
    App* app;
    Utf16Selection selected_range() override { return {}; }
    std::optional<Utf16Range> marked_range() override { return std::nullopt; }
    std::string text_for_range(Utf16Range, Utf16Range& adjusted) override {
      adjusted = {};
      return "";
    }
    void replace_text(std::optional<Utf16Range>, std::string_view s) override {
      field.update(*app, [&](Field& f, Context<Field>& cx) {
        // The marked offsets are byte offsets into text, a start and an end.
        if (f.marked) f.text.erase(f.marked->first, f.marked->second - f.marked->first);
        f.marked.reset();
        f.text += s;
        cx.notify();
      });
    }
    void replace_and_mark(std::optional<Utf16Range>, std::string_view s,
                          std::optional<Utf16Range>) override {
      field.update(*app, [&](Field& f, Context<Field>&) {
        if (f.marked) f.text.erase(f.marked->first, f.marked->second - f.marked->first);
        // Marks the appended bytes, so composing か and then かん replaces the first with the second.
        f.marked = std::pair{f.text.size(), f.text.size() + s.size()};
        f.text += s;
      });
    }
    void unmark() override {}
    std::optional<Bounds> bounds_for_range(Utf16Range, Bounds) override { return std::nullopt; }
    size_t index_for_point(Point) override { return 0; }
  };
  struct Element_ : CustomElement {
    WeakEntity<Field> field;
    FocusHandle focus;
    Style request_layout(Window&, App&) override {
      Style s;
      s.grow = 1;
      return s;
    }
    // A new handler is registered on each paint, tied to the focus handle and the painted bounds.
    void paint(Bounds bounds, Window& w, App& app) override {
      auto h = std::make_shared<Handler>();
      h->field = field;
      h->app = &app;
      w.handle_input(focus, h, bounds);
    }
  };
  Element render(Window&, Context<Field>& cx) {
    auto e = std::make_shared<Element_>();
    e->field = cx.weak_entity();
    e->focus = focus;
    // The test's binding for x targets this Field key context.
    return div().key_context("Field").track_focus(focus).size_full().child(custom(e));
  }
};

TEST(Input, InterceptorsThenBindingsThenTextInput) {
  TestApp t;
  auto field = t.app().new_entity(Field{});
  Window& w =
      t.open_window({.bounds = B(0, 0, 100, 30)}, [&](Window& win, App&) { win.set_root(field); });
  field.read(t.app()).focus.focus(w);
  t.run_until_parked();
  t.app().bind_keys({KeyBinding::make("x", Ping{}, "Field")});
  int pings = 0;
  auto sub = t.app().on_action<Ping>([&](const Ping&, Window&, App&) { ++pings; });

  t.simulate_input(w, "ab");
  // ctrl-c types nothing and has no binding. x is bound to Ping in Field. shift-x has no binding
  // and types X.
  t.simulate_keystrokes(w, "ctrl-c x shift-x");  // ctrl-c types nothing; x is bound
  EXPECT_EQ(field.read(t.app()).text, "abX");
  EXPECT_EQ(pings, 1);

  // An interceptor sees keys first and may swallow them.
  std::vector<std::string> seen;
  Subscription interceptor =
      t.app().intercept_keystrokes([&](const KeystrokeEvent& e, Window& win, App&) {
        seen.push_back(e.keystroke.to_string());
        // Swallows every key except b, so x fires no Ping and a types nothing.
        if (e.keystroke.key != "b") win.stop_propagation();
      });
  t.simulate_keystrokes(w, "x a b");
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "a", "b"}));
  EXPECT_EQ(pings, 1);
  EXPECT_EQ(field.read(t.app()).text, "abXb");
  interceptor.reset();
  t.simulate_keystrokes(w, "a");
  EXPECT_EQ(field.read(t.app()).text, "abXba");

  // Composition replaces its marked text until committed.
  t.simulate_ime_compose(w, "か");
  // The second composition replaces the first composition's marked か.
  t.simulate_ime_compose(w, "かん");
  EXPECT_EQ(field.read(t.app()).text, "abXbaかん");
  t.simulate_ime_commit(w, "漢");
  // The commit replaces the marked かん with 漢.
  EXPECT_EQ(field.read(t.app()).text, "abXba漢");

  // NoAction unbinds: x now types.
  t.app().bind_keys({KeyBinding::make("x", NoAction{}, "Field")});
  // The later NoAction binding for x in Field overrides the Ping binding, so x reaches text input.
  t.simulate_keystrokes(w, "x");
  EXPECT_EQ(pings, 1);
  EXPECT_EQ(field.read(t.app()).text, "abXba漢x");
}

// Enter in the first field moves the focus to the second at the next render, as a view
// that has to lay its target out first does.
struct TwoFields {
  Entity<Field> first, second;
  bool focus_second = false;
  Element render(Window& w, Context<TwoFields>& cx) {
    // The flag is consumed at render, so focus moves during the frame the enter key asked for.
    if (std::exchange(focus_second, false)) second.read(cx.app()).focus.focus(w);
    return div()
        .size_full()
        .on_key_down([self = cx.weak_entity()](const KeyDownEvent& e, Window&, App& app) {
          // Only enter schedules the move: it sets the flag and notifies to request a new render.
          if (e.keystroke.key != "enter") return;
          self.update(app, [](TwoFields& v, Context<TwoFields>& vcx) {
            v.focus_second = true;
            vcx.notify();
          });
        })
        .child(view(first))
        .child(view(second));
  }
};

// Keys that come before the frame an earlier key asked for go where that frame sends them,
// as they would after it: a loaded machine must not lose what is typed ahead.
TEST(Input, AKeyBeforeTheFrameAnEarlierKeyAskedForGoesWhereThatFrameSendsIt) {
  TestApp t;
  auto pair =
      t.app().new_entity(TwoFields{t.app().new_entity(Field{}), t.app().new_entity(Field{})});
  Window& w =
      t.open_window({.bounds = B(0, 0, 100, 30)}, [&](Window& win, App&) { win.set_root(pair); });
  pair.read(t.app()).first.read(t.app()).focus.focus(w);
  t.run_until_parked();

  auto& events = detail::WindowBackend::events(w);
  // The raw events are sent together without settling, so m and y arrive before the render that
  // moves focus.
  for (const char* key : {"enter", "m", "y"}) {
    Keystroke k;
    k.key = key;
    // Only single-character keys get key_char, so enter types nothing into the first field.
    if (k.key.size() == 1) k.key_char = k.key;
    events.on_key_down({k, false});
  }
  t.run_until_parked();
  EXPECT_EQ(pair.read(t.app()).first.read(t.app()).text, "");
  // Both typed-ahead keys landed in the second field.
  EXPECT_EQ(pair.read(t.app()).second.read(t.app()).text, "my");
}

TEST(Input, WindowObserversAndNextFrame) {
  TestApp t;
  auto field = t.app().new_entity(Field{});
  Window& w =
      t.open_window({.bounds = B(0, 0, 100, 30)}, [&](Window& win, App&) { win.set_root(field); });
  std::vector<std::string> log;
  auto a = w.observe_activation(
      [&](Window& win, App&) { log.push_back(win.is_active() ? "active" : "inactive"); });
  auto b = w.observe_appearance([&](Window& win, App&) {
    log.push_back(win.appearance() == WindowAppearance::Dark ? "dark" : "light");
  });
  w.on_next_frame([&](Window&, App&) { log.push_back("frame"); });
  // on_next_frame waits for the next draw, which run_until_parked performs.
  EXPECT_TRUE(log.empty());
  t.run_until_parked();
  EXPECT_EQ(log, (std::vector<std::string>{"frame"}));
  t.simulate_activation(w, false);
  t.simulate_appearance(w, WindowAppearance::Dark);
  a.reset();
  t.simulate_activation(w, true);
  // After a is dropped, the reactivation is not logged.
  EXPECT_EQ(log, (std::vector<std::string>{"frame", "inactive", "dark"}));
}

}  // namespace
}  // namespace ui
