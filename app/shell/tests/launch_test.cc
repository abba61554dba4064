/*
 * Tests launch_app on the test app through fakes: LaunchFixture builds LaunchServices whose
 * callbacks push each call into `steps`, and the Settings page's hot-key calls into
 * `page_hotkey_calls`. A test sets fixture fields such as hotkey_error, tray, args, hotkey_state
 * or opened_database, optionally seeds settings into the database file, then calls launch(), which
 * runs the app until parked while capturing stderr into `err`. The checks then read the order of
 * globals and service calls, the hidden panel's window options and bounds, the stderr lines, the
 * database's fallback to memory and the bench report.
 */
#include "app/shell/launch.h"

#include <gtest/gtest.h>

#include <typeindex>

#include "app/ai/ai.h"
#include "app/clipboard/clipboard_history.h"
#include "app/hotkeys/hotkey_state.h"
#include "app/rates/exchange_rates.h"
#include "app/updates/updates.h"
#include "app/workbench/tests/shell_fixture.h"
#include "core/settings/global.h"
#include "store/database.h"
#include "testing/temp_dir.h"

namespace tavlin {
namespace {

using namespace std::string_literals;
using tavlin_core::settings::Database;
using tavlin_core::settings::Settings;
using tavlin_core::theme::Theme;

// One fresh fixture per test or per case, since launch() installs globals into its own test app
// and files under its own temporary folder.
struct LaunchFixture {
  ui::testing::TestApp t;
  tavlin_testing::TempDir dir;
  std::vector<std::string> steps;
  // Shared with every RecordingAccessory, which appends entries such as "enter notepad" when the
  // panel enters it.
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  // Holds the subscriptions from watch() for the fixture's lifetime.
  std::vector<ui::Subscription> observers;
  // Returned by the fake register_hotkey; a test puts a message here to make the launch-time
  // registration fail, and launch then prints it to stderr.
  tavlin_base::Status<std::string> hotkey_error;
  // What the desktop's hot key says at launch (a Wayland session's, asking its portal).
  std::optional<hotkeys::HotkeyState> hotkey_state;
  std::vector<std::string> page_hotkey_calls;  // the Settings page's, through the desktop
  // Returned by the fake make_status_item; false means no tray, which decides whether a failed or
  // unreachable hot key leads launch to show the panel.
  bool tray = true;
  // A database opened before launch, moved into the services built by services().
  std::optional<tavlin_store::OpenedDatabase> opened_database;
  LaunchArgs args;
  LaunchedApp launched;
  // Everything launch() wrote to stderr.
  std::string err;

  // Adds `name` to `steps` whenever global G is observed, so the order of names in `steps` is the
  // order launch installs the globals.
  template <class G>
  void watch(const char* name) {
    observers.push_back(
        t.app().observe_global<G>([this, name](ui::App&) { steps.push_back(name); }));
  }

  LaunchServices services() {
    LaunchServices s;
    // The same folder seed() opens, so settings seeded there are what launch reads.
    s.data_folder = dir / "Tavlin";
    s.opened_database = std::move(opened_database);
    s.register_hotkey = [this](ui::App& app, ui::Sender<PanelCommand>, const std::string& key) {
      // " after keys" is added only when the keymap already has bindings, so the expected "hotkey
      // alt+Space after keys" shows that keys are bound before the hot key is registered.
      steps.push_back("hotkey " + key + (app.keymap().bindings().empty() ? "" : " after keys"));
      // Lets a test stand in for a desktop that answers about its shortcut during registration.
      if (hotkey_state) hotkeys::set_hotkey_state(app, *hotkey_state);
      return hotkey_error;
    };
    // The three Settings-page services only record their calls; registration always succeeds here.
    s.reregister_hotkey = [this](ui::App&,
                                 const std::string& key) -> tavlin_base::Status<std::string> {
      page_hotkey_calls.push_back("register " + key);
      return {};
    };
    s.unregister_hotkey = [this](ui::App&) { page_hotkey_calls.push_back("unregister"); };
    s.configure_hotkey = [this](ui::App&) {
      page_hotkey_calls.push_back("configure");
      return true;
    };
    s.make_status_item = [this](ui::App&, ui::Sender<PanelCommand>) {
      steps.push_back("status item");
      return tray;
    };
    // Records the window's visibility at the moment the panel is made; launch is expected to make
    // it hidden.
    s.make_panel = [this](ui::Window& w) {
      steps.push_back(std::string("panel ") + (w.is_visible() ? "visible" : "hidden"));
    };
    // Notepad is index 0 and calculator index 1, so current_index() == 1 means the calculator.
    s.build_accessories = [this](ui::App& app) {
      steps.push_back("accessories");
      Accessories list;
      for (const char* id : {"notepad", "calculator"})
        list.push_back(std::make_shared<testing::RecordingAccessory>(app, id, id, "*", log));
      return list;
    };
    return s;
  }

