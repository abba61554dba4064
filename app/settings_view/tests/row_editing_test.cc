#include <gtest/gtest.h>

#include "app/hotkeys/hotkey_state.h"
#include "app/settings_view/settings_view.h"
#include "app/settings_view/tests/settings_fixture.h"
#include "testing/temp_dir.h"

namespace tavlin::settings_view {
namespace {

namespace fs = std::filesystem;
using tavlin::testing::SettingsFixture;

void seed(tavlin_store::Connection& db, const std::string& key, const std::string& value) {
  std::string sql = "INSERT INTO settings (key, value) VALUES ('" + key + "', '" + value + "');";
  ASSERT_TRUE(db.execute_batch(sql.c_str()));
}

// A temporary home folder, the default notes folder in it.
struct Home {
  tavlin_testing::TempDir dir;
  tavlin_testing::ScopedEnv home{"HOME", dir.path().c_str()};
  tavlin_testing::ScopedEnv data{"TAVLIN_DATA_DIR", nullptr};
};

const std::string& field_text(SettingsFixture& f) {
  return f.view().field_editor->read(f.app()).text();
}

TEST(RowEditing, NotesFolderEntryIsCheckedCreatedAndStored) {
  Home h;
  SettingsFixture f;
  f.open();
  f.press(kNotesFolderRow);
  ASSERT_EQ(f.view().editing_field, EditableField::NotesFolder);
  EXPECT_EQ(field_text(f), "~/Documents/Tavlin");
  EXPECT_EQ(f.view().field_editor->read(f.app()).selection().end, field_text(f).size());
  EXPECT_EQ(f.flat("notes-folder"),
            SettingsFixture::squeeze(
                "Notes folderEnter to use it, Esc to keep the old one~/Documents/Tavlin"));
  EXPECT_EQ(f.view().focused_row, kNotesFolderRow);  // focus in the field counts for its row

  // Relative entries are refused; the field stays open with the entry.
  for (const char* entry : {"Notes", "./Notes", "   "}) {
    SCOPED_TRACE(entry);
    f.t.simulate_keystrokes(f.w(), "cmd-a");
    f.t.simulate_input(f.w(), entry);
    f.t.simulate_keystrokes(f.w(), "enter");
    EXPECT_EQ(f.view().field_message, "Type a full path, such as ~/Documents/Notes");
    EXPECT_EQ(f.color_of("notes-folder", "Type"), f.theme().danger);
    ASSERT_EQ(f.view().editing_field, EditableField::NotesFolder);
  }
  EXPECT_EQ(f.settings().notes_folder, std::nullopt);

  // Escape closes without storing and clears the message; the row has focus again.
  f.t.simulate_keystrokes(f.w(), "escape");
  EXPECT_EQ(f.view().editing_field, std::nullopt);
  EXPECT_EQ(f.view().field_message, std::nullopt);
  EXPECT_TRUE(f.view().row_focus[kNotesFolderRow].is_focused(f.w()));
  EXPECT_EQ(f.strings("notes-folder")[1], "~/Documents/Tavlin");

  // Enter on the row right after a close does not reopen it; half a second later it does.
  f.t.simulate_keystrokes(f.w(), "enter");
  EXPECT_EQ(f.view().editing_field, std::nullopt);
  f.t.advance_clock(std::chrono::milliseconds(500));
  f.t.simulate_keystrokes(f.w(), "enter");
  ASSERT_EQ(f.view().editing_field, EditableField::NotesFolder);

  // The unchanged default stores nothing.
  f.t.simulate_keystrokes(f.w(), "enter");
  EXPECT_EQ(f.view().editing_field, std::nullopt);
  EXPECT_EQ(f.settings().notes_folder, std::nullopt);
  EXPECT_EQ(f.stored("notes_folder"), std::nullopt);

  // ~/Notes is made and stored.
  f.t.advance_clock(std::chrono::seconds(1));
  f.t.simulate_keystrokes(f.w(), "enter");
  f.t.simulate_input(f.w(), "  ~/Notes ");
  f.t.simulate_keystrokes(f.w(), "enter");
  EXPECT_TRUE(fs::is_directory(h.dir / "Notes"));
  EXPECT_EQ(f.settings().notes_folder, h.dir / "Notes");
  EXPECT_EQ(f.stored("notes_folder"), (h.dir / "Notes").string());
  EXPECT_EQ(f.strings("notes-folder")[1], "~/Notes");

  // A file in the way: the system's reason.
  tavlin_testing::write_file(h.dir / "file", "x");
  f.t.advance_clock(std::chrono::seconds(1));
  f.t.simulate_keystrokes(f.w(), "enter");
  f.t.simulate_input(f.w(), "~/file/Notes");
  f.t.simulate_keystrokes(f.w(), "enter");
  EXPECT_EQ(f.view().field_message, "Can't use that folder: Not a directory");
  ASSERT_EQ(f.view().editing_field, EditableField::NotesFolder);

  // Leaving the page closes the field without storing; the message stays until the next
  // close by Escape or Enter.
  f.t.simulate_keystrokes(f.w(), "cmd-,");
  EXPECT_EQ(f.view().editing_field, std::nullopt);
  EXPECT_EQ(f.settings().notes_folder, h.dir / "Notes");
  f.t.simulate_keystrokes(f.w(), "cmd-,");
  EXPECT_EQ(f.flat("notes-folder"),
            "Notesfolder" + SettingsFixture::squeeze("Can't use that folder: Not a directory") +
                "Choose\u2026");

  // The default folder given again is stored as unset.
  f.press(kNotesFolderRow);
  f.t.simulate_input(f.w(), "~/Documents/Tavlin/");
  f.t.simulate_keystrokes(f.w(), "enter");
  EXPECT_EQ(f.settings().notes_folder, std::nullopt);
  EXPECT_EQ(f.stored("notes_folder"), std::nullopt);
}

TEST(RowEditing, NotesFolderEntries) {
  tavlin_testing::ScopedEnv home("HOME", "/home/a");
  using E = tavlin_base::Expected<fs::path, std::string>;
  const auto relative =
      tavlin_base::Unexpected<std::string>("Type a full path, such as ~/Documents/Notes");
  const std::pair<const char*, E> cases[] = {
      {"~/Documents/Notes", fs::path("/home/a/Documents/Notes")},
      {"~Documents/Notes", fs::path("/home/a/Documents/Notes")},
      {"~//Notes", fs::path("/home/a/Notes")},
      {"~", fs::path("/home/a/")},
      {" /srv/notes\t", fs::path("/srv/notes")},
      {"Notes", relative},
      {"./Notes", relative},
      {"", relative},
      {"/srv/\xff",
       tavlin_base::Unexpected<std::string>("Can't use that folder: its name is not UTF-8 text")},
  };
  for (const auto& [entry, want] : cases) {
    auto got = notes_folder_entry(entry);
    ASSERT_EQ(bool(got), bool(want)) << entry;
    if (got)
      EXPECT_EQ(got.value(), want.value()) << entry;
    else
      EXPECT_EQ(got.error(), want.error()) << entry;
  }
  {
    tavlin_testing::ScopedEnv bad("HOME", "/home/\xff");
    EXPECT_EQ(notes_folder_entry("~/Notes").error(), relative.error());
    EXPECT_EQ(home_relative_path("/home/\xff/x"), "/home/\xef\xbf\xbd/x");
  }
  const std::pair<const char*, const char*> shown[] = {
      {"/home/a/Documents/Tavlin", "~/Documents/Tavlin"},
      {"/home/a", "~"},
      {"/home/ab/Notes", "/home/ab/Notes"},
      {"/srv/notes", "/srv/notes"},
  };
  for (auto [path, text] : shown) EXPECT_EQ(home_relative_path(path), text) << path;
}

// A folder whose name is not UTF-8 is shown with U+FFFD: Enter on the unchanged entry keeps
// the folder, never names a converted copy of it.
TEST(RowEditing, AFolderNameThatIsNotUtf8IsNeverStoredConverted) {
  Home h;
  fs::path odd = h.dir / "caf\xe9";
  fs::create_directories(odd);
  SettingsFixture f;
  tavlin_core::settings::change_settings(f.app(), [&](auto& s) { s.notes_folder = odd; });
  f.open();
  f.press(kNotesFolderRow);
  ASSERT_TRUE(f.view().field_editor) << f.flat("notes-folder") << f.w().display_list().dump();
  EXPECT_EQ(field_text(f), "~/caf\xef\xbf\xbd");
  f.t.simulate_keystrokes(f.w(), "enter");
  EXPECT_EQ(f.view().editing_field, std::nullopt);
  EXPECT_EQ(f.settings().notes_folder, odd);
  EXPECT_FALSE(fs::exists(h.dir / "caf\xef\xbf\xbd"));
}

TEST(RowEditing, IgnoredAppsSplitAtCommasSpacesAndLineFeeds) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"com.a.app, com.b.app", {"com.a.app", "com.b.app"}},
      {"com.a.app,,com.b.app", {"com.a.app", "com.b.app"}},
      {"com.a.app  com.b.app\n", {"com.a.app", "com.b.app"}},
      {"a\tb, a", {"a\tb", "a"}},
      {"", {}},
  };
  for (const auto& [entry, want] : cases) EXPECT_EQ(ignored_apps_entry(entry), want) << entry;

  SettingsFixture f([](auto& db) { seed(db, "clipboard_ignored", "com.x\ncom.y"); });
  f.open();
  f.focus(kIgnoredAppsRow);
  EXPECT_EQ(f.strings("ignored-apps")[1], "com.x, com.y");
  f.press(kIgnoredAppsRow);
  ASSERT_EQ(f.view().editing_field, EditableField::IgnoredApps);
  EXPECT_EQ(field_text(f), "com.x, com.y");
  // While one field is open the other row's action does nothing.
  f.with_workbench([&](workbench::Workbench& wb, auto&) {
    wb.settings_view.update(f.app(),
                            [&](SettingsView& p, Cx& cx) { edit_notes_folder(p, f.w(), cx); });
  });
  EXPECT_EQ(f.view().editing_field, EditableField::IgnoredApps);
  f.t.simulate_input(f.w(), "com.a.app,, com.b.app");
  f.t.simulate_keystrokes(f.w(), "enter");
  EXPECT_EQ(f.settings().clipboard_ignored, (std::vector<std::string>{"com.a.app", "com.b.app"}));
  EXPECT_EQ(f.strings("ignored-apps")[1], "com.a.app, com.b.app");
  EXPECT_TRUE(f.view().row_focus[kIgnoredAppsRow].is_focused(f.w()));
  f.t.advance_clock(std::chrono::seconds(1));
  f.t.simulate_keystrokes(f.w(), "enter");
  f.t.simulate_keystrokes(f.w(), "backspace enter");
  EXPECT_TRUE(f.settings().clipboard_ignored.empty());
  EXPECT_EQ(f.strings("ignored-apps")[1], "None");
}

