/*
 * Tests the panel's root view through ShellFixture. They cover the layout and tab fills, when the
 * theme is replaced, and switching accessories by key and click. Each switch is checked against
 * the fixture's log of enter, leave and reselect calls and the stored `accessory` setting. Further
 * tests cover the Settings page toggle, the header hint, header drags and open latency. Each test
 * builds its own fixture, and some seed the settings table before the workbench reads it. `show`
 * repeats what the show command does, so the steps that follow start from focused content with an
 * empty log.
 */
#include "app/workbench/workbench.h"

#include <gtest/gtest.h>

#include "app/workbench/tests/shell_fixture.h"
#include "testing/mac_texts.h"

namespace tavlin::workbench {
namespace {

using tavlin::testing::ShellFixture;
using tavlin_core::theme::ThemeKind;

// Inserts one settings row before the workbench is built. ASSERT_TRUE inside a void helper ends
// only this helper on failure, not the calling test.
void seed_setting(tavlin_store::Connection& db, const std::string& key, const std::string& value) {
  std::string sql = "INSERT INTO settings (key, value) VALUES ('" + key + "', '" + value + "');";
  ASSERT_TRUE(db.execute_batch(sql.c_str()));
}

// Shows the panel the way the show command does: enter and focus the current content.
void show(ShellFixture& f) {
  // focus_current needs a Context<Workbench>, hence with_workbench. Running until parked lets
  // queued work settle, and the log is then emptied so each test sees only the entries its own
  // steps cause.
  f.with_workbench(
      [&](Workbench& wb, ui::Context<Workbench>& cx) { focus_current(wb, *f.window, cx); });
  f.window->show();
  f.t.run_until_parked();
  f.take_log();
}

TEST(Workbench, LaysOutHeaderSidebarAndTabs) {
  ShellFixture f;
  ui::Window& w = *f.window;
  // The window is 720 by 480: a 38 px header, then a sidebar 176 wide and 442 high (480 - 38), and
  // a body 544 wide (720 - 176).
  EXPECT_EQ(w.element_bounds("header"), (ui::Bounds{{0, 0}, {720, 38}}));
  EXPECT_EQ(w.element_bounds("sidebar"), (ui::Bounds{{0, 38}, {176, 442}}));
  EXPECT_EQ(w.element_bounds("body"), (ui::Bounds{{176, 38}, {544, 442}}));
  // Padding 8, tabs 6 + 21 (the 14 pt icon's line) + 6 high, 2 apart.
  for (int i = 0; i < 6; ++i) {
    auto tab = w.element_bounds("accessory-" + std::to_string(i));
    ASSERT_TRUE(tab) << i;
    // Tab i starts at y = 38 header + 8 padding + 35 i (33 high plus the 2 px gap), e.g. tab 2 at
    // 116. Its width is 176 less 8 padding on each side and the 1 px right border.
    EXPECT_EQ(*tab, (ui::Bounds{{8, 46.f + 35 * i}, {159, 33}})) << i;
  }
  // The spacer child pushes the Settings tab to the bottom: 480 - 8 padding - 33 = 439.
  EXPECT_EQ(w.element_bounds("settings"), (ui::Bounds{{8, 480 - 8 - 33}, {159, 33}}));

  // At 10 px a letter only the start of a title fits beside its key, ended with "…".
  const auto& list = w.display_list();
  // Each text must appear in exactly one run. A title longer than its row is clipped by the tab's
  // nowrap, overflow_hidden cell.
  for (const char* text : {"Tavlin", "Esc or Alt+Space to go back", "\u270e", "Not\u2026", "Ctrl+1",
                           "\u2211", "Ctrl+6", "Con\u2026", "\u2699", "Set\u2026", "Ctrl+,"})
    EXPECT_EQ(list.runs_containing(text).size(), 1u) << text << "\n" << list.dump();
  // These sizes follow the render code: product name 13, hint 12, shortcut 11, icon column 14 and
  // tab title 13.
  EXPECT_EQ(list.runs_containing("Tavlin")[0]->font_size, 13);
  EXPECT_EQ(list.runs_containing("to go back")[0]->font_size, 12);
  EXPECT_EQ(list.runs_containing("Ctrl+2")[0]->font_size, 11);
  EXPECT_EQ(list.runs_containing("\u2211")[0]->font_size, 14);
  EXPECT_EQ(list.runs_containing("Not\u2026")[0]->font_size, 13);
}

TEST(Workbench, SelectedTabIsFilledAndOthersOnlyUnderThePointer) {
  // With `calculator` stored, tab 1 is selected at launch.
  ShellFixture f([](auto& db) { seed_setting(db, "accessory", "calculator"); });
  ui::Window& w = *f.window;
  const auto& theme = tavlin_core::theme::global_theme(f.app());
  // Samples the quad one pixel inside the element's origin. It yields nullopt when nothing is
  // painted there.
  auto fill_at = [&](const char* id) -> std::optional<ui::Hsla> {
    auto b = *w.element_bounds(id);
    const ui::Quad* q = w.display_list().quad_at({b.origin.x + 1, b.origin.y + 1});
    if (!q) return std::nullopt;
    return q->background;
  };
  EXPECT_EQ(fill_at("accessory-1"), theme.selection);
  // An unselected tab has no fill until the pointer is over it.
  EXPECT_EQ(fill_at("accessory-2"), std::nullopt);
  auto b = *w.element_bounds("accessory-2");
  // Hovering tab 2 gives it the surface colour. The selected tab keeps its selection fill, and the
  // Settings tab stays unfilled.
  f.t.simulate_mouse_move(w, {b.origin.x + 20, b.origin.y + 10});
  EXPECT_EQ(fill_at("accessory-2"), theme.surface);
  EXPECT_EQ(fill_at("accessory-1"), theme.selection);
  EXPECT_EQ(fill_at("settings"), std::nullopt);
}

TEST(Workbench, NamedThemeFillsTheRootAndTheSystemThemeDoesNot) {
  ShellFixture f;
  ui::Window& w = *f.window;
  // The system theme has no background, so the root paints no quad in the body.
  EXPECT_EQ(w.display_list().quad_at({400, 200}), nullptr);
  tavlin_core::settings::change_settings(f.app(), [](auto& s) { s.theme = ThemeKind::Darcula; });
  f.t.run_until_parked();
  const ui::Quad* q = w.display_list().quad_at({400, 200});
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->background, ui::rgb(0x2b2b2b));
}

// Counts replacements of the Theme global. Changing an unrelated setting or switching to
// VibrantLight must not replace it. Dark replaces it at once, without parking, and Darcula
// replaces it again. Under Darcula, a switch to Light must leave the count unchanged.
TEST(Workbench, ThemeIsReplacedOnlyWhenItChanges) {
  ShellFixture f;
  int replaced = 0;
  auto sub = f.app().observe_global<tavlin_core::theme::Theme>([&](ui::App&) { ++replaced; });
  f.t.simulate_appearance(*f.window, ui::WindowAppearance::VibrantLight);
  tavlin_core::settings::change_settings(f.app(), [](auto& s) { s.fetch_rates = false; });
  f.t.run_until_parked();
  EXPECT_EQ(replaced, 0);
  f.t.simulate_appearance(*f.window, ui::WindowAppearance::Dark);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(
      tavlin_core::theme::global_theme(f.app()),
      tavlin_core::theme::build_theme(ThemeKind::System, tavlin_core::theme::Appearance::Dark));
  tavlin_core::settings::change_settings(f.app(), [](auto& s) { s.theme = ThemeKind::Darcula; });
  f.t.run_until_parked();
  EXPECT_EQ(replaced, 2);
  f.t.simulate_appearance(*f.window, ui::WindowAppearance::Light);
  EXPECT_EQ(replaced, 2);
}

TEST(Workbench, KeysSwitchAccessoriesAndSaveTheIdOnlyWhenItChanges) {
  // The table's indexes follow the fixture's accessory order: 0 notepad, 1 calculator, 4 calendar,
  // 5 contacts.
  ShellFixture f([](auto& db) { seed_setting(db, "accessory", "notepad"); });
  show(f);
  int writes = 0;
  auto sub = f.app().observe_global<tavlin_core::settings::Settings>([&](ui::App&) { ++writes; });
  struct Step {
    const char* keys;
    size_t index;
    std::vector<std::string> log;
  } steps[] = {
      // The accessory already shown is only told so: it may read its folder again.
      {"cmd-1", 0, {"reselect notepad"}},
      {"cmd-2", 1, {"leave notepad", "enter calculator"}},
      {"cmd-9", 5, {"leave calculator", "enter contacts"}},
      {"cmd-7", 5, {"reselect contacts"}},
      {"ctrl-tab", 0, {"leave contacts", "enter notepad"}},
      {"ctrl-shift-tab", 5, {"leave notepad", "enter contacts"}},
      {"cmd-shift-[", 4, {"leave contacts", "enter calendar"}},
  };
  // A write is expected only when the log shows a leave and an enter. Selecting the current
  // accessory only logs a reselect. cmd-9 asks for index 8 and cmd-7 for index 6, and both are
  // clamped to the last index, 5.
  int expected_writes = 0;
  for (const auto& s : steps) {
    f.t.simulate_keystrokes(*f.window, s.keys);
    EXPECT_EQ(f.wb().accessories.current_index(), s.index) << s.keys;
    EXPECT_EQ(f.take_log(), s.log) << s.keys;
    if (s.log.size() == 2) ++expected_writes;
    EXPECT_EQ(writes, expected_writes) << s.keys;
    EXPECT_EQ(f.stored("accessory"), std::string(f.accessories[s.index]->id(f.app()))) << s.keys;
    // The newly selected accessory must also hold keyboard focus.
    EXPECT_TRUE(f.accessories[s.index]->focus_handle(f.app()).is_focused(*f.window)) << s.keys;
  }
}

TEST(Workbench, SettingsPageOpensOverTheAccessoryAndReturns) {
  // `clipboard` is accessory 3, so cmd-4 selects it.
  ShellFixture f([](auto& db) { seed_setting(db, "accessory", "clipboard"); });
  show(f);
  int writes = 0;
  auto sub = f.app().observe_global<tavlin_core::settings::Settings>([&](ui::App&) { ++writes; });
  ui::Window& w = *f.window;

  f.t.simulate_keystrokes(w, "cmd-,");
  EXPECT_TRUE(f.wb().settings_open);
  // Opening the page leaves the accessory, and its tab loses its selection fill while the Settings
  // tab gains one.
  EXPECT_EQ(f.take_log(), std::vector<std::string>{"leave clipboard"});
  EXPECT_TRUE(f.wb().settings_view.read(f.app()).first_row().is_focused(w));
  EXPECT_FALSE(w.display_list().quad_at(w.element_bounds("accessory-3")->origin + ui::Point{1, 1}));
  EXPECT_TRUE(w.display_list().quad_at(w.element_bounds("settings")->origin + ui::Point{1, 1}));

  // The tab only opens the page.
  ASSERT_TRUE(f.t.click_on(w, "settings"));
  EXPECT_TRUE(f.wb().settings_open);
  EXPECT_TRUE(f.take_log().empty());

  // cmd-, toggles the page, so pressing it again closes the page and re-enters the same accessory.
  f.t.simulate_keystrokes(w, "cmd-,");
  EXPECT_FALSE(f.wb().settings_open);
  EXPECT_EQ(f.take_log(), std::vector<std::string>{"enter clipboard"});

  // From the page, Ctrl+4 re-enters the same accessory without writing the setting.
  ASSERT_TRUE(f.t.click_on(w, "settings"));
  f.take_log();
  // From the page, the selection path runs even for the current index. change_settings still gets
  // the same id, and no Settings observer may fire.
  f.t.simulate_keystrokes(w, "cmd-4");
  EXPECT_FALSE(f.wb().settings_open);
  EXPECT_EQ(f.take_log(), std::vector<std::string>{"enter clipboard"});
  EXPECT_EQ(writes, 0);

  struct Case {
    const char* keys;
    size_t index;
  } cases[] = {{"ctrl-tab", 0}, {"ctrl-shift-tab", 5}};
  for (const auto& c : cases) {
    f.t.simulate_keystrokes(w, "cmd-,");
    f.t.simulate_keystrokes(w, c.keys);
    EXPECT_FALSE(f.wb().settings_open) << c.keys;
    EXPECT_EQ(f.wb().accessories.current_index(), c.index) << c.keys;
  }
}

TEST(Workbench, TabClickSelectsAndTheCurrentTabOnlyReselects) {
  ShellFixture f;
  show(f);
  ASSERT_TRUE(f.t.click_on(*f.window, "accessory-0"));
  // A reselect does not store anything, so the unseeded setting stays absent.
  EXPECT_EQ(f.take_log(), std::vector<std::string>{"reselect notepad"});
  EXPECT_EQ(f.stored("accessory"), std::nullopt);
  ASSERT_TRUE(f.t.click_on(*f.window, "accessory-2"));
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"leave notepad", "enter code-tools"}));
  EXPECT_EQ(f.stored("accessory"), "code-tools");
}

