#include "app/panel/panel_commands.h"

#include <gtest/gtest.h>

#include "app/workbench/tests/shell_fixture.h"
#include "ui/window_detail.h"

namespace tavlin {
namespace {

using std::chrono::milliseconds;
using workbench::Workbench;

constexpr AppWindow kEditor = 0x4200001;

// A panel with its command task running over a scripted desktop.
struct PanelFixture : testing::ShellFixture {
  std::vector<std::string> desktop;  // what the bridge was asked to do
  std::optional<AppWindow> front = kEditor;
  std::optional<AppWindow> active = kEditor;
  bool menu_open = false;
  std::vector<Screen> screens;
  std::optional<ui::Point> mouse;
  int mouse_asked = 0;
  ui::Task<void> loop;

  // `more` adds to the scripted desktop.
  explicit PanelFixture(std::function<void(tavlin_store::Connection&)> seed = nullptr,
                        std::function<void(PanelBridge&)> more = nullptr)
      : ShellFixture(std::move(seed)) {
    PanelBridge bridge;
    // As on X11: once mapped, the panel itself is the window in front; the answer is the
    // front when asked.
    bridge.previous_app = [this]() -> PendingAppWindow {
      std::optional<AppWindow> asked = window->is_visible() ? std::nullopt : front;
      return [asked] { return asked; };
    };
    bridge.app_is_active = [this] { return window->is_active(); };
    bridge.activate = [this](AppWindow w) {
      desktop.push_back("activate " + std::to_string(w));
      active = w;
    };
    bridge.active_window = [this] { return active; };
    bridge.post_paste = [this] { desktop.push_back("ctrl+v"); };
    bridge.menu_open = [this] { return menu_open; };
    bridge.screens = [this] { return screens; };
    bridge.mouse_location = [this] {
      ++mouse_asked;
      return mouse;
    };
    if (more) more(bridge);
    PanelState state{window, workbench.downgrade(), bridge, std::nullopt};
    loop = app().spawn(panel_command_loop(app(), std::move(*commands_rx), std::move(state)));
    t.run_until_parked();
  }