TEST(HotkeyRecorder, RecordsCancelsAndKeepsTheOldKeyWhenTaken) {
  SettingsFixture f;
  f.open();
  EXPECT_EQ(f.flat("hotkey"),
            SettingsFixture::squeeze("HotkeyShows and hides the panel from any appAlt+Space"));
  f.press(kHotkeyRow);
  EXPECT_TRUE(f.view().recording);
  EXPECT_EQ(f.unregistered, 1);
  EXPECT_EQ(f.flat("hotkey"), SettingsFixture::squeeze(
                                  "HotkeyType the new shortcut, or Esc to keep the old one\u2026"));

  // Swallowed: the panel neither moves the focus nor hides, nothing is typed.
  f.t.simulate_keystrokes(f.w(), "k shift-k tab enter shift-escape");
  EXPECT_TRUE(f.view().recording);
  EXPECT_TRUE(f.view().row_focus[kHotkeyRow].is_focused(f.w()));
  EXPECT_TRUE(f.w().is_visible());
  EXPECT_TRUE(f.registered.empty());

  f.t.simulate_keystrokes(f.w(), "ctrl-alt-k");
  EXPECT_FALSE(f.view().recording);
  EXPECT_EQ(f.registered, std::vector<std::string>{"ctrl+alt+KeyK"});
  EXPECT_EQ(f.settings().hotkey, "ctrl+alt+KeyK");
  EXPECT_EQ(f.stored("hotkey"), "ctrl+alt+KeyK");
  EXPECT_EQ(f.flat("hotkey"), SettingsFixture::squeeze(
                                  "HotkeyShows and hides the panel from any appCtrl+Alt+KReset"));

  // Escape gives up: the old key comes back.
  f.registered.clear();
  f.press(kHotkeyRow);
  f.t.simulate_keystrokes(f.w(), "escape");
  EXPECT_FALSE(f.view().recording);
  EXPECT_EQ(f.registered, std::vector<std::string>{"ctrl+alt+KeyK"});
  EXPECT_TRUE(f.w().is_visible());

  // A key another program holds: its error as a warning, the old key registered again.
  f.registered.clear();
  f.taken.insert("super-KeyT");
  f.taken.insert("cmd+KeyT");
  f.press(kHotkeyRow);
  f.t.simulate_keystrokes(f.w(), "super-t");
  EXPECT_EQ(f.registered, (std::vector<std::string>{"cmd+KeyT", "ctrl+alt+KeyK"}));
  EXPECT_EQ(f.settings().hotkey, "ctrl+alt+KeyK");
  EXPECT_EQ(f.view().hotkey_message,
            "Can't use Super+T: another program already uses this key");
  EXPECT_EQ(f.color_of("hotkey", "Can't use"), f.theme().danger);
  // The message stays until the next recording starts.
  f.press(kHotkeyRow);
  EXPECT_EQ(f.view().hotkey_message, std::nullopt);

  // Leaving the page ends the recording with the old key. (ctrl+comma would be recorded.)
  f.registered.clear();
  ASSERT_TRUE(f.t.click_on(f.w(), "accessory-0"));
  EXPECT_FALSE(f.wb().settings_open);
  EXPECT_FALSE(f.view().recording);
  EXPECT_EQ(f.registered, std::vector<std::string>{"ctrl+alt+KeyK"});
  f.t.simulate_keystrokes(f.w(), "cmd-,");
  EXPECT_EQ(f.flat("hotkey"), SettingsFixture::squeeze(
                                  "HotkeyShows and hides the panel from any appCtrl+Alt+KReset"));

  // Reset brings back alt+Space, without starting a recording.
  f.registered.clear();
  ASSERT_TRUE(f.t.click_on(f.w(), "reset-hotkey"));
  EXPECT_FALSE(f.view().recording);
  EXPECT_EQ(f.registered, std::vector<std::string>{"alt+Space"});
  EXPECT_EQ(f.settings().hotkey, "alt+Space");
  EXPECT_EQ(f.flat("hotkey"),
            SettingsFixture::squeeze("HotkeyShows and hides the panel from any appAlt+Space"));
}