TEST(Workbench, HintFollowsTheUpdateState) {
  ShellFixture f;
  const auto& theme = tavlin_core::theme::global_theme(f.app());
  using State = updates::Updates::State;
  struct Case {
    State state;
    const char* text;
    bool accent;
  } cases[] = {
      {State::Available, "Tavlin 1.4.0 is ready \u00b7 Ctrl+, to install", true},
      {State::Installed, "Updated \u00b7 Ctrl+, to relaunch", true},
      {State::Installing, "Esc or Alt+Space to go back", false},
      {State::Failed, "Esc or Alt+Space to go back", false},
  };
  for (const auto& c : cases) {
    // Failed is tested without a release. Available with no release would fall through to the
    // go-back line as well.
    updates::Updates u;
    u.state = c.state;
    if (c.state != State::Failed) {
      u.release.emplace();
      u.release->version = "1.4.0";
    }
    updates::Updates::set(f.app(), u);
    f.t.run_until_parked();
    auto runs = f.window->display_list().runs_containing(c.text);
    ASSERT_EQ(runs.size(), 1u) << c.text;
    EXPECT_EQ(runs[0]->color, c.accent ? theme.accent : theme.muted) << c.text;
  }
  // The hint renders the hot key setting through the key label functions.
  tavlin_core::settings::change_settings(f.app(), [](auto& s) { s.hotkey = "cmd+shift+KeyK"; });
  f.t.run_until_parked();
  EXPECT_EQ(f.window->display_list().runs_containing("Esc or Super+Shift+K to go back").size(), 1u);
}

