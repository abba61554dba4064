/*
 * Builds the settings page. render_settings lays out a scrolling column of rows 0 to 11; each row
 * is a focusable setting_row whose click runs an Action on the page. Most actions flip or cycle
 * one field through change_settings, while the hot-key, notes-folder and ignored-apps rows go
 * through the recorder and inline editors. Platform work goes through the SettingsServices slots,
 * which are checked before every call and which desktop_settings_services fills. Each render also
 * finds the focused row and scrolls to it once whenever focus lands on a different row.
 */
#include "app/settings_view/settings_view.h"

#include <unistd.h>

#include "app/ai/ai.h"
#include "app/clipboard/clipboard_history.h"
#include "app/hotkeys/hotkey_label.h"
#include "app/hotkeys/hotkey_state.h"
#include "app/updates/updates.h"
#include "core/settings/global.h"
#include "platform/update/update.h"

namespace tavlin::settings_view {

using tavlin_core::settings::change_settings;
using tavlin_core::settings::global_settings;
using tavlin_core::settings::Settings;
using tavlin_core::theme::Theme;
using tavlin_core::theme::ThemeKind;

namespace {

// Shown in the footer.
constexpr const char* kVersion = TAVLIN_VERSION;

using Action = void (*)(SettingsView&, ui::Window&, Cx&);

// The installed program, when this Tavlin runs from an install folder.
std::optional<std::filesystem::path> running_installed_program() {
  const auto& folder = tavlin_platform::update::running_app_bundle();
  if (!folder) return std::nullopt;
  // The program lies under bin inside the install folder.
  return *folder / "bin" / "Tavlin";
}

struct Subtitle {
  std::string text;
  // A warning subtitle is drawn in the theme's danger color instead of muted.
  bool warning = false;
};

// `below`, when given, goes under the subtitle, at the left part's width.
ui::Div setting_row(std::string id, const ui::FocusHandle& focus, std::string title,
                    std::optional<Subtitle> subtitle, ui::Element value, Action action,
                    ui::Window& window, const Theme& theme, Cx& cx, ui::Element below = {}) {
  // The border width is always 2 and only its color changes with focus, so a focused row does not
  // shift its neighbours.
  bool focused = window.focused() == focus.id();
  // min_w(0) and flex_shrink let long titles and subtitles shrink the left part instead of pushing
  // the value out.
  auto left = ui::div().flex_col().flex_grow(1).flex_shrink(1).min_w(0).gap(2).child(
      ui::div().text_size(13).child(std::move(title)));
  if (subtitle)
    left.child(ui::div()
                   .text_size(12)
                   .text_color(subtitle->warning ? theme.danger : theme.muted)
                   .child(std::move(subtitle->text)));
  if (below) left.child(ui::div().pt(4).flex_row().child(std::move(below)));
  return ui::div()
      .id(std::move(id))
      .track_focus(focus)
      .flex_row()
      .items_center()
      .justify_between()
      .py(10)
      .px(12)
      .gap(16)
      .rounded(8)
      .border(2)
      .border_color(focused ? theme.second_accent : ui::Hsla{0, 0, 0, 0})
      .hover({.background = theme.surface})
      .on_click(cx.handler([action](SettingsView& page, const ui::ClickEvent&, ui::Window& w,
                                    Cx& c) { action(page, w, c); }))
      .child(std::move(left))
      .child(ui::div().flex_none().child(std::move(value)));
}

ui::Div theme_swatch(ThemeKind kind, ui::App& app, const Theme& theme) {
  // Builds the listed theme under the current appearance so the dots preview its colors. The cast
  // goes through int, so the two appearance enums must keep the same values.
  Theme built = tavlin_core::theme::build_theme(
      kind, static_cast<tavlin_core::theme::Appearance>(static_cast<int>(app.appearance())));
  auto dot = [&](std::optional<ui::Hsla> fill) {
    // A dot with no fill shows only its border.
    auto d = ui::div().size(12).flex_none().rounded(6).border(1).border_color(theme.border);
    if (fill) d.bg(*fill);
    return d;
  };
  return value_pill("", theme)
      .flex_row()
      .items_center()
      .gap(6)
      .child(dot(built.background))
      .child(dot(built.text))
      .child(dot(built.accent))
      .child(ui::div().text_size(13).child(std::string(theme_display_name(kind))));
}

// Where the desktop gives no global shortcut: the command its keyboard settings should run
// is the row's value, and Enter copies it.
Subtitle command_subtitle(hotkeys::NoShortcut why) {
  // Offered and Unanswered fall through to the neutral text at the end; the other cases return
  // warnings.
  switch (why) {
    case hotkeys::NoShortcut::Offered:
    case hotkeys::NoShortcut::Unanswered:  // until it answers, as if there were no portal
      break;
    case hotkeys::NoShortcut::Refused:
      return {
          "The desktop did not set up a global shortcut. Add one that runs this command in "
          "its keyboard settings; Enter copies it",
          true};
    case hotkeys::NoShortcut::Closed:
      return {
          "The desktop ended Tavlin's global shortcut. Add one that runs this command in "
          "its keyboard settings; Enter copies it",
          true};
    case hotkeys::NoShortcut::Gone:
      return {
          "The desktop's shortcut service stopped. Add a shortcut that runs this command "
          "in its keyboard settings; Enter copies it",
          true};
  }
  return {
      "To open the panel from anywhere, add a shortcut that runs this command in the "
      "desktop's keyboard settings. Enter copies it"};
}

Subtitle hotkey_subtitle(const SettingsView& page, ui::App& app) {
  // The order matters: a stored error comes first, then the recording prompt, then the state of
  // the key's reach.
  if (page.hotkey_message) return {*page.hotkey_message, true};
  if (page.recording) return {"Type the new shortcut, or Esc to keep the old one"};
  const hotkeys::HotkeyState state = hotkeys::hotkey_state(app);
  switch (state.reach) {
    case hotkeys::HotkeyReach::Grab:
      // A registered grabbed key falls through to the plain description at the end.
      if (!state.registered)
        return {"Another program has taken this key. Enter records another", true};
      break;
    case hotkeys::HotkeyReach::Asking:
      return {"Asking the desktop for a global shortcut\u2026"};
    case hotkeys::HotkeyReach::Portal:
      if (state.dialog_failed)
        return {"The desktop's shortcut settings did not open. Enter records a new key instead",
                true};
      if (state.trigger.empty())
        return {"The desktop gave this shortcut no key. Enter to choose one", true};
      if (state.configurable)
        return {
            "Shows and hides the panel from any app. Enter changes it in the desktop's "
            "settings"};
      return {"Shows and hides the panel from any app, with the key the desktop set"};
    case hotkeys::HotkeyReach::Command:
      if (page.command_copied)
        return {
            "Copied. Paste it as the command of a new shortcut in the desktop's keyboard "
            "settings"};
      return command_subtitle(state.why);
  }
  return {"Shows and hides the panel from any app"};
}

ui::Element hotkey_value(const SettingsView& page, const Settings& s, const Theme& theme, Cx& cx) {
  // While recording the value is an ellipsis. A grabbed key shows its label plus a Reset link
  // whenever it differs from alt+Space.
  if (page.recording) return value_pill("\u2026", theme);
  const hotkeys::HotkeyState state = hotkeys::hotkey_state(cx.app());
  switch (state.reach) {
    case hotkeys::HotkeyReach::Grab:
      break;
    case hotkeys::HotkeyReach::Asking:
      return value_pill("\u2026", theme);
    case hotkeys::HotkeyReach::Portal:
      // The desktop keeps the key: no Reset to a key it may not take.
      return state.trigger.empty() ? ui::Element() : ui::Element(value_pill(state.trigger, theme));
    case hotkeys::HotkeyReach::Command:
      return value_pill(page.command_copied ? "Copied" : "Copy", theme);
  }
  auto group = ui::div().flex_row().items_center().gap(8).child(
      value_pill(hotkeys::hotkey_label(s.hotkey), theme));
  if (s.hotkey != "alt+Space")
    group.child(
        ui::div()
            .id("reset-hotkey")
            .text_size(12)
            .text_color(theme.accent)
            .on_click(cx.handler([](SettingsView& p, const ui::ClickEvent&, ui::Window& w, Cx& c) {
              // Stopping propagation keeps the row's own click from starting a recording right
              // after the reset.
              w.stop_propagation();
              apply_recorded_hotkey(p, std::string("alt+Space"), c);
            }))
            .child("Reset"));
  return group;
}

// The command the desktop's keyboard settings should run, under the row's words: a full
// path is too long for the value's place.
ui::Element hotkey_command(const SettingsView& page, ui::App& app, const Theme& theme) {
  const hotkeys::HotkeyState state = hotkeys::hotkey_state(app);
  // An empty element makes setting_row leave out its below part.
  if (page.recording || state.reach != hotkeys::HotkeyReach::Command) return {};
  return ui::div()
      .id("toggle-command")
      .py(3)
      .px(8)
      .rounded(6)
      .border(1)
      .border_color(theme.border)
      .bg(theme.surface)
      .text_size(12)
      .font_family(ui::kMonospaceFamily)
      .child(state.toggle_command);
}

std::optional<Subtitle> login_subtitle(const SettingsView& page) {
  // A stored error comes before status; statuses other than the two named ones give no subtitle.
  if (page.login_message) return Subtitle{*page.login_message, true};
  if (page.login_status == LoginItemStatus::RequiresApproval)
    return Subtitle{"The desktop hasn't allowed Tavlin to open at login", true};
  if (page.login_status == LoginItemStatus::NoBundle)
    return Subtitle{"Only an installed Tavlin can open at login"};
  return std::nullopt;
}

// The subtitle and, while its field is open, the field box of an inline-edited row.
std::pair<Subtitle, ui::Element> field_row_value(const SettingsView& page, EditableField field,
                                                 std::string shown, const Theme& theme) {
  // The box exists only while this field is open with an editor. A message for this row wins even
  // after end_editing has closed the field; the box is then empty and the caller shows its own
  // pill.
  bool open = page.editing_field == field;
  ui::Element box;
  if (open && page.field_editor)
    box = ui::div()
              .id(field == EditableField::NotesFolder ? "notes-folder-field" : "ignored-apps-field")
              .w(250)
              .h(26)
              .py(4)
              .px(8)
              .rounded(6)
              .border(1)
              .border_color(theme.second_accent)
              .overflow_hidden()
              .child(ui::view(*page.field_editor));
  if (page.field_message && page.field_message_row == field)
    return {{*page.field_message, true}, box};
  if (!open) return {{std::move(shown)}, ui::Element()};
  return {{"Enter to use it, Esc to keep the old one"}, box};
}

std::string feed_host(const SettingsServices& services) {
  // Empty when no feed host service is set.
  return services.update_feed_host ? services.update_feed_host() : std::string();
}

// The updater words the row; the page knows whether this Tavlin is installed.
std::pair<std::optional<Subtitle>, ui::Element> updates_row(SettingsView& page, const Theme& theme,
                                                            ui::App& app) {
  // installed is false both when the slot is empty and when it finds no install folder.
  const updates::RowFacts facts{
      .installed = page.services.installed_program && page.services.installed_program(),
      .feed_host = feed_host(page.services),
      .running_version = std::string(updates::kVersion)};
  // Without an install folder the update state is never read: launch may not have set it.
  if (!facts.installed) return {Subtitle{updates::row_subtitle({}, facts)}, ui::Element()};
  const auto& u = updates::Updates::global(app);
  auto button = updates::row_button(u, facts);
  // Only the Failed state turns the subtitle into a warning, and the button shows only when
  // row_button gives a label.
  return {Subtitle{updates::row_subtitle(u, facts), u.state == updates::Updates::State::Failed},
          button ? ui::Element(value_pill(std::move(*button), theme)) : ui::Element()};
}

void on_update_row(SettingsView& page, ui::Window& window, Cx& cx) {
  if (page.services.on_update_button) page.services.on_update_button(window, cx.app());
}

}  // namespace

// Wires the page to the desktop program: install folder, AI helper, clip pruning, the update
// button and the update feed's host.
SettingsServices desktop_settings_services() {
  SettingsServices s;
  s.installed_program = running_installed_program;
  s.helper_path = ai::helper_path;
  s.prune_clips = [](ui::App& app, uint64_t limit) {
    clipboard::ClipboardHistory::set_limit(
        app, tavlin_core::settings::global_database(app).connection, limit);
  };
  s.on_update_button = [](ui::Window&, ui::App& app) { updates::on_update_button(app); };
  s.update_feed_host = [] {
    // Worked out once on the first call; later calls return the same host.
    static const std::string host =
        tavlin_platform::update::url_host(updates::built_in_setup().feed_url);
    return host;
  };
  return s;
}

std::array<ui::FocusHandle, kRowCount> SettingsView::make_row_focus() {
  std::array<ui::FocusHandle, kRowCount> rows;
  // Tab indices start at 1 and follow row order, so Tab moves down the list.
  for (size_t i = 0; i < kRowCount; ++i) rows[i].tab_index(static_cast<int>(i) + 1).tab_stop(true);
  return rows;
}

void SettingsView::end_editing(Cx& cx) {
  // Unlike stop_field_edit, this neither moves focus nor records a stop time; a cancelled
  // recording still registers the old key again.
  if (recording) apply_recorded_hotkey(*this, std::nullopt, cx);
  if (editing_field) {
    // Closed without storing: the message and the last stop stay as they are.
    field_subscription.reset();
    field_editor.reset();
    editing_field.reset();
    cx.notify();
  }
}

void SettingsView::refresh_login_status(Cx& cx) {
  // An empty installed_program slot asks the platform about no program.
  login_status = tavlin_platform::login_item_status(
      services.installed_program ? services.installed_program() : std::nullopt);
  cx.notify();
}

ui::Element SettingsView::render(ui::Window& window, Cx& cx) {
  return render_settings(*this, window, cx);
}

// Returns a headline and a detail. A read-only file names itself; any other failure names the
// file's folder, or no place when the file is empty, followed by the error text.
std::pair<std::string, std::string> database_notice(const tavlin_store::NotKept& not_kept) {
  using Why = tavlin_store::NotKept::Why;
  // What the database holds; notes, calendars and contacts are files of their own, and kept.
  if (not_kept.why == Why::ReadOnly)
    return {"Changes to settings, clips and sheets won't be kept this session",
            home_relative_path(not_kept.file) +
                " is read-only. Make it writable and start Tavlin again to keep them"};
  std::string where = not_kept.file.empty()
                          ? std::string()
                          : " in " + home_relative_path(not_kept.file.parent_path());
  return {"Settings, clips and sheets won't be kept this session",
          "Can't open the database" + where + ": " + not_kept.error +
              ". Notes and calendar events are saved as usual"};
}

ui::Div value_pill(std::string text, const Theme& theme) {
  auto pill = ui::div()
                  .py(3)
                  .px(10)
                  .rounded(6)
                  .border(1)
                  .border_color(theme.border)
                  .bg(theme.surface)
                  .text_size(13)
                  .whitespace_nowrap();
  // An empty text leaves a bare pill, which theme_swatch fills with dots and a name.
  if (!text.empty()) pill.child(std::move(text));
  return pill;
}

ui::Div toggle_switch(bool on, const Theme& theme) {
  auto track = ui::div().w(34).h(20).flex_none().rounded(9999).p(2).flex_row().bg(
      on ? theme.accent : theme.border);
  // The knob sits at the right end when on and the left end when off.
  if (on)
    track.justify_end();
  else
    track.justify_start();
  return track.child(ui::div().size(16).rounded(9999).bg(ui::Hsla{0, 0, 1, 1}));
}

uint64_t next_clipboard_limit(uint64_t limit) {
  // The cycle is 100, 500, 1000, 5000 and back to 100; 100 and any value outside the cycle, such
  // as 250, reach the default and become 500.
  switch (limit) {
    case 500:
      return 1000;
    case 1000:
      return 5000;
    case 5000:
      return 100;
    default:
      return 500;
  }
}

ThemeKind next_theme(ThemeKind kind) {
  const auto& all = tavlin_core::theme::kAllThemeKinds;
  // The last kind wraps around to the first; a kind not in the list gives System.
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == kind) return all[(i + 1) % all.size()];
  return ThemeKind::System;
}