TEST(HotkeyRecorder, EvenTheOldKeyFailing) {
  SettingsFixture f([](auto& db) { seed(db, "hotkey", "ctrl+alt+KeyJ"); });
  f.open();
  f.taken = {"ctrl+alt+KeyJ", "ctrl+alt+KeyL"};
  f.press(kHotkeyRow);
  f.t.simulate_keystrokes(f.w(), "ctrl-alt-l");
  EXPECT_EQ(f.view().hotkey_message,
            "Can't use Ctrl+Alt+J: another program already uses this key");
  EXPECT_EQ(f.settings().hotkey, "ctrl+alt+KeyJ");
  // No key works now: the hint line names none.
  EXPECT_FALSE(hotkeys::hotkey_registered(f.app()));
  EXPECT_EQ(f.strings("hint"), std::vector<std::string>{"Esc to go back"});
}

// As after a launch whose key another program holds: the row says so, and a recorded key
// that registers puts it right.
TEST(HotkeyRecorder, ARefusedKeyIsSaidToBeTakenUntilAnotherRegisters) {
  SettingsFixture f;
  hotkeys::set_hotkey_registered(f.app(), false);
  f.open();
  EXPECT_EQ(f.flat("hotkey"),
            SettingsFixture::squeeze("HotkeyAnother program has taken this key. Enter records "
                                     "anotherAlt+Space"));
  EXPECT_EQ(f.subtitle_color("hotkey"), f.theme().danger);
  EXPECT_EQ(f.strings("hint"), std::vector<std::string>{"Esc to go back"});
  f.press(kHotkeyRow);
  f.t.simulate_keystrokes(f.w(), "ctrl-alt-k");
  EXPECT_TRUE(hotkeys::hotkey_registered(f.app()));
  EXPECT_EQ(f.flat("hotkey"), SettingsFixture::squeeze(
                                  "HotkeyShows and hides the panel from any appCtrl+Alt+KReset"));
  EXPECT_EQ(f.subtitle_color("hotkey"), f.theme().muted);
  EXPECT_EQ(f.strings("hint"), std::vector<std::string>{"Esc or Ctrl+Alt+K to go back"});
}

