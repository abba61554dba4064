// The Clipboard in the panel: the six accessories in a workbench, shown and hidden by the
// panel command task over a scripted desktop, on the test backend. Its help line names the
// program Enter pastes into, however the Clipboard was reached.
#include <gtest/gtest.h>

#include "app/accessories/accessories.h"
#include "app/actions/key_bindings.h"
#include "app/clipboard/tests/stand_in_pasteboard.h"
#include "app/hotkeys/hotkey_state.h"
#include "app/panel/panel_commands.h"
#include "app/updates/updates.h"
#include "core/theme/theme.h"
#include "testing/temp_dir.h"
#include "ui/window_detail.h"

namespace tavlin {
namespace {

using clipboard::testing::HistoryApp;

constexpr AppWindow kTk = 0x2a00007;
constexpr AppWindow kXTerm = 0x3c0000e;

struct PanelWithClipboard : HistoryApp {
  tavlin_testing::TempDir dir;
  ui::Window* window = nullptr;
  ui::Entity<workbench::Workbench> workbench;
  ui::Task<void> loop;
  // The desktop: the window in front of the hidden panel, and what the panel asked of it.
  std::optional<AppWindow> front = kTk;
  std::vector<std::string> typed;

  PanelWithClipboard()
      : HistoryApp("INSERT INTO settings (key, value) VALUES ('fetch_rates', '0');") {
    tavlin_core::settings::change_settings(
        app(), [&](auto& s) { s.notes_folder = (dir / "Notes").string(); });
    app().set_global(rates::load_rates(db()));
    app().set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                     tavlin_core::theme::Appearance::Light));
    auto [tx, rx] = ui::channel<PanelCommand>();
    app().set_global(PanelCommands{tx});
    app().set_global(workbench::KeepOpen{});
    app().set_global(updates::Updates{});
    hotkeys::set_hotkey_registered(app(), true);
    install_key_bindings(app());
    auto accessories = build_accessories(app());
    window = &t.open_window({.bounds = ui::Bounds{{0, 0}, {1000, 480}},
                             .kind = ui::WindowKind::PopUp,
                             .focus = false,
                             .show = false},
                            [&](ui::Window& w, ui::App& a) {
                              workbench = workbench::create_workbench(a, w, accessories, tx);
                              w.set_root(workbench);
                            });
    PanelBridge bridge;
    // As on X11: once mapped, the panel itself is the active window.
    bridge.previous_app = [this]() -> PendingAppWindow {
      std::optional<AppWindow> asked = window->is_visible() ? std::nullopt : front;
      return [asked] { return asked; };
    };
    bridge.app_is_active = [this] { return window->is_active(); };
    bridge.activate = [this](AppWindow w) { front = w; };
    bridge.active_window = [this] { return window->is_active() ? std::nullopt : front; };
    bridge.post_paste = [this] { typed.push_back(*name_of(*front)); };
    bridge.app_name = name_of;
    loop = app().spawn(panel_command_loop(
        app(), std::move(rx), PanelState{window, workbench.downgrade(), bridge, std::nullopt}));
    t.run_until_parked();
  }

  static std::optional<std::string> name_of(AppWindow w) {
    if (w == kTk) return "Tk";
    if (w == kXTerm) return "XTerm";
    return std::nullopt;
  }
  void send(PanelCommand command) {
    app().global<PanelCommands>().sender.send(command);
    t.run_until_parked();
  }
  void show() { send(PanelCommand::show(t.now())); }
  void keys(std::string_view keystrokes) {
    t.simulate_keystrokes(*window, keystrokes);
    t.run_until_parked();
  }
  // The first row of the Clipboard's help line.
  std::string help_line() {
    t.run_until_parked();
    auto runs = window->display_list().runs_containing("copies");
    return runs.empty() ? "" : runs.front()->text;
  }
};

TEST(ClipboardInThePanel, TheHelpLineNamesTheProgramThePanelWasShownOverHoweverItIsReached) {
  PanelWithClipboard f;
  f.copied("older", clipboard::Source{});
  f.copied("newer", clipboard::Source{});

  // Shown on another accessory, then Ctrl+4: the panel is in front by then.
  f.show();
  f.keys("cmd-4");
  ASSERT_EQ(tavlin_core::settings::global_settings(f.app()).accessory, "clipboard");
  EXPECT_EQ(f.help_line(),
            "Enter pastes into Tk \u00b7 Ctrl+C copies \u00b7 Ctrl+Backspace deletes");

  // Shown on the Clipboard itself, over another program.
  f.send(PanelCommand::hide());
  f.front = kXTerm;
  f.show();
  EXPECT_EQ(f.help_line(),
            "Enter pastes into XTerm \u00b7 Ctrl+C copies \u00b7 Ctrl+Backspace deletes");
  // Away and back: still the program Enter pastes into.
  f.keys("cmd-1");
  f.keys("cmd-4");
  EXPECT_EQ(f.help_line(),
            "Enter pastes into XTerm \u00b7 Ctrl+C copies \u00b7 Ctrl+Backspace deletes");
  // And it is the one the paste goes to.
  f.keys("down enter");
  f.t.advance_clock(std::chrono::milliseconds(100));
  EXPECT_EQ(f.typed, std::vector<std::string>{"XTerm"});
  EXPECT_EQ(f.board->text, "older");

  // Shown over no other program's window: no program is named.
  f.front = std::nullopt;
  f.show();
  EXPECT_EQ(f.help_line(), "Enter pastes \u00b7 Ctrl+C copies \u00b7 Ctrl+Backspace deletes");
}

}  // namespace
}  // namespace tavlin