  void send(PanelCommand c) {
    app().global<PanelCommands>().sender.send(c);
    t.run_until_parked();
  }
  bool visible() { return window->is_visible(); }
  std::vector<std::string> take_desktop() { return std::exchange(desktop, {}); }
};

TEST(PanelCommands, ToggleShowAndHideFollowVisibility) {
  PanelFixture f;
  struct Step {
    PanelCommand command;
    bool visible;
    std::vector<std::string> log;
  } steps[] = {
      {PanelCommand::hide(), false, {}},
      {PanelCommand::toggle(f.t.now()), true, {"enter notepad"}},
      {PanelCommand::show(f.t.now()), true, {}},
      {PanelCommand::toggle(f.t.now()), false, {"leave notepad"}},
      {PanelCommand::show(f.t.now()), true, {"enter notepad"}},
      {PanelCommand::hide(), false, {"leave notepad"}},
      {PanelCommand::hide(), false, {}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    f.send(steps[i].command);
    EXPECT_EQ(f.visible(), steps[i].visible) << i;
    EXPECT_EQ(f.take_log(), steps[i].log) << i;
  }
}

TEST(PanelCommands, EachShowRecordsOneLatencySampleFromItsRequest) {
  PanelFixture f;
  ui::Instant requested = f.t.now();
  f.t.advance_clock(milliseconds(7));
  f.send(PanelCommand::toggle(requested));
  EXPECT_EQ(f.wb().latency_samples, std::vector<ui::Duration>{milliseconds(7)});
  EXPECT_TRUE(f.wb().shown);
  EXPECT_FALSE(f.wb().pending_show);
  // A show while visible is not a show: no sample.
  f.send(PanelCommand::show(f.t.now()));
  EXPECT_EQ(f.wb().latency_samples.size(), 1u);
  f.send(PanelCommand::hide());
  // A request stamped in the future counts as zero.
  f.send(PanelCommand::show(f.t.now() + milliseconds(5)));
  EXPECT_EQ(f.wb().latency_samples,
            (std::vector<ui::Duration>{milliseconds(7), ui::Duration::zero()}));
  EXPECT_EQ(f.wb().settings_view.read(f.app()).latency_text,
            "opened in 0.0 ms (p95 7.0 ms over 2 times)");
}

// The mouse is asked only where it can move the panel: to the mouse's screen when that is
// another one.
TEST(PanelCommands, AShowAsksForTheMouseOnlyWithSeveralScreens) {
  PanelFixture f;
  const Screen left{{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}};
  const Screen right{{{1920, 0}, {1280, 1024}}, {{1920, 30}, {1280, 994}}};
  f.mouse = ui::Point{2000, 500};
  f.screens = {left};
  f.send(PanelCommand::show(f.t.now()));
  EXPECT_EQ(f.mouse_asked, 0);
  EXPECT_EQ(f.window->bounds().origin, (ui::Point{600, 300}));
  f.send(PanelCommand::hide());

  f.screens = {left, right};
  f.send(PanelCommand::show(f.t.now()));
  EXPECT_EQ(f.mouse_asked, 1);
  EXPECT_EQ(f.window->bounds().origin, (ui::Point{2200, 287}));
}

TEST(PanelCommands, HideReactivatesThePreviousWindowOnlyWhenWeAreActive) {
  PanelFixture f;
  f.send(PanelCommand::show(f.t.now()));
  f.send(PanelCommand::hide());
  EXPECT_EQ(f.take_desktop(), std::vector<std::string>{"activate " + std::to_string(kEditor)});

  // Shown, then another program took the focus: the hide activates nothing and the
  // remembered window stays for a later hide.
  f.send(PanelCommand::show(f.t.now()));
  ui::testing::TestApp::platform_window(*f.window).set_active(false);
  f.send(PanelCommand::hide());
  EXPECT_TRUE(f.take_desktop().empty());

  // Shown over ourselves: nothing to go back to.
  f.front = std::nullopt;
  f.send(PanelCommand::show(f.t.now()));
  f.send(PanelCommand::hide());
  EXPECT_TRUE(f.take_desktop().empty());
}

TEST(PanelCommands, PasteHidesWaitsAndTypesIntoTheRememberedWindow) {
  PanelFixture f;
  f.send(PanelCommand::show(f.t.now()));
  f.take_log();
  f.active = std::nullopt;  // the panel holds the keyboard
  f.send(PanelCommand::paste());
  EXPECT_FALSE(f.visible());
  EXPECT_EQ(f.take_desktop(), std::vector<std::string>{"activate " + std::to_string(kEditor)});
  // Commands sent during the wait run after the paste, in order.
  f.send(PanelCommand::show(f.t.now()));
  f.send(PanelCommand::hide());
  EXPECT_FALSE(f.visible());
  f.t.advance_clock(milliseconds(79));
  EXPECT_TRUE(f.take_desktop().empty());
  f.t.advance_clock(milliseconds(1));
  EXPECT_EQ(f.take_desktop(),
            (std::vector<std::string>{"ctrl+v", "activate " + std::to_string(kEditor)}));
  EXPECT_FALSE(f.visible());  // the queued show and hide ran
  EXPECT_EQ(f.take_log(),
            (std::vector<std::string>{"leave notepad", "enter notepad", "leave notepad"}));
}

TEST(PanelCommands, PasteWaitsForTheRememberedWindowAndElseLeavesTheClipboard) {
  PanelFixture f;
  f.send(PanelCommand::show(f.t.now()));
  ui::testing::TestApp::platform_window(*f.window).set_active(false);
  f.active = 0x999;  // something else is in front, and stays there
  f.send(PanelCommand::paste());
  f.t.advance_clock(milliseconds(80 + 500 + 100));
  EXPECT_TRUE(f.take_desktop().empty());

  // Hidden already; the remembered window comes back within the wait.
  f.send(PanelCommand::paste());
  f.t.advance_clock(milliseconds(200));
  f.active = kEditor;
  f.t.advance_clock(milliseconds(20));
  EXPECT_EQ(f.take_desktop(), std::vector<std::string>{"ctrl+v"});

  // Nothing remembered: nothing typed.
  f.front = std::nullopt;
  f.send(PanelCommand::show(f.t.now()));
  f.send(PanelCommand::paste());
  f.t.advance_clock(milliseconds(600));
  EXPECT_TRUE(f.take_desktop().empty());
}

// A focus loss hides the panel only when the focus has not come back by the time the task
// handles it: on X11 a tray menu's ungrab takes it away just before the panel's focus-in.
TEST(PanelCommands, FocusLossHidesOnlyWhenTheFocusStaysAway) {
  PanelFixture f;
  f.send(PanelCommand::show(f.t.now()));
  f.t.simulate_activation(*f.window, true);
  // Both changes arrive before the task runs.
  for (bool active : {false, true}) {
    ui::testing::TestApp::platform_window(*f.window).set_active(active);
    ui::detail::WindowBackend::events(*f.window).on_active_changed(active);
  }
  f.t.run_until_parked();
  EXPECT_TRUE(f.visible());

  f.t.simulate_activation(*f.window, false);
  EXPECT_FALSE(f.visible());
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"enter notepad", "leave notepad"}));
}