TEST(HotkeyRecorder, RegistrationErrorsReadAsSentencesNamingTheKeyAsShown) {
  struct Case {
    const char* text;
    const char* error;
    const char* shown;
  } cases[] = {
      {"alt+Space", "can't register alt+Space: another program already uses this key",
       "Can't use Alt+Space: another program already uses this key"},
      {"shift+cmd+KeyK", "can't register shift+cmd+KeyK: no hot-key service",
       "Can't use Shift+Super+K: no hot-key service"},
      // Another text's words, such as the parser's: only the first letter changes.
      {"alt+Nope", "unknown key Nope", "Unknown key Nope"},
      {"alt+Space", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hotkey_error_text(c.text, c.error), c.shown) << c.error;
}

TEST(NotesFolderChooser, KeepsThePanelOpenAndStoresTheChoice) {
  Home h;
  fs::create_directories(h.dir / "Elsewhere");
  fs::create_directories(h.dir / "Documents" / "Tavlin");
  SettingsFixture f;
  f.open();
  ASSERT_TRUE(f.t.click_on(f.w(), "choose-folder"));
  EXPECT_EQ(f.view().editing_field, std::nullopt);  // only the chooser, never the editor
  EXPECT_EQ(f.panel_calls, (std::vector<std::string>{"normal", "chooser"}));
  ASSERT_TRUE(f.chooser_request);
  EXPECT_EQ(f.chooser_request->title, "Choose the notes folder");
  EXPECT_EQ(f.chooser_request->accept, "Use Folder");
  // It opens in the folder in use.
  EXPECT_EQ(f.chooser_request->start, h.dir / "Documents" / "Tavlin");
  EXPECT_TRUE(f.app().global<workbench::KeepOpen>().value);
  // Focus leaving the panel for the chooser does not hide it.
  f.t.simulate_activation(f.w(), false);
  EXPECT_TRUE(f.drain_commands().empty());

  // Back from the chooser, the panel floats, shows and takes the keyboard again.
  const std::vector<PanelCommand> back = {PanelCommand::show(f.t.now()), PanelCommand::refocus()};
  (*f.chooser_answer)(h.dir / "Elsewhere");
  f.t.run_until_parked();
  EXPECT_EQ(f.panel_calls, (std::vector<std::string>{"normal", "chooser", "float"}));
  EXPECT_EQ(f.drain_commands(), back);
  EXPECT_FALSE(f.app().global<workbench::KeepOpen>().value);
  ASSERT_TRUE(f.settings().notes_folder);
  EXPECT_TRUE(tavlin_core::settings::same_path(*f.settings().notes_folder, h.dir / "Elsewhere"));
  EXPECT_EQ(f.strings("notes-folder")[1], "~/Elsewhere");

  // Cancelled, or closed without an answer: the panel comes back, the folder stays.
  for (bool dropped : {false, true}) {
    f.panel_calls.clear();
    ASSERT_TRUE(f.t.click_on(f.w(), "choose-folder"));
    EXPECT_EQ(f.chooser_request->start, h.dir / "Elsewhere");
    if (dropped)
      f.chooser_answer.reset();
    else
      (*f.chooser_answer)(std::nullopt);
    f.t.run_until_parked();
    EXPECT_EQ(f.panel_calls, (std::vector<std::string>{"normal", "chooser", "float"}));
    EXPECT_EQ(f.drain_commands(), back);
    EXPECT_FALSE(f.app().global<workbench::KeepOpen>().value);
    EXPECT_TRUE(tavlin_core::settings::same_path(*f.settings().notes_folder, h.dir / "Elsewhere"));
  }

  // The default folder, with or without its trailing separator, is stored as unset.
  ASSERT_TRUE(f.t.click_on(f.w(), "choose-folder"));
  (*f.chooser_answer)((h.dir / "Documents" / "Tavlin/").string());
  f.t.run_until_parked();
  EXPECT_EQ(f.settings().notes_folder, std::nullopt);
  EXPECT_EQ(f.stored("notes_folder"), std::nullopt);
}

}  // namespace
}  // namespace tavlin::settings_view