std::string_view theme_display_name(ThemeKind kind) {
  switch (kind) {
    case ThemeKind::System:
      return "System";
    case ThemeKind::TokyoNight:
      return "Tokyo Night";
    case ThemeKind::Material:
      return "Material";
    case ThemeKind::Palenight:
      return "Palenight";
    case ThemeKind::Darcula:
      return "Darcula";
    case ThemeKind::Light:
      return "Light";
  }
  // Reached only for a value outside the enum's cases.
  return "System";
}

void cycle_theme(SettingsView&, ui::Window&, Cx& cx) {
  change_settings(cx.app(), [](Settings& s) { s.theme = next_theme(s.theme); });
}

void toggle_hide_on_blur(SettingsView&, ui::Window&, Cx& cx) {
  change_settings(cx.app(), [](Settings& s) { s.hide_on_blur = !s.hide_on_blur; });
  cx.notify();
}

void toggle_fetch_rates(SettingsView&, ui::Window&, Cx& cx) {
  change_settings(cx.app(), [](Settings& s) { s.fetch_rates = !s.fetch_rates; });
  cx.notify();
}

void toggle_clipboard_history(SettingsView&, ui::Window&, Cx& cx) {
  change_settings(cx.app(), [](Settings& s) { s.clipboard_history = !s.clipboard_history; });
  cx.notify();
}