TEST(Workbench, HintNamesOnlyEscWhileTheHotKeyIsNotRegistered) {
  ShellFixture f;
  auto hint = [&] { return f.window->display_list().runs_containing("to go back"); };
  // An unregistered hot key gives an empty label, and only Esc is named.
  hotkeys::set_hotkey_registered(f.app(), false);
  f.t.run_until_parked();
  ASSERT_EQ(hint().size(), 1u);
  EXPECT_EQ(hint()[0]->text, "Esc to go back");
  hotkeys::set_hotkey_registered(f.app(), true);
  f.t.run_until_parked();
  ASSERT_EQ(hint().size(), 1u);
  EXPECT_EQ(hint()[0]->text, "Esc or Alt+Space to go back");
}

TEST(Workbench, NoTextSpeaksToAMacUser) {
  using tavlin_testing::mac_texts;
  using V = std::vector<std::string>;
  // The check finds what it looks for, and only that.
  EXPECT_EQ(mac_texts(V{"\u23181", "Esc or \u2325Space", "Open System Settings", "on this Mac",
                        "Apple Intelligence", "needs macOS 26", "Ctrl+1", "machine", "Alt+Space",
                        "Setting", "\u2191\u2193 day"}),
            (V{"\u23181", "Esc or \u2325Space", "Open System Settings", "on this Mac",
               "Apple Intelligence", "needs macOS 26"}));

  ShellFixture f;
  V found;
  // Each finding is prefixed with its state, so a failure names the screen it came from.
  auto look = [&](const std::string& state) {
    for (auto& text : mac_texts(f.window->display_list())) found.push_back(state + ": " + text);
  };
  look("as launched");
  hotkeys::set_hotkey_registered(f.app(), false);
  f.t.run_until_parked();
  look("the hot key refused");
  using State = updates::Updates::State;
  for (auto state : {State::Available, State::Installed}) {
    // Aggregate order: state, release, then a string.
    updates::Updates::set(f.app(), {state, updates::Release{"1.4.0", "", "", ""}, ""});
    f.t.run_until_parked();
    look("update state " + std::to_string(static_cast<int>(state)));
  }
  EXPECT_EQ(found, V{});
}