  void launch() {
    ::testing::internal::CaptureStderr();
    launched = launch_app(args, t.app(), services());
    t.run_until_parked();
    err = ::testing::internal::GetCapturedStderr();
  }

  // Writes settings into the database file launch will open.
  void seed(const char* sql) {
    ::testing::internal::CaptureStderr();
    auto db = tavlin_store::open(dir / "Tavlin");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db.execute_batch(sql));
  }
};

TEST(Launch, InstallsEverythingInOrderAndEndsHidden) {
  LaunchFixture f;
  f.watch<Settings>("Settings");
  f.watch<Database>("Database");
  f.watch<rates::ExchangeRates>("ExchangeRates");
  f.watch<Theme>("Theme");
  f.watch<PanelCommands>("PanelCommands");
  f.watch<workbench::KeepOpen>("KeepOpen");
  f.watch<clipboard::ClipboardHistory>("ClipboardHistory");
  f.watch<updates::Updates>("Updates");
  f.watch<ai::Ai>("Ai");
  f.launch();
  // Globals first, then hot key, status item, panel and finally accessories.
  EXPECT_EQ(f.steps, (std::vector<std::string>{"Settings", "Database", "ExchangeRates", "Theme",
                                               "PanelCommands", "KeepOpen", "ClipboardHistory",
                                               "Updates", "Ai", "hotkey alt+Space after keys",
                                               "status item", "panel hidden", "accessories"}));
  // Launch creates the database file under the data folder.
  EXPECT_TRUE(std::filesystem::exists(f.dir / "Tavlin" / "tavlin.db"));

  ui::Window& w = *f.launched.panel;
  EXPECT_FALSE(w.is_visible());
  EXPECT_EQ(w.opacity(), 1);
  // The platform window was prepared exactly once while staying hidden.
  EXPECT_EQ(ui::testing::TestApp::platform_window(w).prepared(), 1);
  // With the display's right edge at 1920, as the next test's cases use, x 600 centres the 720
  // wide panel: (1920 − 720) / 2 = 600.
  EXPECT_EQ(w.bounds(), (ui::Bounds{{600, 300}, {720, 480}}));
  const auto& options = ui::testing::TestApp::platform_window(w).options();
  EXPECT_EQ(options.kind, ui::WindowKind::PopUp);
  EXPECT_FALSE(options.focus);
  EXPECT_FALSE(options.show);
  EXPECT_FALSE(options.resizable);
  EXPECT_TRUE(options.transparent);
  // Preparing the panel must not enter any accessory.
  EXPECT_TRUE(f.log->empty());  // the warm-up enters nothing

  // Startup prints exactly one line, starting "tavlin: ready in " and ending " ms\n".
  EXPECT_EQ(f.err.rfind("tavlin: ready in ", 0), 0u) << f.err;
  EXPECT_EQ(f.err.find('\n'), f.err.size() - 1) << f.err;
  EXPECT_EQ(f.err.substr(f.err.size() - 4), " ms\n");

  // The command task runs: the first Toggle shows the panel on the stored accessory.
  f.t.app().global<PanelCommands>().sender.send(PanelCommand::toggle(f.t.now()));
  f.t.run_until_parked();
  EXPECT_TRUE(w.is_visible());
  EXPECT_EQ(*f.log, std::vector<std::string>{"enter notepad"});
  f.t.simulate_keystrokes(w, "escape");
  EXPECT_FALSE(w.is_visible());
}

TEST(Launch, StartsOnTheStoredAccessoryAndRestoresAnOriginOnScreen) {
  struct Case {
    const char* origin;
    ui::Point expected;
  } cases[] = {
      {"40,60", {40, 60}},
      {"1559,100", {1559, 100}},  // centre x 1919: still on the display
      {"1560,100", {600, 300}},   // centre exactly on the right edge: ignored
      {"-2000,100", {600, 300}},  // a display that is gone
  };
  // The panel is 720 wide, so its centre is origin x + 360: 1559 gives 1919, on the display; 1560
  // gives 1920, on the edge, and falls back to the default origin.
  for (const auto& c : cases) {
    LaunchFixture f;
    std::string sql = std::string("INSERT INTO settings (key, value) VALUES ('panel_origin', '") +
                      c.origin + "'), ('accessory', 'calculator');";
    f.seed(sql.c_str());
    f.launch();
    EXPECT_EQ(f.launched.panel->bounds().origin, c.expected) << c.origin;
    // The stored 'calculator' selects index 1.
    EXPECT_EQ(f.launched.workbench.read(f.t.app()).accessories.current_index(), 1u);
  }
}

// Also "--toggle" from the desktop's shortcut when nothing ran yet: the start shows it.
TEST(Launch, HotKeyFailureIsReportedAndTheUnreachablePanelIsShown) {
  struct Case {
    bool tray;
    bool toggle;
    bool shown;
  } cases[] = {{true, false, false}, {false, false, true}, {true, true, true}, {false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tray ? "tray" : "no tray") + (c.toggle ? ", --toggle" : ""));
    LaunchFixture f;
    f.hotkey_error = "the hot key alt+Space is taken";
    f.tray = c.tray;
    f.args.toggle = c.toggle;
    f.launch();
    EXPECT_NE(f.err.find("tavlin: the hot key alt+Space is taken\n"), std::string::npos) << f.err;
    EXPECT_EQ(f.launched.panel->is_visible(), c.shown);
    // The "neither a tray nor a global hot key" line appears exactly when there is no tray.
    EXPECT_EQ(f.err.find("neither a tray nor a global hot key") != std::string::npos, !c.tray);
  }
}

