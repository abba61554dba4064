// The Settings page: twelve focusable rows, each acting at once on a click or Enter, and a
// footer with the version and the open latency. The workbench draws it in the panel's body
// while the page is open and ends a recording or an inline edit when it leaves the page.
//
// Rows, in tab order: hotkey (the recorder), theme, hide-on-blur, login (the autostart
// entry), notes-folder (inline editor and "Choose…"), rates, clipboard, clipboard-limit,
// ignored-apps (inline editor), updates, check-updates, apple-intelligence.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/editor/editor.h"
#include "base/expected.h"
#include "core/theme/theme.h"
#include "platform/login/login_item.h"
#include "store/database.h"
#include "ui/app.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/window.h"

namespace tavlin::settings_view {

using tavlin_platform::LoginItemStatus;

inline constexpr size_t kRowCount = 12;
enum Row : size_t {
  kHotkeyRow = 0,
  kThemeRow = 1,
  kLoginRow = 3,
  kNotesFolderRow = 4,
  kClipLimitRow = 7,
  kIgnoredAppsRow = 8,
  kUpdatesRow = 9,
};

enum class EditableField : uint8_t { NotesFolder = 0, IgnoredApps = 1 };

// The page asks the workbench to open the folder chooser.
struct ChooseNotesFolder {};

// What the page needs from the rest of the program. The program's come from
// desktop_settings_services(), and the hot key's from launch (the X11 layer has them, and the
// page links no X client); tests put their own in.
struct SettingsServices {
  // Registers a hot-key text in place of the current one; the error text on failure.
  std::function<tavlin_base::Status<std::string>(ui::App&, const std::string&)> register_hotkey;
  std::function<void(ui::App&)> unregister_hotkey;
  // Opens the desktop's own dialog for its global shortcut; false where there is none.
  std::function<bool(ui::App&)> configure_hotkey;
  // Cuts the clip history, its table and its list, to the newest `limit` clips.
  std::function<void(ui::App&, uint64_t limit)> prune_clips;
  // The Updates row's action, whatever the update state.
  std::function<void(ui::Window&, ui::App&)> on_update_button;
  // The installed program's path; none when this Tavlin runs from a build.
  std::function<std::optional<std::filesystem::path>()> installed_program;
  // The model helper next to the program, when it is there.
  std::function<std::optional<std::filesystem::path>()> helper_path;
  // The host of the default update feed, for the two update texts; asked when the page is
  // drawn, since reading it from the feed's address opens libcurl.
  std::function<std::string()> update_feed_host;
};

SettingsServices desktop_settings_services();

struct SettingsView {
  // One per row, tab indices 1 to 12, all tab stops.
  std::array<ui::FocusHandle, kRowCount> row_focus = make_row_focus();
  std::optional<size_t> focused_row;  // the row that held focus at the last drawing
  ui::ScrollHandle scroll;
  std::optional<std::string> latency_text;    // the footer's open latency, after a show
  std::optional<ui::Subscription> recording;  // the keystroke interceptor while recording
  std::optional<std::string> hotkey_message;  // the last registration error
  bool command_copied = false;  // the toggle command was just copied, for the desktop's settings
  ui::Task<void> command_copied_clear;
  LoginItemStatus login_status = LoginItemStatus::NoBundle;
  std::optional<std::string> login_message;  // the last failed change of the login item
  std::optional<EditableField> editing_field;
  std::optional<ui::Entity<editor::Editor>> field_editor;
  std::optional<ui::Subscription> field_subscription;
  EditableField field_message_row = EditableField::NotesFolder;
  std::optional<std::string> field_message;  // why the last entry was refused
  std::optional<ui::Instant> last_field_stop;
  ui::Window* field_window = nullptr;  // where the open field's row takes focus back
  SettingsServices services = desktop_settings_services();