TEST(Workbench, PressOnTheHeaderStartsADragAndMarksMoved) {
  ShellFixture f;
  // y 20 is inside the 38 px header, so the press starts one window move and sets `moved`.
  f.t.simulate_mouse_down(*f.window, {300, 20});
  f.t.simulate_mouse_up(*f.window, {300, 20});
  EXPECT_TRUE(f.wb().moved);
  EXPECT_EQ(ui::testing::TestApp::platform_window(*f.window).moves_started(), 1);
  // y 200 is below the header, so the move count stays at 1.
  f.t.simulate_mouse_down(*f.window, {300, 200});
  EXPECT_EQ(ui::testing::TestApp::platform_window(*f.window).moves_started(), 1);
}

TEST(Workbench, OpenLatencyLineAndBenchSamples) {
  auto [tx, rx] = ui::channel<latency::OpenSample>();
  // The fixture passes this sender as the workbench's `samples`, so each recorded sample also
  // reaches `rx`.
  ShellFixture f(nullptr, tx);
  f.with_workbench([&](Workbench& wb, ui::Context<Workbench>& cx) {
    record_open_latency(wb, std::chrono::microseconds(12340), cx);
  });
  // One sample of 12340 µs is both the latest and the p95: 12.3 ms.
  EXPECT_EQ(f.wb().settings_view.read(f.app()).latency_text,
            "opened in 12.3 ms (p95 12.3 ms over 1 times)");
  f.with_workbench([&](Workbench& wb, ui::Context<Workbench>& cx) {
    record_open_latency(wb, std::chrono::milliseconds(3), cx);
  });
  // With 12.34 and 3 ms, the line shows the newest sample and a p95 of 12.3 ms.
  EXPECT_EQ(f.wb().settings_view.read(f.app()).latency_text,
            "opened in 3.0 ms (p95 12.3 ms over 2 times)");
  auto a = rx.try_recv();
  auto b = rx.try_recv();
  // Samples arrive in the order they were recorded.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->latency, std::chrono::microseconds(12340));
  EXPECT_EQ(b->latency, std::chrono::milliseconds(3));
}

}  // namespace
}  // namespace tavlin::workbench

namespace tavlin::workbench {
namespace {

TEST(Workbench, SettingsObserversSeeTheNewAccessory) {
  tavlin::testing::ShellFixture f;
  show(f);
  std::vector<std::optional<std::string>> seen;
  // Observers read the settings after the change, so they already see the new id: cmd-3 is index
  // 2, `code-tools`.
  auto sub = f.app().observe_global<tavlin_core::settings::Settings>(
      [&](ui::App& app) { seen.push_back(tavlin_core::settings::global_settings(app).accessory); });
  f.t.simulate_keystrokes(*f.window, "cmd-3");
  EXPECT_EQ(seen, std::vector<std::optional<std::string>>{"code-tools"});
}

}  // namespace
}  // namespace tavlin::workbench