void toggle_check_updates(SettingsView&, ui::Window&, Cx& cx) {
  change_settings(cx.app(), [](Settings& s) { s.check_updates = !s.check_updates; });
}

void toggle_apple_intelligence(SettingsView&, ui::Window&, Cx& cx) {
  change_settings(cx.app(), [](Settings& s) { s.apple_intelligence = !s.apple_intelligence; });
}

void cycle_clipboard_limit(SettingsView& page, ui::Window&, Cx& cx) {
  change_settings(cx.app(),
                  [](Settings& s) { s.clipboard_limit = next_clipboard_limit(s.clipboard_limit); });
  // Clips are pruned at once to the new limit, read back from the global settings after the
  // change.
  if (page.services.prune_clips)
    page.services.prune_clips(cx.app(), global_settings(cx.app()).clipboard_limit);
  cx.notify();
}

void toggle_open_at_login(SettingsView& page, ui::Window&, Cx& cx) {
  // Nothing to start at login from a build; approval is never asked for here.
  if (page.login_status == LoginItemStatus::NoBundle ||
      page.login_status == LoginItemStatus::RequiresApproval) {
    cx.notify();
    return;
  }
  auto program = page.services.installed_program ? page.services.installed_program() : std::nullopt;
  // A program that has gone since the status was read is treated as not installed.
  if (!program) {
    page.login_status = LoginItemStatus::NoBundle;
    cx.notify();
    return;
  }
  auto changed =
      tavlin_platform::set_open_at_login(*program, page.login_status != LoginItemStatus::Enabled);
  if (changed) {
    page.login_status = tavlin_platform::login_item_status(program);
    page.login_message.reset();
  } else {
    page.login_message = changed.error();
  }
  cx.notify();
}

