/*
 * Measures the UI framework on its test platform with two benchmarks. The first rebuilds, lays out
 * and paints a window whose root view renders 200 styled rows, and reads the display-list size
 * each frame. The second installs the app's key bindings and sends 10,000 key-down events per
 * iteration into a focused element nested five key contexts deep. Both benchmarks follow the same
 * setup order: create a TestApp, make the view an entity, and open a window whose callback sets
 * that entity as root. Each timed loop then drives the window backend directly.
 */
#include <benchmark/benchmark.h>

#include "app/actions/key_bindings.h"
#include "ui/testing/test_platform.h"

namespace {

using ui::testing::TestApp;

// 200 rows of 10 elements: 2,000 elements per frame.
struct Rows {
  ui::Element render(ui::Window&, ui::Context<Rows>&) {
    // The list fills the window and scrolls vertically, and every row carries a distinct id from
    // "row0" to "row199".
    ui::Div list = ui::div().flex_col().size_full().overflow_y_scroll().gap(2).p(8);
    for (int i = 0; i < 200; ++i) {
      list.child(ui::div()
                     .id("row" + std::to_string(i))
                     .flex_row()
                     .items_center()
                     .px(10)
                     .py(4)
                     .gap(8)
                     .rounded(6)
                     .bg(i % 2 ? ui::rgb(0x202020) : ui::rgb(0x303030))
                     .child(ui::div().w(18).flex_none().child("*"))
                     .child(ui::div().flex_1().min_w(0).child("Row title " + std::to_string(i)))
                     .child(ui::div()
                                .flex_row()
                                .gap(4)
                                .child(ui::div().size(8).bg(ui::rgb(0xff0000)))
                                .child(ui::div().text_size(11).child(std::to_string(i % 9 + 1)))));
    }
    return list;
  }
};

void BM_BuildLayoutPaint2000Elements(benchmark::State& state) {
  TestApp t;
  auto view = t.app().new_entity(Rows{});
  // The window spans 720×480 from the origin, and the root is set inside the open callback.
  ui::Window& w = t.open_window({.bounds = ui::Bounds{{0, 0}, {720, 480}}},
                                [&](ui::Window& win, ui::App&) { win.set_root(view); });
  for (auto _ : state) {
    // Each iteration refreshes the window and then draws it through the backend. Reading the item
    // count keeps the display list from being optimized away.
    w.refresh();
    ui::detail::WindowBackend::draw(w);
    benchmark::DoNotOptimize(w.display_list().items.size());
  }
}
BENCHMARK(BM_BuildLayoutPaint2000Elements)->Unit(benchmark::kMillisecond);

// Workbench > accessory > panel > group > editor, each with a key context, and the full
// key tables; the editor listens for its actions.
struct Nest {
  // Tracked by the innermost div, so focusing it makes key dispatch start at the "Editor
  // SingleLine" context.
  ui::FocusHandle focus;
  // Incremented by the Left, Indent and Clear handlers.
  int handled = 0;
  ui::Element render(ui::Window&, ui::Context<Nest>& cx) {
    // The tag is used only for its type through decltype. count returns a listener for that action
    // type that increments handled.
    auto count = [&cx](auto tag) {
      using A = decltype(tag);
      return cx.handler(
          [](Nest& self, const A&, ui::Window&, ui::Context<Nest>&) { ++self.handled; });
    };
    return ui::div()
        .key_context("Workbench")
        .size_full()
        .child(
            ui::div()
                .key_context("Clipboard")
                .size_full()
                .child(ui::div().key_context("Panel").size_full().child(
                    ui::div().key_context("Group").size_full().child(
                        ui::div()
                            .key_context("Editor SingleLine")
                            .track_focus(focus)
                            .size_full()
                            .on_action<tavlin::editor::Left>(count(tavlin::editor::Left{}))
                            .on_action<tavlin::editor::Copy>([](const tavlin::editor::Copy&,
                                                                ui::Window& w,
                                                                ui::App&) { w.propagate(); })
                            .on_action<tavlin::editor::Indent>(count(tavlin::editor::Indent{}))
                            .on_action<tavlin::editor::Clear>(count(tavlin::editor::Clear{}))))));
  }
};

void BM_Dispatch10000KeystrokesFiveContexts(benchmark::State& state) {
  TestApp t;
  tavlin::install_key_bindings(t.app());
  auto view = t.app().new_entity(Nest{});
  ui::Window& w = t.open_window({}, [&](ui::Window& win, ui::App&) { win.set_root(view); });
  // Focuses the editor, then lets pending work settle before any keystrokes are sent.
  view.read(t.app()).focus.focus(w);
  t.run_until_parked();
  // An app-level CopyClip handler that does nothing. It stays registered while `clip` lives, for
  // the rest of the benchmark.
  auto clip =
      t.app().on_action<tavlin::clipboard::CopyClip>([](const auto&, ui::Window&, ui::App&) {});
  std::vector<ui::KeyDownEvent> keys;
  // Five keystrokes, parsed once and sent in turn (i % 5) during the timed loop.
  for (const char* k : {"left", "ctrl-c", "tab", "escape", "shift-x"}) {
    ui::KeyDownEvent e;
    e.keystroke = *ui::Keystroke::parse(k);
    keys.push_back(e);
  }
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i)
      ui::detail::WindowBackend::events(w).on_key_down(keys[i % keys.size()]);
  }
  // Read after timing so the handler counts are not optimized away.
  benchmark::DoNotOptimize(view.read(t.app()).handled);
}
BENCHMARK(BM_Dispatch10000KeystrokesFiveContexts)->Unit(benchmark::kMillisecond);

}  // namespace
