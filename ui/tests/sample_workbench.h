// A small workbench-like view (header, sidebar of tabs, body) that the toolkit's tests
// drive on both backends.
#pragma once

#include <string>
#include <vector>

#include "ui/window.h"

namespace ui::sample {

// SelectTab carries the tab to show. on_select clamps its index to the last title, so an index
// past the end selects the last tab instead of going out of range.
struct SelectTab : ActionBase<SelectTab> {
  static constexpr std::string_view kName = "sample::SelectTab";
  size_t index = 0;
  friend bool operator==(const SelectTab&, const SelectTab&) = default;
};
// NextTab carries no data. on_next moves to the following title and wraps from the last title back
// to the first.
struct NextTab : ActionBase<NextTab> {
  static constexpr std::string_view kName = "sample::NextTab";
};

// These are the colours render and its helpers draw with. The view tests compare drawn quads
// against selection, surface and background.
struct Palette {
  Hsla background = rgb(0x1a1b26);
  Hsla text = rgb(0xc0caf5);
  Hsla muted = rgb(0x565f89);
  Hsla border = rgb(0x292e42);
  Hsla selection = rgb(0x283457);
  Hsla surface = rgb(0x24283b);
};

class Workbench {
 public:
  // current indexes titles, so titles must stay non-empty: on_select subtracts one from its size
  // and on_next divides by it.
  std::vector<std::string> titles = {"Notepad", "Calculator", "Code tools"};
  size_t current = 0;
  FocusHandle body_focus = FocusHandle().tab_stop(true).tab_index(1);
  Palette palette;

  // The listeners sit on the root, which has the "Workbench" key context, so both actions reach
  // them. The ctrl-tab binding only matches inside that context. The lower row grows into the
  // height the fixed 38 px header leaves.
  Element render(Window&, Context<Workbench>& cx) {
    return div()
        .key_context("Workbench")
        .flex_col()
        .size_full()
        .bg(palette.background)
        .text_color(palette.text)
        .on_action<SelectTab>(cx.listener(&Workbench::on_select))
        .on_action<NextTab>(cx.listener(&Workbench::on_next))
        .child(header())
        .child(
            div().flex_row().flex_grow().flex_shrink().min_h(0).child(sidebar(cx)).child(body()));
  }

  void on_select(const SelectTab& a, Window&, Context<Workbench>& cx) {
    // For example, an index of 5 with three titles gives min(5, 2) = 2.
    current = std::min(a.index, titles.size() - 1);
    cx.notify();
  }
  void on_next(const NextTab&, Window&, Context<Workbench>& cx) {
    // For example, with three titles, a current of 2 becomes (2 + 1) % 3 = 0.
    current = (current + 1) % titles.size();
    cx.notify();
  }

 private:
  Element header() {
    return div()
        .id("header")
        .flex_row()
        .h(38)
        .flex_none()
        .items_center()
        .justify_between()
        .px(16)
        .border_b(1)
        .border_color(palette.border)
        .child(div().text_size(13).font_weight(600).child("Tavlin"))
        .child(div().text_size(12).text_color(palette.muted).child("Esc to go back"));
  }

  // Each tab gets the id "tab-i" and the hint "^" followed by i + 1. The tests find tabs by these
  // ids.
  Element sidebar(Context<Workbench>& cx) {
    Div bar =
        div().id("sidebar").flex_col().w(176).flex_none().p(8).gap(2).border_r(1).border_color(
            palette.border);
    for (size_t i = 0; i < titles.size(); ++i)
      bar.child(tab_button("tab-" + std::to_string(i), titles[i], "^" + std::to_string(i + 1),
                           i == current)
                    .on_click(cx.handler(
                        [i](Workbench& self, const ClickEvent&, Window&, Context<Workbench>& cx) {
                          // i is captured by value, so each tab's handler selects its own index.
                          // notify then asks for a redraw that moves the selection fill.
                          self.current = i;
                          cx.notify();
                        })));
    return bar;
  }

  Div tab_button(std::string id, const std::string& title, const std::string& hint, bool selected) {
    Div tab = div()
                  .id(std::move(id))
                  .flex_row()
                  .items_center()
                  .py(6)
                  .px(10)
                  .gap(8)
                  .rounded(6)
                  .text_size(13)
                  .child(div().w(18).flex_none().items_center().text_size(14).child("*"))
                  .child(div().flex_grow().flex_shrink().child(title))
                  .child(div().text_size(11).text_color(palette.muted).child(hint));
    // A selected tab is always filled and gets no hover style. Only unselected tabs change colour
    // under the pointer.
    if (selected)
      tab.bg(palette.selection);
    else
      tab.hover({.background = palette.surface});
    return tab;
  }

  // The body shows the current title and tracks body_focus, which is a tab stop with tab index 1.
  Element body() {
    return div()
        .id("body")
        .flex_grow()
        .flex_shrink()
        .min_w(0)
        .p(16)
        .track_focus(body_focus)
        .child(div().id("body-title").child(titles[current]));
  }
};

// The loop is fixed at three bindings, cmd-1 to cmd-3 for indices 0 to 2, and these bindings have
// no context. ctrl-tab is bound only within "Workbench".
inline void bind_sample_keys(App& app) {
  std::vector<KeyBinding> bindings;
  for (size_t i = 0; i < 3; ++i) {
    SelectTab a;
    a.index = i;
    bindings.push_back(KeyBinding::make("cmd-" + std::to_string(i + 1), a));
  }
  bindings.push_back(KeyBinding::make("ctrl-tab", NextTab{}, "Workbench"));
  app.bind_keys(std::move(bindings));
}

}  // namespace ui::sample