// In a Wayland session the desktop answers about its global shortcut after launch: without
// a tray, the panel is shown once that answer leaves no key that opens it from anywhere.
TEST(Launch, WithoutATrayTheDesktopsAnswerDecidesTheFirstShow) {
  using hotkeys::HotkeyReach;
  using hotkeys::HotkeyState;
  // Only an answer that leaves no key opening the panel from anywhere shows it, and only without a
  // tray: a Portal trigger keeps it hidden, a Portal without trigger or a Command without tray
  // shows it.
  struct Case {
    const char* name;
    bool tray;
    HotkeyState answer;
    bool shown;
  } cases[] = {
      {"a key", false, {.reach = HotkeyReach::Portal, .trigger = "Ctrl+Alt+J"}, false},
      {"a shortcut without a key", false, {.reach = HotkeyReach::Portal}, true},
      {"no shortcut",
       false,
       {.reach = HotkeyReach::Command, .toggle_command = "Tavlin --toggle"},
       true},
      {"no shortcut, a tray", true, {.reach = HotkeyReach::Command}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchFixture f;
    f.tray = c.tray;
    // The X grab registers, but only for X11 windows: it opens nothing from anywhere.
    f.hotkey_state = HotkeyState{.reach = HotkeyReach::Asking};
    f.launch();
    ui::App& app = f.t.app();
    EXPECT_FALSE(f.launched.panel->is_visible());
    // While the desktop is still being asked, the hot key does not count as registered and launch
    // shows nothing.
    EXPECT_FALSE(hotkeys::hotkey_registered(app));
    ::testing::internal::CaptureStderr();
    hotkeys::set_hotkey_state(app, c.answer);
    f.t.run_until_parked();
    EXPECT_EQ(f.launched.panel->is_visible(), c.shown);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              c.shown ? "tavlin: neither a tray nor a global hot key is available, so the panel "
                        "is shown now\n"
                      : "");
    // Decided once: a later change of the desktop's mind shows nothing more.
    if (c.shown) f.t.simulate_keystrokes(*f.launched.panel, "escape");
    // Going back to Asking and then to Portal must not trigger a second show.
    hotkeys::set_hotkey_state(app, HotkeyState{.reach = HotkeyReach::Asking});
    hotkeys::set_hotkey_state(app, HotkeyState{.reach = HotkeyReach::Portal});
    f.t.run_until_parked();
    EXPECT_FALSE(f.launched.panel->is_visible());
  }
}

