/*
 * Tests the settings module against an in-memory database. It covers load defaults and read rules,
 * the single-key parsers, what save writes and deletes, a failed or unstorable key, the change
 * rule's write count, path comparison, and the two notes-folder rules under controlled environment
 * variables. put writes raw rows and bypasses save_settings, so load sees exactly the stored text.
 */
#include "core/settings/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/database.h"
#include "store/queries.h"
#include "testing/temp_dir.h"

namespace tavlin_core::settings {
namespace {

using ::testing::ElementsAre;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class SettingsStore : public ::testing::Test {
 protected:
  Database db{tavlin_store::open_in_memory()};

  // INSERT OR REPLACE stores the row as given, so a test can hold values that save_settings would
  // never produce.
  void put(const char* key, std::string_view value) {
    auto s = tavlin_store::Statement::prepare(db.connection,
                                              "INSERT OR REPLACE INTO settings VALUES (?1, ?2)");
    ASSERT_TRUE(s->bind({key, value}));
    ASSERT_TRUE(s->run());
  }
  std::optional<std::string> row(const char* key) {
    return tavlin_store::get_setting(db.connection, key);
  }
  // Counts rows in the table; an absent optional shows up as a row that is gone.
  int64_t row_count() {
    auto s = tavlin_store::Statement::prepare(db.connection, "SELECT count(*) FROM settings");
    EXPECT_TRUE(*s->step());
    return *s->int_column(0);
  }
};

TEST_F(SettingsStore, EmptyTableGivesDefaults) {
  Settings s = load_settings(db);
  EXPECT_EQ(s.hotkey, "alt+Space");
  EXPECT_TRUE(s.hide_on_blur && s.fetch_rates && s.clipboard_history && s.check_updates &&
              s.apple_intelligence);
  EXPECT_EQ(s.clipboard_limit, 500u);
  // Checks the count, both ends and one entry in the middle of the default ignore list.
  EXPECT_EQ(s.clipboard_ignored.size(), 17u);
  EXPECT_EQ(s.clipboard_ignored.front(), "com.apple.keychainaccess");
  EXPECT_EQ(s.clipboard_ignored[8], "org.keepassxc.keepassxc");
  EXPECT_EQ(s.clipboard_ignored.back(), "org.kde.kwalletmanager5");
  EXPECT_EQ(s.theme, theme::ThemeKind::System);
  EXPECT_FALSE(s.accessory || s.panel_origin || s.notes_folder);
}

// Only "1" is true, so "true" and "yes" read as false. "Light" is not an accepted theme id and
// falls back to System. notes_folder is taken verbatim, with no tilde expansion.
TEST_F(SettingsStore, ReadRules) {
  put("hide_on_blur", "true");
  put("fetch_rates", "yes");
  put("clipboard_history", "1");
  put("check_updates", "0");
  put("theme", "Light");
  put("accessory", "calculator");
  put("notes_folder", "~/notes");
  // CRLF endings and a blank line: "a\r\n\nb\n" reads as exactly "a" and "b".
  put("clipboard_ignored", "a\r\n\nb\n");
  Settings s = load_settings(db);
  EXPECT_FALSE(s.hide_on_blur);
  EXPECT_FALSE(s.fetch_rates);
  EXPECT_TRUE(s.clipboard_history);
  EXPECT_FALSE(s.check_updates);
  EXPECT_EQ(s.theme, theme::ThemeKind::System);
  EXPECT_EQ(s.accessory, "calculator");
  EXPECT_EQ(s.notes_folder, std::filesystem::path("~/notes"));  // no expansion
  EXPECT_THAT(s.clipboard_ignored, ElementsAre("a", "b"));

  // An empty row gives an empty list, not the defaults. "darcula" is an accepted theme id.
  put("clipboard_ignored", "");
  put("theme", "darcula");
  s = load_settings(db);
  EXPECT_TRUE(s.clipboard_ignored.empty());
  EXPECT_EQ(s.theme, theme::ThemeKind::Darcula);

  // An empty folder is no folder: the default applies, and the diagnostic says why.
  put("notes_folder", "");
  ::testing::internal::CaptureStderr();
  s = load_settings(db);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavlin: the notes_folder setting is empty; the default notes folder is used\n");
  EXPECT_EQ(s.notes_folder, std::nullopt);
}

// A hotkey row that load cannot read gives the default and exactly one "database:" diagnostic
// line.
TEST_F(SettingsStore, UnreadableRowGivesDefaultAndOneLine) {
  auto s = tavlin_store::Statement::prepare(db.connection,
                                            "INSERT INTO settings VALUES ('hotkey', X'00')");
  ASSERT_TRUE(s->run());
  CaptureStderr();
  EXPECT_EQ(load_settings(db).hotkey, "alt+Space");
  EXPECT_THAT(GetCapturedStderr(), ::testing::MatchesRegex("tavlin: database: [^\n]*\n"));
}

TEST(ReadRules, ClipboardLimit) {
  // A leading '+' is allowed and the full uint64_t range up to UINT64_MAX is accepted. One more
  // digit overflows, and spaces, '-', exponents or a lone '+' are refused.
  const std::pair<std::string_view, std::optional<uint64_t>> cases[] = {
      {"+250", 250},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {" 1", std::nullopt},
      {"-1", std::nullopt},
      {"1e3", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"12 ", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_count(text), want) << text;
}

TEST(ReadRules, PanelOrigin) {
  using Origin = std::optional<std::pair<double, double>>;
  // Each half may carry a sign, an exponent or a leading '.', but it must fill its text exactly.
  // Non-decimal forms such as "inf", "nan" and hexadecimal are refused.
  const std::pair<std::string_view, Origin> cases[] = {
      {"100,200", std::pair{100.0, 200.0}},
      {"312,-40.5", std::pair{312.0, -40.5}},
      {"+1.5e2,.5", std::pair{150.0, 0.5}},
      {"100", std::nullopt},
      {"100,", std::nullopt},
      {"100, 200", std::nullopt},
      {"1,2,3", std::nullopt},
      {"inf,0", std::nullopt},
      {"nan,0", std::nullopt},
      {"0x10,0", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_panel_origin(text), want) << text;

  EXPECT_EQ(format_panel_origin({100, 200}), "100,200");
  EXPECT_EQ(format_panel_origin({312, -40.5}), "312,-40.5");
  EXPECT_EQ(format_panel_origin({1e20, 0.1}), "100000000000000000000,0.1");
  // 0.1 + 0.2 is not exactly 0.3, and 1e300 has 301 integer digits in fixed form. Both must
  // survive format then parse unchanged.
  for (auto origin : {std::pair{0.1 + 0.2, -1e-7}, std::pair{123456.789, 1e300}})
    EXPECT_EQ(parse_panel_origin(format_panel_origin(origin)), origin);
}

// Every field is set, then the three optionals are reset. The table drops from 12 rows to 9, while
// the emptied ignore list is still written as "".
TEST_F(SettingsStore, SaveWritesEveryKeyAndDeletesAbsentOptionals) {
  Settings s;
  s.accessory = "notepad";
  s.panel_origin = std::pair{312.0, -40.5};
  s.notes_folder = "/home/u/Notes";
  s.clipboard_ignored = {"x", "y"};
  s.theme = theme::ThemeKind::TokyoNight;
  s.hide_on_blur = false;
  save_settings(s, db);
  EXPECT_EQ(row_count(), 12);
  EXPECT_EQ(row("panel_origin"), "312,-40.5");
  EXPECT_EQ(row("clipboard_ignored"), "x\ny");
  EXPECT_EQ(row("theme"), "tokyo-night");
  EXPECT_EQ(row("hide_on_blur"), "0");
  EXPECT_EQ(row("clipboard_limit"), "500");
  EXPECT_TRUE(settings_equal(load_settings(db), s));

  s.accessory.reset();
  s.panel_origin.reset();
  s.notes_folder.reset();
  s.clipboard_ignored.clear();
  save_settings(s, db);
  EXPECT_EQ(row_count(), 9);
  EXPECT_EQ(row("clipboard_ignored"), "");
  EXPECT_TRUE(settings_equal(load_settings(db), s));
}

TEST_F(SettingsStore, FailedKeyIsReportedAndOthersStillWritten) {
  // The trigger aborts only the theme insert, so exactly one write fails in the middle of a save.
  ASSERT_TRUE(db.connection.execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'theme' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  Settings s;
  s.hotkey = "cmd+KeyK";
  CaptureStderr();
  save_settings(s, db);
  // The failed key yields exactly one line. Keys written before and after it (hotkey,
  // apple_intelligence) are still stored.
  EXPECT_EQ(GetCapturedStderr(), "tavlin: database: refused\n");
  EXPECT_EQ(row("hotkey"), "cmd+KeyK");
  EXPECT_EQ(row("apple_intelligence"), "1");
  EXPECT_EQ(row("theme"), std::nullopt);
}

TEST_F(SettingsStore, NonUtf8NotesFolderIsNeverStoredLossily) {
  Settings s;
  s.notes_folder = "/home/u/Notes";
  save_settings(s, db);
  // A path that is not UTF-8 must leave the previous row in place and report it, neither deleting
  // nor replacing the row.
  s.notes_folder = std::filesystem::path("/home/u/N\xF8tes");
  CaptureStderr();
  save_settings(s, db);
  EXPECT_THAT(GetCapturedStderr(), ::testing::StartsWith("tavlin: database: "));
  EXPECT_EQ(row("notes_folder"), "/home/u/Notes");
}

TEST_F(SettingsStore, ChangeRule) {
  Settings current;
  current.notes_folder = "/n/Notes";
  ASSERT_TRUE(
      db.connection.execute_batch("CREATE TEMP TABLE log (x);"
                                  "CREATE TEMP TRIGGER count_writes AFTER INSERT ON "
                                  "main.settings BEGIN INSERT INTO log VALUES (1); END;"
                                  "CREATE TEMP TRIGGER count_updates AFTER UPDATE ON "
                                  "main.settings BEGIN INSERT INTO log VALUES (1); END;"));
  // The temp triggers log one row per insert and one per update, so this counts writes whether
  // each upsert inserts or updates.
  auto log_count = [&] {
    auto s = tavlin_store::Statement::prepare(db.connection, "SELECT count(*) FROM log");
    EXPECT_TRUE(*s->step());
    return *s->int_column(0);
  };

  // The same folder with a trailing separator is no change: nothing written.
  EXPECT_FALSE(change_record(
      current, [](Settings& s) { s.notes_folder = "/n//Notes/./"; }, db));
  EXPECT_EQ(log_count(), 0);

  auto off = change_record(
      current, [](Settings& s) { s.fetch_rates = false; }, db);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->fetch_rates);
  auto on = change_record(
      *off, [](Settings& s) { s.fetch_rates = true; }, db);
  ASSERT_TRUE(on);
  // The first save inserts and the second updates. The deletes of accessory and panel_origin fire
  // neither trigger.
  EXPECT_EQ(log_count(), 2 * 10);  // ten present keys per save (two optionals absent)
}

TEST(Paths, ComponentComparison) {
  EXPECT_TRUE(same_path("/n/Notes", "/n/Notes/"));
  EXPECT_TRUE(same_path("/n//Notes", "/n/./Notes"));
  EXPECT_FALSE(same_path("/n/Notes2", "/n/Notes"));
  EXPECT_FALSE(same_path("n/Notes", "/n/Notes"));
  // A leading "." of a relative path is kept as a component, so "./n" and "n" differ.
  EXPECT_FALSE(same_path("./n", "n"));
}

TEST(DefaultNotesFolder, EnvironmentRule) {
  using std::filesystem::path;
  using tavlin_testing::ScopedEnv;
  // Wraps a fixed home into the callable that default_notes_folder asks when HOME is unusable.
  auto account = [](std::optional<path> home) { return [home] { return home; }; };
  struct Case {
    const char* tavlin_data_dir;
    const char* home;
    std::optional<path> account_home;
    std::optional<path> want;
  };
  // In these cases a null pointer unsets the variable and "" sets it empty. For example, an empty
  // TAVLIN_DATA_DIR still wins and yields the relative "Notes".
  const Case cases[] = {
      {"/data", "/home/u", "/home/pw", "/data/Notes"},
      {"", "/home/u", "/home/pw", "Notes"},
      {nullptr, "/home/u", "/home/pw", "/home/u/Documents/Tavlin"},
      // Without a usable HOME the account's home, as for the data folder.
      {nullptr, nullptr, "/home/pw", "/home/pw/Documents/Tavlin"},
      {nullptr, "", "/home/pw", "/home/pw/Documents/Tavlin"},
      {nullptr, "/home/\xFF", "/home/pw", "/home/pw/Documents/Tavlin"},
      // No home known at all: none, never a shared folder such as /tmp.
      {nullptr, nullptr, std::nullopt, std::nullopt},
      {nullptr, "/home/\xFF", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tavlin_data_dir ? c.tavlin_data_dir : "-") + " " +
                 (c.home ? c.home : "-") + " " + c.account_home.value_or("-").string());
    ScopedEnv data("TAVLIN_DATA_DIR", c.tavlin_data_dir);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(default_notes_folder(account(c.account_home)), c.want);
  }
  // By default the account's home comes from the password database.
  ScopedEnv data("TAVLIN_DATA_DIR", nullptr);
  ScopedEnv home("HOME", nullptr);
  // Compares against what passwd_home gives on the machine running the test, which may be none.
  auto pw = passwd_home();
  EXPECT_EQ(default_notes_folder(), pw ? std::optional(*pw / "Documents/Tavlin") : std::nullopt);
}

// A new user on a desktop that keeps documents in ~/Dokumenter gets notes there; anyone
// with notes already, or a folder chosen, keeps them where they are.
TEST(NewUserNotesFolder, FollowsTheDesktopsDocumentsFolderOnlyForANewUser) {
  using std::filesystem::path;
  using tavlin_testing::ScopedEnv;
  // A temporary home with TAVLIN_DATA_DIR and XDG_CONFIG_HOME unset, so the documents setting
  // comes from home/.config/user-dirs.dirs, which user_dirs rewrites before each step.
  tavlin_testing::TempDir dir;
  const path home = dir / "home";
  std::filesystem::create_directories(home);
  ScopedEnv home_env("HOME", home.c_str());
  ScopedEnv data("TAVLIN_DATA_DIR", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  auto no_account = [] { return std::optional<path>(); };
  auto user_dirs = [&](const std::string& documents) {
    tavlin_testing::write_file(home / ".config/user-dirs.dirs",
                               "XDG_DOCUMENTS_DIR=\"" + documents + "\"\n");
  };
  const Settings fresh;

  // No user-dirs file exists yet, so there is no other documents folder to follow.
  EXPECT_EQ(new_user_notes_folder(fresh, no_account), std::nullopt);  // no setting: ~/Documents
  user_dirs("$HOME/Dokumenter");
  EXPECT_EQ(new_user_notes_folder(fresh, no_account), home / "Dokumenter/Tavlin");

  Settings chosen;
  chosen.notes_folder = home / "Notes";
  EXPECT_EQ(new_user_notes_folder(chosen, no_account), std::nullopt);
  {
    ScopedEnv data_dir("TAVLIN_DATA_DIR", (dir / "data").c_str());
    EXPECT_EQ(new_user_notes_folder(fresh, no_account), std::nullopt);
  }
  // The English name, or the setting turned off: the default holds.
  for (const char* same : {"$HOME/Documents", "$HOME/Documents/", "$HOME"}) {
    user_dirs(same);
    EXPECT_EQ(new_user_notes_folder(fresh, no_account), std::nullopt) << same;
  }
  // A name that could not be stored as it is.
  user_dirs("$HOME/Dok\xff");
  EXPECT_EQ(new_user_notes_folder(fresh, no_account), std::nullopt);

  // Notes from an earlier start never move, nor does anything else in their place.
  user_dirs("$HOME/Dokumenter");
  std::filesystem::create_directories(home / "Documents");
  // The link points at a missing target, yet it still blocks, because symlink_status sees the link
  // itself.
  std::filesystem::create_symlink(home / "elsewhere", home / "Documents/Tavlin");
  EXPECT_EQ(new_user_notes_folder(fresh, no_account), std::nullopt);
  std::filesystem::remove(home / "Documents/Tavlin");
  // A real folder from an earlier start blocks as well.
  std::filesystem::create_directories(home / "Documents/Tavlin");
  EXPECT_EQ(new_user_notes_folder(fresh, no_account), std::nullopt);
}

}  // namespace
}  // namespace tavlin_core::settings