// The tray menu takes the keyboard while it is open: that focus loss keeps the panel, whose
// hiding would close the menu before the user could pick from it. Once the menu has gone,
// a focus loss hides the panel again.
TEST(PanelCommands, FocusLossToOurMenuKeepsThePanel) {
  PanelFixture f;
  f.send(PanelCommand::show(f.t.now()));
  f.t.simulate_activation(*f.window, true);
  f.menu_open = true;
  f.t.simulate_activation(*f.window, false);
  EXPECT_TRUE(f.visible());

  f.menu_open = false;
  f.t.simulate_activation(*f.window, true);
  f.t.simulate_activation(*f.window, false);
  EXPECT_FALSE(f.visible());
}

// A press on the header hands the panel to the window manager, whose grab takes the
// keyboard while it moves the panel: that focus loss keeps the panel. Once the panel is
// active again, or the pointer moves over it, a focus loss hides it again.
TEST(PanelCommands, FocusLossWhileTheWindowManagerMovesThePanelKeepsIt) {
  PanelFixture f;
  f.send(PanelCommand::show(f.t.now()));
  f.t.simulate_activation(*f.window, true);
  f.t.simulate_mouse_down(*f.window, {300, 20});
  f.t.simulate_activation(*f.window, false);
  EXPECT_TRUE(f.visible());
  f.t.simulate_activation(*f.window, true);  // the move is over
  f.t.simulate_activation(*f.window, false);
  EXPECT_FALSE(f.visible());

  f.send(PanelCommand::show(f.t.now()));
  f.t.simulate_activation(*f.window, true);
  f.t.simulate_mouse_down(*f.window, {300, 20});
  f.t.simulate_mouse_move(*f.window, {310, 30});
  f.t.simulate_activation(*f.window, false);
  EXPECT_FALSE(f.visible());
}

TEST(PanelCommands, RefocusOnlyWhenVisible) {
  PanelFixture f;
  f.send(PanelCommand::refocus());
  EXPECT_FALSE(f.visible());
  f.send(PanelCommand::show(f.t.now()));
  ui::testing::TestApp::platform_window(*f.window).set_active(false);
  f.send(PanelCommand::refocus());
  EXPECT_TRUE(f.window->is_active());
  EXPECT_TRUE(f.take_log() == std::vector<std::string>{"enter notepad"});
}

// Back from a dialog, the panel asks for the keyboard again. Where the window manager keeps
// it elsewhere, the panel is where a focus loss leaves it: it goes, unless "Close when focus
// moves elsewhere" is off or another dialog still holds it open.
TEST(PanelCommands, APanelKeptFromTheKeyboardAfterADialogGoesAsOnAFocusLoss) {
  const struct {
    bool given, hide_on_blur, held;
    bool visible;
  } cases[] = {
      {true, true, false, true},
      {false, true, false, false},
      {false, false, false, true},
      {false, true, true, true},
  };
  for (const auto& c : cases) {
    int asked = 0;
    PanelFixture f(nullptr, [&](PanelBridge& bridge) {
      bridge.take_keyboard = [&asked, given = c.given]() -> std::function<bool()> {
        ++asked;
        return [given] { return given; };
      };
    });
    tavlin_core::settings::change_settings(f.app(),
                                           [&](auto& s) { s.hide_on_blur = c.hide_on_blur; });
    f.send(PanelCommand::show(f.t.now()));
    f.t.simulate_activation(*f.window, true);
    workbench::hold_panel_open(f.app());
    if (c.held) workbench::hold_panel_open(f.app());
    f.t.simulate_activation(*f.window, false);  // the dialog has the keyboard
    workbench::release_panel_open(f.app());
    f.send(PanelCommand::refocus());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.visible(), c.visible) << c.given << c.hide_on_blur << c.held;
  }
}