TEST(Launch, HotKeyFailureQuotingControlCharactersIsOneEscapedLine) {
  LaunchFixture f;
  // The std::string literal keeps the embedded NUL and everything after it.
  f.hotkey_error = "can't register alt+\x1b[2J\0x\ntavlin: KeyK: taken"s;
  f.launch();
  // ESC, NUL and newline are printed as \x1b, \0 and \n, so the message stays one line and its
  // inner "tavlin:" never starts a line of its own.
  EXPECT_NE(f.err.find("tavlin: can't register alt+\\x1b[2J\\0x\\ntavlin: KeyK: taken\n"),
            std::string::npos)
      << f.err;
  EXPECT_EQ(f.err.find("\x1b"), std::string::npos);
  EXPECT_EQ(f.err.find('\0'), std::string::npos);
}

// The Settings page's recorder registers through the desktop's hot-key service, which
// launch hands it.
TEST(Launch, SettingsPageRegistersTheHotKeyThroughTheDesktop) {
  LaunchFixture f;
  f.launch();
  ui::App& app = f.t.app();
  // The services that launch handed to the Settings view inside the workbench.
  const auto& services = f.launched.workbench.read(app).settings_view.read(app).services;
  ASSERT_TRUE(services.register_hotkey && services.unregister_hotkey && services.configure_hotkey);
  services.unregister_hotkey(app);
  EXPECT_TRUE(services.register_hotkey(app, "ctrl+KeyK"));
  EXPECT_TRUE(services.configure_hotkey(app));
  EXPECT_EQ(f.page_hotkey_calls,
            (std::vector<std::string>{"unregister", "register ctrl+KeyK", "configure"}));
}

// A key another program holds is named nowhere, until the Settings page records one that
// registers: then the hint line, the Hotkey row and the status menu's label all name it.
TEST(Launch, ARefusedHotKeyIsNotShownUntilARecordedOneRegisters) {
  LaunchFixture f;
  f.hotkey_error = "can't register alt+Space: another program already uses this key";
  f.launch();
  ui::App& app = f.t.app();
  ui::Window& w = *f.launched.panel;
  auto shown = [&](std::string_view text) { return w.display_list().runs_containing(text).size(); };
  EXPECT_FALSE(hotkeys::hotkey_registered(app));
  // An unregistered key gets an empty label, so the status menu names nothing.
  EXPECT_EQ(hotkeys::registered_hotkey_label(app, "alt+Space"), "");  // the status menu's

  app.global<PanelCommands>().sender.send(PanelCommand::toggle(f.t.now()));
  f.t.run_until_parked();
  // Opens the Settings page on the shown panel.
  f.t.simulate_keystrokes(w, "cmd-,");
  EXPECT_EQ(shown("Esc to go back"), 1u) << w.display_list().dump();
  EXPECT_EQ(shown("Another program has taken"), 1u);  // the Hotkey row's subtitle
  // The refused key appears once, as the setting's value, and not in the hint line.
  EXPECT_EQ(shown("Alt+Space"), 1u);                  // the setting, in the Hotkey row's value only

  f.t.simulate_keystrokes(w, "enter");  // the Hotkey row has the focus: record
  f.t.simulate_keystrokes(w, "ctrl-alt-k");
  // Recording first unregisters the old key, then registers the recorded one.
  EXPECT_EQ(f.page_hotkey_calls,
            (std::vector<std::string>{"unregister", "register ctrl+alt+KeyK"}));
  EXPECT_TRUE(hotkeys::hotkey_registered(app));
  EXPECT_EQ(
      hotkeys::registered_hotkey_label(app, tavlin_core::settings::global_settings(app).hotkey),
      "Ctrl+Alt+K");
  // Once a key registers, the hint line names it as another way back.
  EXPECT_EQ(shown("Esc or Ctrl+Alt+K to go back"), 1u) << w.display_list().dump();
  EXPECT_EQ(shown("Shows and hides the panel"), 1u);
  EXPECT_EQ(shown("Another program has taken"), 0u);
}

