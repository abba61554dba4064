// The Hotkey row, the hint line and the status menu's label in a Wayland session: they name
// the key the desktop gives, or, where it gives none, the command its keyboard settings
// should run, and never a key that reaches Tavlin only over X11 windows.
#include <gtest/gtest.h>

#include "app/hotkeys/hotkey_state.h"
#include "app/settings_view/settings_view.h"
#include "app/settings_view/tests/settings_fixture.h"

namespace tavlin::settings_view {
namespace {

using hotkeys::HotkeyReach;
using hotkeys::HotkeyState;
using hotkeys::NoShortcut;
using tavlin::testing::SettingsFixture;

// A setting that is not the default: no state of the desktop's shortcut offers "Reset".
void seed_hotkey(tavlin_store::Connection& db) {
  ASSERT_TRUE(
      db.execute_batch("INSERT INTO settings (key, value) VALUES ('hotkey', 'ctrl+alt+KeyJ');"));
}

HotkeyState command(NoShortcut why) {
  return {.reach = HotkeyReach::Command, .why = why, .toggle_command = "Tavlin --toggle"};
}

TEST(HotkeyRow, NamesWhatTheDesktopGives) {
  const struct Case {
    const char* name;
    HotkeyState state;
    const char* row;  // the row's texts, blanks left out
    bool warning;
    const char* hint;
    const char* menu;  // the status menu's key
  } cases[] = {
      {"asking",
       {.reach = HotkeyReach::Asking},
       "HotkeyAskingthedesktopforaglobalshortcut\u2026\u2026",
       false,
       "Esc to go back",
       ""},
      {"the desktop's key",
       {.reach = HotkeyReach::Portal, .trigger = "Meta+Ctrl+K", .configurable = true},
       "HotkeyShowsandhidesthepanelfromanyapp.Enterchangesitinthedesktop'ssettingsMeta+Ctrl+K",
       false,
       "Esc or Meta+Ctrl+K to go back",
       "Meta+Ctrl+K"},
      {"the desktop's key, no dialog",
       {.reach = HotkeyReach::Portal, .trigger = "Ctrl+Alt+J"},
       "HotkeyShowsandhidesthepanelfromanyapp,withthekeythedesktopsetCtrl+Alt+J",
       false,
       "Esc or Ctrl+Alt+J to go back",
       "Ctrl+Alt+J"},
      {"the desktop's dialog did not open",
       {.reach = HotkeyReach::Portal, .trigger = "Ctrl+Alt+J", .dialog_failed = true},
       "HotkeyThedesktop'sshortcutsettingsdidnotopen.EnterrecordsanewkeyinsteadCtrl+Alt+J",
       true,
       "Esc or Ctrl+Alt+J to go back",
       "Ctrl+Alt+J"},
      {"a shortcut without a key",
       {.reach = HotkeyReach::Portal, .configurable = true},
       "HotkeyThedesktopgavethisshortcutnokey.Entertochooseone",
       true,
       "Esc to go back",
       ""},
      {"no portal", command(NoShortcut::Offered),
       "HotkeyToopenthepanelfromanywhere,addashortcutthatrunsthiscommandinthedesktop'"
       "skeyboardsettings.EntercopiesitTavlin--toggleCopy",
       false, "Esc to go back", ""},
      {"a portal that has not answered", command(NoShortcut::Unanswered),
       "HotkeyToopenthepanelfromanywhere,addashortcutthatrunsthiscommandinthedesktop'"
       "skeyboardsettings.EntercopiesitTavlin--toggleCopy",
       false, "Esc to go back", ""},
      {"refused", command(NoShortcut::Refused),
       "HotkeyThedesktopdidnotsetupaglobalshortcut.Addonethatrunsthiscommandinitskeyboard"
       "settings;EntercopiesitTavlin--toggleCopy",
       true, "Esc to go back", ""},
      {"closed", command(NoShortcut::Closed),
       "HotkeyThedesktopendedTavlin'sglobalshortcut.Addonethatrunsthiscommandinitskeyboard"
       "settings;EntercopiesitTavlin--toggleCopy",
       true, "Esc to go back", ""},
      {"gone", command(NoShortcut::Gone),
       "HotkeyThedesktop'sshortcutservicestopped.Addashortcutthatrunsthiscommandinits"
       "keyboardsettings;EntercopiesitTavlin--toggleCopy",
       true, "Esc to go back", ""},
  };
  SettingsFixture f(seed_hotkey);
  f.open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hotkeys::set_hotkey_state(f.app(), c.state);
    f.t.run_until_parked();
    EXPECT_EQ(f.flat("hotkey"), c.row);
    EXPECT_EQ(f.subtitle_color("hotkey"), c.warning ? f.theme().danger : f.theme().muted);
    EXPECT_EQ(f.strings("hint"), std::vector<std::string>{c.hint});
    EXPECT_EQ(hotkeys::registered_hotkey_label(f.app(), f.settings().hotkey), c.menu);
    EXPECT_FALSE(f.w().element_bounds("reset-hotkey"));
  }
}

TEST(HotkeyRow, WithoutTheDesktopsShortcutEnterCopiesTheCommand) {
  SettingsFixture f;
  hotkeys::set_hotkey_state(f.app(), command(NoShortcut::Offered));
  f.open();
  f.press(kHotkeyRow);
  EXPECT_EQ(f.app().read_from_clipboard(), "Tavlin --toggle");
  EXPECT_FALSE(f.view().recording);
  EXPECT_EQ(f.unregistered, 0);
  EXPECT_EQ(f.flat("hotkey"),
            SettingsFixture::squeeze("HotkeyCopied. Paste it as the command of a new shortcut in "
                                     "the desktop's keyboard settingsTavlin --toggleCopied"));
  f.t.advance_clock(std::chrono::seconds(3));
  EXPECT_EQ(f.subtitle_color("hotkey"), f.theme().muted);
  EXPECT_NE(f.flat("hotkey").find("Entercopiesit"), std::string::npos) << f.flat("hotkey");
}

// The desktop keeps the key: Enter opens its own dialog where it has one, and records a new
// preferred key for it where it has not (the registration then binds it anew).
TEST(HotkeyRow, WithTheDesktopsShortcutEnterOpensItsDialogOrRecords) {
  SettingsFixture f;
  std::vector<bool> dialogs;
  bool dialog = true;
  f.page().update(f.app(), [&](SettingsView& p, Cx&) {
    p.services.configure_hotkey = [&](ui::App&) {
      dialogs.push_back(dialog);
      return dialog;
    };
  });
  hotkeys::set_hotkey_state(
      f.app(), {.reach = HotkeyReach::Portal, .trigger = "Ctrl+Alt+J", .configurable = true});
  f.open();
  f.press(kHotkeyRow);
  EXPECT_EQ(dialogs, std::vector<bool>{true});
  EXPECT_FALSE(f.view().recording);
  EXPECT_EQ(f.unregistered, 0);

  dialog = false;  // the desktop could not open it after all
  f.press(kHotkeyRow);
  EXPECT_TRUE(f.view().recording);
  f.t.simulate_keystrokes(f.w(), "ctrl-alt-k");
  EXPECT_EQ(f.unregistered, 1);
  EXPECT_EQ(f.registered, std::vector<std::string>{"ctrl+alt+KeyK"});
  EXPECT_EQ(f.settings().hotkey, "ctrl+alt+KeyK");

  // Without a dialog the recorder runs at once; while the desktop is asked, Enter waits.
  hotkeys::set_hotkey_state(f.app(), {.reach = HotkeyReach::Portal, .trigger = "Ctrl+Alt+K"});
  f.press(kHotkeyRow);
  EXPECT_TRUE(f.view().recording);
  f.t.simulate_keystrokes(f.w(), "escape");
  hotkeys::set_hotkey_state(f.app(), {.reach = HotkeyReach::Asking});
  f.press(kHotkeyRow);
  EXPECT_FALSE(f.view().recording);
  EXPECT_EQ(dialogs, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tavlin::settings_view