TEST(PanelCommands, HidingAfterADragSavesTheOriginOnce) {
  PanelFixture f;
  f.send(PanelCommand::show(f.t.now()));
  f.t.simulate_mouse_down(*f.window, {300, 20});
  f.window->set_origin({40, 60});
  f.send(PanelCommand::hide());
  EXPECT_EQ(f.stored("panel_origin"), "40,60");
  int writes = 0;
  auto sub = f.app().observe_global<tavlin_core::settings::Settings>([&](ui::App&) { ++writes; });
  f.send(PanelCommand::show(f.t.now()));
  f.send(PanelCommand::hide());
  // Dragged back to the stored place: nothing changes either.
  f.send(PanelCommand::show(f.t.now()));
  f.t.simulate_mouse_down(*f.window, {300, 20});
  f.send(PanelCommand::hide());
  EXPECT_EQ(writes, 0);
}

TEST(PanelCommands, FocusLossHidesUnlessTurnedOffOrKeptOpen) {
  struct Case {
    bool hide_on_blur;
    bool keep_open;
    bool hidden;
  } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
  for (const auto& c : cases) {
    PanelFixture f;
    tavlin_core::settings::change_settings(f.app(),
                                           [&](auto& s) { s.hide_on_blur = c.hide_on_blur; });
    f.app().global<workbench::KeepOpen>().value = c.keep_open;
    f.send(PanelCommand::show(f.t.now()));
    f.t.simulate_activation(*f.window, true);
    f.t.simulate_activation(*f.window, false);
    EXPECT_EQ(!f.visible(), c.hidden) << c.hide_on_blur << c.keep_open;
    // Becoming active again never hides.
    f.send(PanelCommand::show(f.t.now()));
    f.t.simulate_activation(*f.window, true);
    EXPECT_TRUE(f.visible());
  }
}

TEST(PanelCommands, ADeactivationBeforeThePanelHadFocusIsNoFocusLoss) {
  PanelFixture f;
  // The warm-up's focus events can arrive late, after the first show.
  f.t.simulate_activation(*f.window, true);
  f.send(PanelCommand::show(f.t.now()));
  f.t.simulate_activation(*f.window, false);
  EXPECT_TRUE(f.visible());
  f.t.simulate_activation(*f.window, true);
  f.t.simulate_activation(*f.window, false);
  EXPECT_FALSE(f.visible());
}

TEST(PanelCommands, EscapeReachesTheAppWideHideListener) {
  PanelFixture f;
  auto sub = listen_for_hide_panel(f.app(), f.app().global<PanelCommands>().sender);
  f.send(PanelCommand::show(f.t.now()));
  f.t.simulate_keystrokes(*f.window, "escape");
  EXPECT_FALSE(f.visible());
  f.send(PanelCommand::show(f.t.now()));
  f.t.simulate_keystrokes(*f.window, "cmd-w");
  EXPECT_FALSE(f.visible());
}

TEST(PanelCommands, QuitLeavesTheCurrentAccessoryFirst) {
  PanelFixture f([](auto& db) {
    ASSERT_TRUE(
        db.execute_batch("INSERT INTO settings (key, value) VALUES ('accessory', 'calculator');"));
  });
  f.send(PanelCommand::show(f.t.now()));
  f.take_log();
  f.send(PanelCommand::quit());
  EXPECT_EQ(f.take_log(), std::vector<std::string>{"leave calculator"});
  EXPECT_TRUE(f.t.platform().quit_requested());
}

}  // namespace
}  // namespace tavlin