void edit_notes_folder(SettingsView& page, ui::Window& window, Cx& cx) {
  start_field_edit(page, EditableField::NotesFolder, window, cx);
}

void edit_ignored_apps(SettingsView& page, ui::Window& window, Cx& cx) {
  start_field_edit(page, EditableField::IgnoredApps, window, cx);
}

ui::Element render_settings(SettingsView& page, ui::Window& window, Cx& cx) {
  ui::App& app = cx.app();
  // Focus moved to another row since the last drawing: bring that row into view once.
  std::optional<size_t> focused;
  // A field opened since the last frame is not yet on its focus path.
  if (page.editing_field && page.field_editor &&
      page.field_editor->read(cx.app()).focus_handle.is_focused(window))
    focused = page.editing_field == EditableField::NotesFolder ? kNotesFolderRow : kIgnoredAppsRow;
  for (size_t i = 0; i < kRowCount && !focused; ++i)
    if (page.row_focus[i].contains_focused(window)) {
      focused = i;
      break;
    }
  const bool scroll_to_focused = focused && focused != page.focused_row;
  // focused_row is stored even when empty, so focus that leaves the list and returns to the same
  // row scrolls to it again.
  page.focused_row = focused;

  const Theme& theme = tavlin_core::theme::global_theme(app);
  const Settings s = tavlin_core::settings::clone_settings(global_settings(app));
  auto row = [&](size_t index, const char* id, std::string title, std::optional<Subtitle> subtitle,
                 ui::Element value, Action action, ui::Element below = {}) {
    return setting_row(id, page.row_focus[index], std::move(title), std::move(subtitle),
                       std::move(value), action, window, theme, cx, std::move(below));
  };

  auto body = ui::div()
                  .id("settings")
                  .flex_col()
                  .size_full()
                  .overflow_y_scroll()
                  .track_scroll(page.scroll)
                  .p(16)
                  .gap(4);
  body.child(ui::div().text_size(17).font_weight(600).px(14).pb(8).child("Settings"));
  // The rows' places in the list, after the title and the notice.
  size_t first_row_item = 1;
  if (const auto& not_kept = tavlin_core::settings::global_database(app).not_kept) {
    const auto [headline, detail] = database_notice(*not_kept);
    body.child(
        ui::div()
            .id("database-notice")
            .flex_col()
            .gap(2)
            .py(10)
            .px(12)
            .mb(4)
            .rounded(8)
            .border(1)
            .border_color(theme.danger)
            .child(
                ui::div().text_size(13).font_weight(600).text_color(theme.danger).child(headline))
            .child(ui::div().text_size(12).child(detail)));
    ++first_row_item;
  }

  body.child(row(0, "hotkey", "Hotkey", hotkey_subtitle(page, app),
                 hotkey_value(page, s, theme, cx), toggle_hotkey_recording,
                 hotkey_command(page, app, theme)));
  body.child(row(1, "theme", "Theme",
                 Subtitle{s.theme == ThemeKind::System ? "Light or dark, as the desktop is set"
                                                       : "Enter or a click for the next one"},
                 theme_swatch(s.theme, app, theme), cycle_theme));
  body.child(row(2, "hide-on-blur", "Close when focus moves elsewhere",
                 Subtitle{"Clicking outside the panel closes it"},
                 toggle_switch(s.hide_on_blur, theme), toggle_hide_on_blur));
  body.child(row(3, "login", "Open at login", login_subtitle(page),
                 toggle_switch(page.login_status == LoginItemStatus::Enabled, theme),
                 toggle_open_at_login));

  // The same choice as the row editor makes: the stored folder, else the default one.
  auto effective = s.notes_folder ? s.notes_folder : tavlin_core::settings::default_notes_folder();
  auto [folder_subtitle, folder_box] = field_row_value(
      page, EditableField::NotesFolder, effective ? home_relative_path(*effective) : "", theme);
  ui::Element folder_value = folder_box;
  // When no field is open, the value is a "Choose…" pill that emits ChooseNotesFolder; it stops
  // propagation so the row's inline edit does not start as well.
  if (!folder_value)
    folder_value =
        ui::div()
            .id("choose-folder")
            .on_click(cx.handler([](SettingsView&, const ui::ClickEvent&, ui::Window& w, Cx& c) {
              w.stop_propagation();
              c.emit(ChooseNotesFolder{});
            }))
            .child(value_pill("Choose\u2026", theme));
  body.child(row(4, "notes-folder", "Notes folder", std::move(folder_subtitle),
                 std::move(folder_value), edit_notes_folder));

  body.child(row(5, "rates", "Fetch exchange rates",
                 Subtitle{"From Norges Bank, when a sum converts currencies"},
                 toggle_switch(s.fetch_rates, theme), toggle_fetch_rates));
  body.child(row(6, "clipboard", "Keep a clipboard history",
                 Subtitle{"Text you copy, never what password managers mark private"},
                 toggle_switch(s.clipboard_history, theme), toggle_clipboard_history));
  body.child(row(7, "clipboard-limit", "Clips to keep", Subtitle{"Older ones are forgotten"},
                 value_pill("Last " + std::to_string(s.clipboard_limit), theme),
                 cycle_clipboard_limit));

  std::string apps;
  for (const auto& a : s.clipboard_ignored) apps += (apps.empty() ? "" : ", ") + a;
  auto [apps_subtitle, apps_box] =
      field_row_value(page, EditableField::IgnoredApps, apps.empty() ? "None" : apps, theme);
  // The ignored-apps row shows an Edit pill until its field is open.
  ui::Element apps_value = apps_box ? apps_box : ui::Element(value_pill("Edit", theme));
  body.child(row(8, "ignored-apps", "Apps whose clips aren't kept", std::move(apps_subtitle),
                 std::move(apps_value), edit_ignored_apps));

  auto [updates_subtitle, updates_value] = updates_row(page, theme, app);
  body.child(row(9, "updates", "Updates", std::move(updates_subtitle), std::move(updates_value),
                 on_update_row));
  body.child(row(10, "check-updates", "Check for updates",
                 Subtitle{updates::check_row_subtitle(feed_host(page.services))},
                 toggle_switch(s.check_updates, theme), toggle_check_updates));
  // The helper counts only when the slot is set and reports a path.
  bool helper = page.services.helper_path && page.services.helper_path();
  body.child(row(11, "apple-intelligence", std::string(ai::kModelTitle),
                 Subtitle{helper ? "Writing tools (" + hotkeys::keystroke_label("cmd-j") +
                                       ") and two code tools, from the server at TAVLIN_AI_URL"
                                 : "Needs tavlin-ai and a model server at TAVLIN_AI_URL"},
                 toggle_switch(s.apple_intelligence, theme), toggle_apple_intelligence));

  // A growing spacer that holds the footer at the bottom when the rows are short.
  body.child(ui::div().flex_grow(1));
  std::string footer = std::string("Tavlin ") + kVersion;
  if (page.latency_text) footer += " \u00b7 " + *page.latency_text;
  body.child(
      ui::div().id("settings-footer").text_size(12).text_color(theme.muted).px(14).child(footer));
  // The title is the first child, the footer the last: the first row brings the title back
  // into view with it, and the last row the footer, which no focus reaches otherwise.
  if (scroll_to_focused)
    page.scroll.scroll_to_item(*focused == 0               ? 0
                               : *focused == kRowCount - 1 ? body.node().children.size() - 1
                                                           : *focused + first_row_item);
  return body;
}

}  // namespace tavlin::settings_view
