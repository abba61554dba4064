// One editor in a test window (10 px per code point), with the real key tables installed
// and its events recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/actions/key_bindings.h"
#include "app/editor/editor.h"
#include "app/editor/tests/editor_access.h"
#include "ui/testing/test_platform.h"
#include "ui/window.h"

namespace tavlin::editor::testing {

class EditorFixture {
 public:
  // Key bindings and the HidePanel handler are installed before the editor exists, and the event
  // subscription is made before the window opens, so events from the first layout are recorded
  // too; focusing and parking at the end let keystrokes reach the editor and leave the first frame
  // laid out.
  explicit EditorFixture(Editor initial = Editor::multi_line(14), ui::Size size = {200, 105}) {
    install_key_bindings(t.app());
    // Each HidePanel action dispatched in the app bumps hide_panel; the handler is held in
    // `hidden` for the fixture's lifetime.
    hidden = t.app().on_action<HidePanel>(
        [this](const HidePanel&, ui::Window&, ui::App&) { ++hide_panel; });
    editor = t.app().new_entity(std::move(initial));
    events_sub = t.app().subscribe<EditorEvent, Editor>(
        editor,
        [this](ui::Entity<Editor>, const EditorEvent& e, ui::App&) { events.push_back(e); });
    // The root lambda captures the fixture by reference, so it sets the `editor` member assigned
    // just above as the window's root.
    window = &t.open_window({.bounds = ui::Bounds{{0, 0}, size}},
                            [&](ui::Window& w, ui::App&) { w.set_root(editor); });
    editor.read(t.app()).focus_handle.focus(*window);
    t.run_until_parked();
  }

  const Editor& e() { return editor.read(t.app()); }
  template <class F>
  decltype(auto) update(F&& f) {
    return editor.update(t.app(), std::forward<F>(f));
  }
  // Parking after the update lets layout and painting catch up, so assertions see the new text
  // laid out.
  void set_text(const std::string& s) {
    update([&](Editor& ed, Editor::Cx& cx) { ed.set_text(s, cx); });
    t.run_until_parked();
  }
  void select(size_t start, size_t end, bool reversed = false) {
    update([&](Editor& ed, Editor::Cx& cx) { ed.set_selection({start, end, reversed}, cx); });
    t.run_until_parked();
  }
  // keys goes through the installed key tables as named keystrokes, while type goes through the
  // text-input path as inserted text.
  void keys(std::string_view k) { t.simulate_keystrokes(*window, k); }
  void type(std::string_view s) { t.simulate_input(*window, s); }
  // Only the test clock moves, which is what the history's coalescing timing reads.
  void wait_ms(int ms) { t.advance_clock(std::chrono::milliseconds(ms)); }
  size_t head() { return e().selection().head(); }
  size_t count(EditorEvent::Kind k) {
    size_t n = 0;
    for (const auto& ev : events) n += ev.kind == k;
    return n;
  }

  ui::testing::TestApp t;
  ui::Entity<Editor> editor;
  ui::Window* window = nullptr;
  // Appended in emission order; tests clear it to count only what follows.
  std::vector<EditorEvent> events;
  int hide_panel = 0;

 private:
  ui::Subscription hidden;
  ui::Subscription events_sub;
};

}  // namespace tavlin::editor::testing