// main opens the file while the toolkit starts; launch takes that connection at its step.
TEST(Launch, TakesTheDatabaseOpenedBesideTheStart) {
  LaunchFixture f;
  const auto elsewhere = f.dir / "Opened";
  ::testing::internal::CaptureStderr();
  // Stands in for the connection main opens while the toolkit starts, on a file outside the data
  // folder.
  f.opened_database = tavlin_store::open_database(elsewhere);
  ::testing::internal::GetCapturedStderr();
  // Seeded through that connection, so index 1 after launch proves launch read from it.
  ASSERT_TRUE(f.opened_database->connection.execute_batch(
      "INSERT INTO settings (key, value) VALUES ('accessory', 'calculator');"));
  f.launch();
  // The app's database is that connection, on that file.
  const char* file = sqlite3_db_filename(
      tavlin_core::settings::global_database(f.t.app()).connection.get(), "main");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::filesystem::path(file), elsewhere / "tavlin.db");
  EXPECT_EQ(f.launched.workbench.read(f.t.app()).accessories.current_index(), 1u);
  // Launch opened no database file of its own in the data folder.
  EXPECT_FALSE(std::filesystem::exists(f.dir / "Tavlin" / "tavlin.db"));
}

// The database in memory says why, for the Settings page.
TEST(Launch, UnusableDataFolderFallsBackToMemory) {
  LaunchFixture f;
  // A plain file at the folder's path makes the folder unusable.
  tavlin_testing::write_file(f.dir / "Tavlin", "a file where the folder should be");
  f.launch();
  EXPECT_NE(f.err.find("tavlin: can't open the database in "), std::string::npos) << f.err;
  EXPECT_NE(f.err.find("tavlin: ready in "), std::string::npos);
  // Falling back to memory still ends hidden and ready.
  EXPECT_FALSE(f.launched.panel->is_visible());
  const auto& not_kept = tavlin_core::settings::global_database(f.t.app()).not_kept;
  ASSERT_TRUE(not_kept);
  EXPECT_EQ(not_kept->why, tavlin_store::NotKept::Why::Unusable);
  EXPECT_EQ(not_kept->file, f.dir / "Tavlin" / "tavlin.db");
  // The system's message for a path component that is a file.
  EXPECT_EQ(not_kept->error, "Not a directory");
}

TEST(Launch, WithoutAHomeFolderTheDatabaseIsInMemoryAndSaysWhy) {
  LaunchFixture f;
  auto services = f.services();
  // No data folder at all stands for a home folder that cannot be found.
  services.data_folder.reset();
  ::testing::internal::CaptureStderr();
  f.launched = launch_app(f.args, f.t.app(), std::move(services));
  f.t.run_until_parked();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tavlin: can't open the database: no home folder is known\n"),
            std::string::npos)
      << err;
  const auto& not_kept = tavlin_core::settings::global_database(f.t.app()).not_kept;
  ASSERT_TRUE(not_kept);
  EXPECT_EQ(not_kept->why, tavlin_store::NotKept::Why::Unusable);
  // Without a folder there is no file path to report.
  EXPECT_EQ(not_kept->file, std::filesystem::path());
  EXPECT_EQ(not_kept->error, "no home folder is known");
  // Nothing is created on disk.
  EXPECT_FALSE(std::filesystem::exists(f.dir / "Tavlin"));
}

TEST(Launch, BenchRunsThroughThePanelAndReports) {
  LaunchFixture f;
  f.args.bench = true;
  // Two measured shows; the report line counts them as "2 runs" and "2 of 2".
  f.args.bench_runs = 2;
  std::vector<std::string> printed;
  std::optional<int> status;
  auto services = f.services();
  // The first callback receives each report line and the second the exit status.
  services.bench_output = {[&](const std::string& line) { printed.push_back(line); },
                           [&](int s) { status = s; }};
  ::testing::internal::CaptureStderr();
  f.launched = launch_app(f.args, f.t.app(), std::move(services));
  f.t.run_until_parked();
  ::testing::internal::GetCapturedStderr();
  // Two seconds of test clock let both bench runs finish before the report is checked.
  f.t.advance_clock(std::chrono::seconds(2));
  // The test backend draws at once, so every show measures 0 ms.
  EXPECT_EQ(printed, std::vector<std::string>{
                         "hotkey to first frame, 2 runs: p50 0.0 ms \u00b7 p95 0.0 ms \u00b7 "
                         "max 0.0 ms \u00b7 2 of 2 under 50 ms"});
  // Status 0 follows every run staying under 50 ms.
  EXPECT_EQ(status, 0);
  // Each run leaves one latency sample in the workbench.
  EXPECT_EQ(f.launched.workbench.read(f.t.app()).latency_samples.size(), 2u);
}

}  // namespace
}  // namespace tavlin