  const ui::FocusHandle& first_row() const { return row_focus[kHotkeyRow]; }
  // Ends a running recording (the old key comes back) and closes an inline editor without
  // storing it; the workbench calls it when it leaves the page.
  void end_editing(ui::Context<SettingsView>& cx);
  // Reads the login item's state again (the workbench, whenever it focuses the page).
  void refresh_login_status(ui::Context<SettingsView>& cx);
  ui::Element render(ui::Window& window, ui::Context<SettingsView>& cx);

  static std::array<ui::FocusHandle, kRowCount> make_row_focus();
};

using Cx = ui::Context<SettingsView>;

ui::Element render_settings(SettingsView& page, ui::Window& window, Cx& cx);

// The row actions. Those that change a setting go through change_settings, so nothing is
// written when the value stays.
void toggle_hotkey_recording(SettingsView& page, ui::Window& window, Cx& cx);
void cycle_theme(SettingsView& page, ui::Window& window, Cx& cx);
void toggle_hide_on_blur(SettingsView& page, ui::Window& window, Cx& cx);
void toggle_open_at_login(SettingsView& page, ui::Window& window, Cx& cx);
void edit_notes_folder(SettingsView& page, ui::Window& window, Cx& cx);
void toggle_fetch_rates(SettingsView& page, ui::Window& window, Cx& cx);
void toggle_clipboard_history(SettingsView& page, ui::Window& window, Cx& cx);
void cycle_clipboard_limit(SettingsView& page, ui::Window& window, Cx& cx);
void edit_ignored_apps(SettingsView& page, ui::Window& window, Cx& cx);
void toggle_check_updates(SettingsView& page, ui::Window& window, Cx& cx);
void toggle_apple_intelligence(SettingsView& page, ui::Window& window, Cx& cx);

// 500 → 1000 → 5000 → 100, and any other count → 500.
uint64_t next_clipboard_limit(uint64_t limit);
tavlin_core::theme::ThemeKind next_theme(tavlin_core::theme::ThemeKind kind);
std::string_view theme_display_name(tavlin_core::theme::ThemeKind kind);

// ---- The hot-key recorder

// Ends a recording, or applies the Reset button's text: registers `text` and stores it, or
// on failure keeps the message and registers the old key again. Without a text the old key
// is registered again.
void apply_recorded_hotkey(SettingsView& page, const std::optional<std::string>& text, Cx& cx);

// A registration error of the hot-key text `text` as the row words it: a sentence naming
// the key as the page shows keys ("Can't use Alt+Space: another program already uses this
// key"). Standard error keeps the registration's own words.
std::string hotkey_error_text(const std::string& text, const std::string& error);

// ---- Inline editing of the notes folder and the ignored apps

void start_field_edit(SettingsView& page, EditableField field, ui::Window& window, Cx& cx);
void stop_field_edit(SettingsView& page, EditableField field, Cx& cx);
void on_field_editor_event(SettingsView& page, EditableField field,
                           const editor::EditorEvent& event, Cx& cx);

// A path for display: "~" for $HOME at its start, bytes that are not UTF-8 as U+FFFD.
std::string home_relative_path(const std::filesystem::path& path);

// The folder an entry names: trimmed, "~" expanded against $HOME. The message to show when
// it is refused (relative, empty, or not UTF-8).
tavlin_base::Expected<std::filesystem::path, std::string> notes_folder_entry(
    std::string_view entry);

// The ignored-apps entry split at commas, spaces and line feeds.
std::vector<std::string> ignored_apps_entry(std::string_view entry);

// ---- Pieces of the page

// The notice at the top of the page while the session's changes are not kept in the
// database file: its headline and what happened (for a read-only file, what the user can do).
std::pair<std::string, std::string> database_notice(const tavlin_store::NotKept& not_kept);

ui::Div value_pill(std::string text, const tavlin_core::theme::Theme& theme);
ui::Div toggle_switch(bool on, const tavlin_core::theme::Theme& theme);

}  // namespace tavlin::settings_view
