/*
 * Drives the Settings page through SettingsFixture: each test opens the page, then focuses rows or
 * presses Enter on them by index and reads back what was drawn inside element ids, what the
 * settings hold and what the store holds. kRowIds turns a row index into its element id, and the
 * kHotkeyRow-style constants index the same order. The fixture's scripted services count hot-key,
 * prune and update-button calls, and setting its `installed` and `helper` fields changes what the
 * login, updates and local model rows report on their next draw.
 */
#include "app/settings_view/settings_view.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/hotkeys/hotkey_state.h"
#include "app/settings_view/tests/settings_fixture.h"
#include "testing/mac_texts.h"
#include "testing/temp_dir.h"

namespace tavlin::settings_view {
namespace {

using tavlin::testing::SettingsFixture;
using tavlin_core::theme::ThemeKind;

// Serves as the fixture's seed callback, so the page is built from an already stored value, such
// as clipboard_limit 250 below. A failed insert stops the calling test through ASSERT_TRUE.
void seed(tavlin_store::Connection& db, const std::string& key, const std::string& value) {
  std::string sql = "INSERT INTO settings (key, value) VALUES ('" + key + "', '" + value + "');";
  ASSERT_TRUE(db.execute_batch(sql.c_str()));
}

// Entry i is the element id of row i. Tests pass the same index to focus(i) and to
// element_bounds(kRowIds[i]), so this order must match the page's row order and the Tab order.
const char* kRowIds[kRowCount] = {"hotkey",       "theme",   "hide-on-blur",  "login",
                                  "notes-folder", "rates",   "clipboard",     "clipboard-limit",
                                  "ignored-apps", "updates", "check-updates", "apple-intelligence"};

// HOME is pinned so that the notes folder subtitle reads ~/Documents/Tavlin. TAVLIN_DATA_DIR is
// cleared so that it plays no part in the paths.
TEST(SettingsPage, EveryRowShowsItsTitleSubtitleAndValue) {
  tavlin_testing::ScopedEnv home("HOME", "/home/a");
  tavlin_testing::ScopedEnv data("TAVLIN_DATA_DIR", nullptr);
  SettingsFixture f([](auto& db) { seed(db, "clipboard_ignored", ""); });
  f.open();
  // The title; the tab's is cut to "Set…" at 10 px a letter.
  ASSERT_EQ(f.w().display_list().runs_containing("Settings").size(), 1u);
  // Only one run contains "Settings", because the tab's copy is cut short. The 17 px size ties
  // that run to the page title.
  EXPECT_EQ(f.w().display_list().runs_containing("Settings")[0]->font_size, 17);
  const struct {
    const char* id;
    const char* title;
    const char* subtitle;
    const char* value;
  } rows[] = {
      {"hotkey", "Hotkey", "Shows and hides the panel from any app", "Alt+Space"},
      {"theme", "Theme", "Light or dark, as the desktop is set", "System"},
      {"hide-on-blur", "Close when focus moves elsewhere", "Clicking outside the panel closes it",
       ""},
      {"login", "Open at login", "Only an installed Tavlin can open at login", ""},
      {"notes-folder", "Notes folder", "~/Documents/Tavlin", "Choose\u2026"},
      {"rates", "Fetch exchange rates",
       "From Norges Bank, when a sum converts currencies", ""},
      {"clipboard", "Keep a clipboard history",
       "Text you copy, never what password managers mark private", ""},
      {"clipboard-limit", "Clips to keep", "Older ones are forgotten", "Last 500"},
      {"ignored-apps", "Apps whose clips aren't kept", "None", "Edit"},
      {"updates", "Updates", "Updates come to the installed app", ""},
      {"check-updates", "Check for updates",
       "Once a day, at updates.example.org; nothing is installed until you say", ""},
      {"apple-intelligence", "Local model", "Needs tavlin-ai and a model server at TAVLIN_AI_URL",
       ""},
  };
  // Each row is focused first so that the page scrolls it into view; texts() only finds runs whose
  // origin lies inside the element's bounds. Both sides drop spaces, so a wrapped subtitle still
  // compares equal wherever it breaks. For example, "Clips to keep" + "Older ones are forgotten" +
  // "Last 500" becomes "ClipstokeepOlderonesareforgottenLast500".
  for (size_t i = 0; i < kRowCount; ++i) {
    const auto& r = rows[i];
    SCOPED_TRACE(r.id);
    f.focus(i);
    std::string expected = SettingsFixture::squeeze(std::string(r.title) + r.subtitle + r.value);
    EXPECT_EQ(f.flat(r.id), expected);
    // Titles are drawn in the theme's text colour. The subtitle is found as the row's 12 px run
    // and must be muted.
    EXPECT_EQ(f.color_of(r.id, r.title), f.theme().text);
    EXPECT_EQ(f.subtitle_color(r.id), f.theme().muted);
  }
  // Title, the twelve rows, the footer.
  EXPECT_EQ(f.strings("settings-footer"), std::vector<std::string>{"Tavlin 1.3.0"});
  // 12340 µs shows up in the footer as "12.3ms" after the version. The check uses starts_with
  // because more text may follow.
  f.with_workbench([](workbench::Workbench& wb, auto& cx) {
    workbench::record_open_latency(wb, std::chrono::microseconds(12340), cx);
  });
  EXPECT_TRUE(f.flat("settings-footer").starts_with("Tavlin1.3.0\u00b7openedin12.3ms"));

  // With `helper` on, helper_path returns a path, and the refresh redraws the local model row with
  // its working subtitle in place of the requirement.
  f.helper = true;
  f.w().refresh();
  f.t.run_until_parked();
  EXPECT_EQ(f.flat("apple-intelligence"),
            SettingsFixture::squeeze("Local modelWriting tools (Ctrl+J) and two code tools, from "
                                     "the server at TAVLIN_AI_URL"));
}

// The page, and the panel around it, in every state its rows can be in.
TEST(SettingsPage, NoTextSpeaksToAMacUser) {
  // Every state below is set up, and then `look` focuses each row in turn, because only rows that
  // are on screen get drawn. Each hit is prefixed with its state, so a failure names the state it
  // came from, and the test expects no hits at all.
  SettingsFixture f;
  f.open();
  std::vector<std::string> found;
  auto look = [&](const std::string& state) {
    for (size_t i = 0; i < kRowCount; ++i) {
      f.focus(i);  // the page scrolls the row into view
      for (auto& text : tavlin_testing::mac_texts(f.w().display_list()))
        found.push_back(state + ": " + text);
    }
  };
  look("from a build");
  f.helper = true;
  look("with tavlin-ai");
  // login_status is written straight into the view, and notify() redraws it. This covers every
  // status without touching an autostart entry.
  for (auto status : {LoginItemStatus::Disabled, LoginItemStatus::Enabled,
                      LoginItemStatus::RequiresApproval, LoginItemStatus::NoBundle}) {
    f.page().update(f.app(), [&](SettingsView& p, Cx& cx) {
      p.login_status = status;
      cx.notify();
    });
    look("login item " + std::to_string(static_cast<int>(status)));
  }
  // With an installed program set, each updater state is put into the Updates global. The 1.4.0
  // release and the message fill the texts that mention them.
  f.installed = "/opt/tavlin/bin/Tavlin";
  using State = updates::Updates::State;
  for (auto state : {State::Idle, State::Checking, State::UpToDate, State::Available,
                     State::Installing, State::Installed, State::Failed}) {
    updates::Updates::set(f.app(), {state, updates::Release{"1.4.0", "", "", ""}, "It failed"});
    look("update state " + std::to_string(static_cast<int>(state)));
  }
  // One press moves the theme from System to the first named theme, so the next look covers a row
  // that shows a named theme.
  f.press(kThemeRow);
  look("a named theme");
  hotkeys::set_hotkey_registered(f.app(), false);
  look("the hot key refused");
  // Pressing the hot-key row starts recording. Only the screen as it stands is checked, under the
  // "recording" prefix.
  f.press(kHotkeyRow);
  for (auto& text : tavlin_testing::mac_texts(f.w().display_list()))
    found.push_back("recording: " + text);
  EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(SettingsPage, SwitchesShowAndFlipTheirSettings) {
  SettingsFixture f;
  f.open();
  // Each entry gives a switch row's index, its stored key and a getter for the live setting. Every
  // one of them is expected to start on.
  const struct {
    size_t row;
    const char* key;
    bool (*get)(const tavlin_core::settings::Settings&);
  } rows[] = {
      {2, "hide_on_blur", [](const auto& s) { return s.hide_on_blur; }},
      {5, "fetch_rates", [](const auto& s) { return s.fetch_rates; }},
      {6, "clipboard_history", [](const auto& s) { return s.clipboard_history; }},
      {10, "check_updates", [](const auto& s) { return s.check_updates; }},
      {11, "apple_intelligence", [](const auto& s) { return s.apple_intelligence; }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    // The track's right edge is the row's right edge minus 14 (12 px padding plus 2 px border),
    // and the probe sits 4 px inside it at the row's vertical middle. For example, a row at x=100
    // with width 400 gives track_right 486 and a probe at 482. A quad with lightness 1 there means
    // the knob is on the right, which is the on position.
    auto knob_right = [&] {
      auto row = *f.w().element_bounds(kRowIds[r.row]);
      // The track is the last 34 px before the row's 12 px padding and 2 px border.
      float track_right = row.origin.x + row.size.width - 14;
      const ui::Quad* q =
          f.w().display_list().quad_at({track_right - 4, row.origin.y + row.size.height / 2});
      return q && q->background.l == 1;
    };
    f.focus(r.row);
    EXPECT_TRUE(r.get(f.settings()));
    EXPECT_TRUE(knob_right());
    // Each press flips the live value and writes "0" or "1" to the store. The second press brings
    // the row back to on, so the next entry starts from the same state.
    f.press(r.row);
    EXPECT_FALSE(r.get(f.settings()));
    EXPECT_EQ(f.stored(r.key), "0");
    EXPECT_FALSE(knob_right());
    f.press(r.row);
    EXPECT_TRUE(r.get(f.settings()));
    EXPECT_EQ(f.stored(r.key), "1");
  }
}

// The page starts on System. Each press steps to the next theme in `order`, so six presses come
// back to System, and each step updates the setting, the stored id, the global theme and the row's
// text.
TEST(SettingsPage, ThemeCyclesThroughAllSixAndIsDrawn) {
  SettingsFixture f;
  f.open();
  const struct {
    ThemeKind kind;
    const char* id;
    const char* name;
  } order[] = {{ThemeKind::TokyoNight, "tokyo-night", "Tokyo Night"},
               {ThemeKind::Material, "material", "Material"},
               {ThemeKind::Palenight, "palenight", "Palenight"},
               {ThemeKind::Darcula, "darcula", "Darcula"},
               {ThemeKind::Light, "light", "Light"},
               {ThemeKind::System, "system", "System"}};
  for (const auto& o : order) {
    SCOPED_TRACE(o.name);
    f.press(kThemeRow);
    EXPECT_EQ(f.settings().theme, o.kind);
    EXPECT_EQ(f.stored("theme"), o.id);
    EXPECT_EQ(tavlin_core::theme::global_theme(f.app()).kind, o.kind);
    EXPECT_EQ(f.flat("theme"),
              SettingsFixture::squeeze(std::string("Theme") +
                                       (o.kind == ThemeKind::System
                                            ? "Light or dark, as the desktop is set"
                                            : "Enter or a click for the next one") +
                                       o.name));
    // The first dot is the theme's background: none for the system theme.
    auto row = *f.w().element_bounds("theme");
    // The dot's colour is checked against the theme built for the Light appearance. System has no
    // background of its own, so its expected colour is transparent.
    auto built = tavlin_core::theme::build_theme(o.kind, tavlin_core::theme::Appearance::Light);
    bool found = false;
    // The first 12×12 quad whose origin lies inside the row is taken as the dot. The loop breaks
    // there, so later 12×12 quads are not compared.
    for (const auto& item : f.w().display_list().items)
      if (auto* q = std::get_if<ui::Quad>(&item))
        if (q->bounds.size.width == 12 && q->bounds.size.height == 12 &&
            row.contains(q->bounds.origin)) {
          EXPECT_EQ(q->background, built.background.value_or(ui::transparent()));
          found = true;
          break;
        }
    EXPECT_TRUE(found);
  }
  // Clicks act like Enter.
  ASSERT_TRUE(f.t.click_on(f.w(), "theme"));
  EXPECT_EQ(f.settings().theme, ThemeKind::TokyoNight);
}

// Starting from a seeded 250, the presses give 500, 1000, 5000, 100 and 500. 250 is not one of the
// steps, so the next one is 500, and after 5000 the cycle wraps to 100. Every press calls
// prune_clips with the new limit, which makes five prunes.
TEST(SettingsPage, ClipLimitCyclesAndPrunes) {
  SettingsFixture f([](auto& db) { seed(db, "clipboard_limit", "250"); });
  f.open();
  f.focus(kClipLimitRow);
  EXPECT_EQ(f.strings("clipboard-limit").back(), "Last 250");
  for (uint64_t limit : {500, 1000, 5000, 100, 500}) {
    f.press(kClipLimitRow);
    EXPECT_EQ(f.settings().clipboard_limit, limit);
    EXPECT_EQ(f.stored("clipboard_limit"), std::to_string(limit));
    EXPECT_EQ(f.pruned.back(), limit);
    EXPECT_EQ(f.strings("clipboard-limit").back(), "Last " + std::to_string(limit));
  }
  EXPECT_EQ(f.pruned.size(), 5u);
}

TEST(SettingsPage, TabWalksTheRowsAndScrollsToTheFocusedOne) {
  SettingsFixture f;
  f.open();
  // Opening the page focuses row 0 and records it as focused_row.
  EXPECT_TRUE(f.view().row_focus[0].is_focused(f.w()));
  EXPECT_EQ(f.view().focused_row, 0u);
  auto page = *f.w().element_bounds("body");
  for (size_t i = 1; i < kRowCount; ++i) {
    f.t.simulate_keystrokes(f.w(), "tab");
    f.t.run_until_parked();
    ASSERT_TRUE(f.view().row_focus[i].is_focused(f.w())) << i;
    EXPECT_EQ(f.view().focused_row, i);
    // After each Tab the newly focused row must lie wholly inside the body's bounds, which proves
    // the page scrolled to it.
    auto row = *f.w().element_bounds(kRowIds[i]);
    EXPECT_GE(row.origin.y, page.origin.y) << kRowIds[i];
    EXPECT_LE(row.origin.y + row.size.height, page.origin.y + page.size.height) << kRowIds[i];
    // Only the focused row has the accent border.
    for (size_t j = 0; j < kRowCount; ++j) {
      auto other = *f.w().element_bounds(kRowIds[j]);
      for (const auto& item : f.w().display_list().items)
        if (auto* q = std::get_if<ui::Quad>(&item); q && q->bounds == other) {
          EXPECT_EQ(q->border_color == f.theme().second_accent, i == j) << kRowIds[j];
        }
    }
  }
  // Reaching the last row must have scrolled the page down from the top.
  EXPECT_GT(f.view().scroll.offset(), 0);
  // i starts at kRowCount-1, and `i-- > 0` tests before it decrements, so the loop body sees 10,
  // 9, …, 0. That walks Shift+Tab from the last row back to the first.
  for (size_t i = kRowCount - 1; i-- > 0;) {
    f.t.simulate_keystrokes(f.w(), "shift-tab");
    ASSERT_TRUE(f.view().row_focus[i].is_focused(f.w())) << i;
  }
  auto first = *f.w().element_bounds("hotkey");
  EXPECT_GE(first.origin.y, page.origin.y);
}

// While the database file is not in use, the top of the page says that what the database
// holds will not be kept this session, and why; the rows still scroll into view under it.
TEST(SettingsPage, SaysAtTheTopWhenTheSessionIsNotKept) {
  // HOME makes ~/.local/share/tavlin the folder that gets shortened to "~". The cases cover a
  // database that can't be opened at a known path, one that can't be opened with no path at all
  // (the detail then names no place), and a read-only file, which is named in full.
  tavlin_testing::ScopedEnv home("HOME", "/home/a");
  using tavlin_store::NotKept;
  const std::filesystem::path file = "/home/a/.local/share/tavlin/tavlin.db";
  const struct {
    NotKept not_kept;
    const char* headline;
    const char* detail;
  } cases[] = {
      {{NotKept::Why::Unusable, file, "file is not a database"},
       "Settings, clips and sheets won't be kept this session",
       "Can't open the database in ~/.local/share/tavlin: file is not a database. Notes and "
       "calendar events are saved as usual"},
      {{NotKept::Why::Unusable, {}, "no home folder is known"},
       "Settings, clips and sheets won't be kept this session",
       "Can't open the database: no home folder is known. Notes and calendar events are saved "
       "as usual"},
      {{NotKept::Why::ReadOnly, file, ""},
       "Changes to settings, clips and sheets won't be kept this session",
       "~/.local/share/tavlin/tavlin.db is read-only. Make it writable and start Tavlin again to "
       "keep them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headline);
    SettingsFixture f;
    // database_notice is checked on its own first, and then the same text must appear on the page
    // once the Database global carries the same NotKept.
    const auto [headline, detail] = database_notice(c.not_kept);
    EXPECT_EQ(headline, c.headline);
    EXPECT_EQ(detail, c.detail);
    f.open();
    // No notice is drawn until not_kept is set on the Database global. The refresh is needed so
    // that the change is drawn.
    EXPECT_FALSE(f.w().element_bounds("database-notice"));
    f.app().update_global<tavlin_core::settings::Database>(
        [&](tavlin_core::settings::Database& db, ui::App&) { db.not_kept = c.not_kept; });
    f.w().refresh();
    f.t.run_until_parked();
    EXPECT_EQ(f.flat("database-notice"),
              SettingsFixture::squeeze(std::string(c.headline) + c.detail));
    // The run containing "kept" is the headline, and it is drawn in the danger colour.
    EXPECT_EQ(f.color_of("database-notice", "kept"), f.theme().danger);
    // Under the title, above the first row.
    auto notice = *f.w().element_bounds("database-notice");
    EXPECT_LE(notice.origin.y + notice.size.height, f.w().element_bounds("hotkey")->origin.y);

    auto page = *f.w().element_bounds("body");
    // The notice takes height above the rows, yet Tab must still bring each row fully into the
    // body.
    for (size_t i = 1; i < kRowCount; ++i) {
      f.t.simulate_keystrokes(f.w(), "tab");
      f.t.run_until_parked();
      auto row = *f.w().element_bounds(kRowIds[i]);
      EXPECT_GE(row.origin.y, page.origin.y) << kRowIds[i];
      EXPECT_LE(row.origin.y + row.size.height, page.origin.y + page.size.height) << kRowIds[i];
    }
  }
}

TEST(SettingsPage, UpdatesRowFollowsTheUpdateState) {
  SettingsFixture f;
  f.open();
  f.press(kUpdatesRow);
  // This first press happens before any program is installed and still counts, which makes eight
  // clicks in all: this one plus one for each of the seven states.
  EXPECT_EQ(f.update_clicks, 1);  // the row acts in every state; the updater decides
  f.installed = "/opt/tavlin/bin/Tavlin";
  using State = updates::Updates::State;
  const struct {
    State state;
    const char* subtitle;
    const char* pill;
    bool warning;
  } cases[] = {
      {State::Idle, "Tavlin checks updates.example.org once a day", "Check now", false},
      {State::Checking, "Checking\u2026", "", false},
      {State::UpToDate, "Tavlin 1.3.0 is the newest", "Check now", false},
      {State::Available, "Tavlin 1.4.0 is ready to install", "Install", false},
      {State::Installing, "Installing Tavlin 1.4.0\u2026", "", false},
      {State::Installed, "Tavlin 1.4.0 is installed; relaunch to use it", "Relaunch", false},
      {State::Failed, "The download isn't signed", "Try again", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subtitle);
    updates::Updates u;
    u.state = c.state;
    u.release = updates::Release{"1.4.0", "", "", ""};
    // Every case carries the message, but only the Failed state shows it, and that state draws its
    // subtitle in the danger colour.
    u.message = "The download isn't signed";
    updates::Updates::set(f.app(), u);
    f.focus(kUpdatesRow);
    EXPECT_EQ(f.flat("updates"),
              SettingsFixture::squeeze(std::string("Updates") + c.subtitle + c.pill));
    EXPECT_EQ(f.subtitle_color("updates"), c.warning ? f.theme().danger : f.theme().muted);
    f.press(kUpdatesRow);
  }
  EXPECT_EQ(f.update_clicks, 8);
}

TEST(SettingsPage, LoginRowWritesTheAutostartEntry) {
  tavlin_testing::TempDir config;
  // XDG_CONFIG_HOME points at a temporary folder, so the autostart entry is written there and
  // nowhere else.
  tavlin_testing::ScopedEnv env("XDG_CONFIG_HOME", config.path().c_str());
  SettingsFixture f;
  f.open();
  // From a build: explained, and nothing happens.
  EXPECT_EQ(f.view().login_status, LoginItemStatus::NoBundle);
  // With no installed program the status is NoBundle, and a press creates no autostart folder.
  f.press(kLoginRow);
  EXPECT_FALSE(std::filesystem::exists(config / "autostart"));

  f.installed = "/home/a/.local/opt/tavlin/bin/Tavlin";
  // Showing the page reads the state again.
  f.t.simulate_keystrokes(f.w(), "cmd-, cmd-,");
  // Now that an installed program exists but there is no entry yet, the status reads Disabled. The
  // row then shows only its title, because flat() holds nothing but "Openatlogin".
  EXPECT_EQ(f.view().login_status, LoginItemStatus::Disabled);
  EXPECT_EQ(f.flat("login"), "Openatlogin");
  f.press(kLoginRow);
  EXPECT_EQ(f.view().login_status, LoginItemStatus::Enabled);
  EXPECT_TRUE(std::filesystem::exists(config / "autostart" / "tavlin.desktop"));
  f.press(kLoginRow);
  EXPECT_EQ(f.view().login_status, LoginItemStatus::Disabled);
  EXPECT_FALSE(std::filesystem::exists(config / "autostart" / "tavlin.desktop"));

  // A failed write: the system's text as a warning, kept across showings until a change
  // succeeds.
  std::filesystem::remove_all(config / "autostart");
  // A plain file named autostart makes the write fail. The status stays Disabled, and
  // login_message becomes the path followed by ": Not a directory".
  tavlin_testing::write_file(config / "autostart", "");
  f.press(kLoginRow);
  EXPECT_EQ(f.view().login_status, LoginItemStatus::Disabled);
  std::string message = (config / "autostart").string() + ": Not a directory";
  EXPECT_EQ(f.view().login_message, message);
  EXPECT_EQ(f.subtitle_color("login"), f.theme().danger);
  f.t.simulate_keystrokes(f.w(), "cmd-, cmd-,");
  EXPECT_EQ(f.view().login_message, message);
  // Once the file is removed, the next press succeeds, sets Enabled and clears the message.
  std::filesystem::remove(config / "autostart");
  f.press(kLoginRow);
  EXPECT_EQ(f.view().login_status, LoginItemStatus::Enabled);
  EXPECT_EQ(f.view().login_message, std::nullopt);
}

}  // namespace
}  // namespace tavlin::settings_view
