// The hot-key recorder and the inline editors of the notes folder and the ignored apps.
#include <cstdlib>

#include "app/hotkeys/hotkey_label.h"
#include "app/hotkeys/hotkey_state.h"
#include "app/hotkeys/recorder.h"
#include "app/settings_view/settings_view.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/settings/global.h"

namespace tavlin::settings_view {

using tavlin_core::settings::change_settings;
using tavlin_core::settings::global_settings;
using tavlin_core::settings::Settings;

namespace {

// start_field_edit ignores a request that comes within this time of the last stop_field_edit, so
// the keystroke that closed a field cannot reopen it at once.
constexpr auto kReopenPause = std::chrono::milliseconds(500);
// How long the hot-key row shows "Copied" after the toggle command has been put on the clipboard.
constexpr auto kCopiedShown = std::chrono::seconds(3);

// Runs as a task kept in command_copied_clear; after the wait it clears the flag through a weak
// handle to the page.
ui::Task<void> forget_copy_later(ui::App& app, ui::WeakEntity<SettingsView> page) {
  auto wait = app.timer(kCopiedShown);
  co_await wait;
  page.update(app, [](SettingsView& p, Cx& cx) {
    p.command_copied = false;
    cx.notify();
  });
}

// Any field other than the notes folder maps to the ignored-apps row.
size_t row_of(EditableField field) {
  return field == EditableField::NotesFolder ? kNotesFolderRow : kIgnoredAppsRow;
}

// HOME counts only when it is set, non-empty and valid UTF-8, because callers compare it with
// paths as UTF-8 text.
std::optional<std::string> usable_home() {
  const char* home = std::getenv("HOME");
  if (!home || !*home || !tavlin_base::is_valid_utf8(home)) return std::nullopt;
  return std::string(home);
}

// The folder in settings comes first, then the default one; the result is empty when neither
// exists.
std::optional<std::filesystem::path> effective_notes_folder(const Settings& s) {
  if (s.notes_folder) return s.notes_folder;
  return tavlin_core::settings::default_notes_folder();
}

// The text an editor opens with: ignored apps are joined with ", ", so {"a","b"} becomes "a, b",
// which ignored_apps_entry splits back into the same list.
std::string field_text(EditableField field, const Settings& s) {
  if (field == EditableField::IgnoredApps) {
    std::string text;
    for (const auto& a : s.clipboard_ignored) text += (text.empty() ? "" : ", ") + a;
    return text;
  }
  auto folder = effective_notes_folder(s);
  return folder ? home_relative_path(*folder) : std::string();
}

// Enter in the notes-folder field.
void submit_notes_folder(SettingsView& page, const std::string& text, Cx& cx) {
  // A refusal keeps the field open and shows the message on the notes-folder row.
  auto refuse = [&](std::string message) {
    page.field_message = std::move(message);
    page.field_message_row = EditableField::NotesFolder;
    cx.notify();
  };
  const Settings& s = global_settings(cx.app());
  // A folder whose name is not UTF-8 is shown with U+FFFD in its place: the unchanged entry
  // keeps it as it is rather than name a folder that does not exist.
  auto current = effective_notes_folder(s);
  // home_relative_path replaces the bad bytes in the shown text, so an unchanged entry equals that
  // text and is closed without storing anything.
  if (current && !tavlin_base::is_valid_utf8(current->native()) &&
      text == home_relative_path(*current)) {
    stop_field_edit(page, EditableField::NotesFolder, cx);
    return;
  }
  auto path = notes_folder_entry(text);
  if (!path) return refuse(path.error());
  // The folder is created before it is stored; if creation fails, the field stays open with the
  // system's message.
  if (auto made = tavlin_base::create_private_folders(*path); !made)
    return refuse("Can't use that folder: " + made.error().message());
  std::optional<std::filesystem::path> value = *path;
  // An entry that names the default folder is stored as no folder, so the setting keeps following
  // the default.
  if (auto fallback = tavlin_core::settings::default_notes_folder();
      fallback && tavlin_core::settings::same_path(*path, *fallback))
    value.reset();
  change_settings(cx.app(), [&](Settings& c) { c.notes_folder = value; });
  stop_field_edit(page, EditableField::NotesFolder, cx);
}

}  // namespace

// ---- The hot-key recorder

void toggle_hotkey_recording(SettingsView& page, ui::Window& window, Cx& cx) {
  // A second press while recording cancels the recording, which registers the old key again.
  if (page.recording) {
    apply_recorded_hotkey(page, std::nullopt, cx);
    return;
  }
  const hotkeys::HotkeyState state = hotkeys::hotkey_state(cx.app());
  switch (state.reach) {
    case hotkeys::HotkeyReach::Grab:
      break;
    case hotkeys::HotkeyReach::Asking:
      return;  // the desktop answers first
    // If there is no dialog, or the configure call returns false, the code falls through to
    // recording a key here.
    case hotkeys::HotkeyReach::Portal:
      // The desktop keeps the key: its own dialog changes it where it has one.
      if (state.configurable && page.services.configure_hotkey &&
          page.services.configure_hotkey(cx.app()))
        return;
      break;
    case hotkeys::HotkeyReach::Command:
      // For the desktop's keyboard settings, which run it.
      cx.app().write_to_clipboard(state.toggle_command);
      page.command_copied = true;
      page.command_copied_clear = cx.spawn(forget_copy_later(cx.app(), cx.weak_entity()));
      cx.notify();
      return;
  }
  // The current key is released before recording; apply_recorded_hotkey later registers either the
  // new key or the old one.
  if (page.services.unregister_hotkey) page.services.unregister_hotkey(cx.app());
  page.hotkey_message.reset();
  // The interception lives in page.recording until apply_recorded_hotkey resets it. PassThrough
  // keys go on to other handlers; all other keys are swallowed, and any kind besides Cancel and
  // Accept leaves recording running.
  page.recording = cx.app().intercept_keystrokes([weak = cx.weak_entity()](
                                                     const ui::KeystrokeEvent& e, ui::Window& w,
                                                     ui::App& app) {
    auto recorded = hotkeys::record_keystroke_text(e.keystroke);
    if (recorded.kind == hotkeys::RecordedKeystroke::PassThrough) return;
    w.stop_propagation();
    if (recorded.kind == hotkeys::RecordedKeystroke::Cancel)
      weak.update(app, [](SettingsView& p, Cx& c) { apply_recorded_hotkey(p, std::nullopt, c); });
    else if (recorded.kind == hotkeys::RecordedKeystroke::Accept)
      weak.update(app, [&](SettingsView& p, Cx& c) { apply_recorded_hotkey(p, recorded.text, c); });
  });
  // Focus moves to the hot-key row so its subtitle and value show the recording state.
  window.focus(page.row_focus[kHotkeyRow]);
  cx.notify();
}

// Rewrites register errors for display: "can't register ctrl+K: taken" becomes "Can't use " plus
// the key's label plus ": taken". Any other error only has its first ASCII lowercase letter
// raised, so "no service" becomes "No service".
std::string hotkey_error_text(const std::string& text, const std::string& error) {
  const std::string registering = "can't register " + text + ": ";
  if (error.starts_with(registering))
    return "Can't use " + hotkeys::hotkey_label(text) + ": " + error.substr(registering.size());
  std::string sentence = error;
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] -= 'a' - 'A';
  return sentence;
}

// An empty text means cancel. Otherwise the new key is registered and stored only on success, and
// whenever it is not stored the old key is registered again. The outcome is published with
// set_hotkey_registered.
void apply_recorded_hotkey(SettingsView& page, const std::optional<std::string>& text, Cx& cx) {
  page.recording.reset();
  std::string old = global_settings(cx.app()).hotkey;
  auto register_text = [&](const std::string& t) -> tavlin_base::Status<std::string> {
    // Without a service each attempt fails in the "can't register" form that hotkey_error_text
    // rewrites.
    if (!page.services.register_hotkey) return "can't register " + t + ": no hot-key service";
    return page.services.register_hotkey(cx.app(), t);
  };
  bool done = false;
  if (text) {
    if (auto registered = register_text(*text)) {
      change_settings(cx.app(), [&](Settings& s) { s.hotkey = *text; });
      done = true;
    } else {
      page.hotkey_message = hotkey_error_text(*text, registered.error());
    }
  }
  bool registered = done;
  if (!done) {
    auto again = register_text(old);
    registered = static_cast<bool>(again);
    // When both keys fail, the message about the old key replaces the one about the new key.
    if (!again) page.hotkey_message = hotkey_error_text(old, again.error());
  }
  hotkeys::set_hotkey_registered(cx.app(), registered);
  cx.notify();
}

// ---- Inline editing

std::string home_relative_path(const std::filesystem::path& path) {
  // With HOME=/home/u, "/home/u" gives "~" and "/home/u/notes" gives "~/notes", while
  // "/home/user2" is kept whole because the character after the prefix is not '/'.
  std::string text = tavlin_base::to_valid_utf8(path.native());
  auto home = usable_home();
  if (!home) return text;
  if (text == *home) return "~";
  // The index lies inside text because text starts with home and the equal case has already
  // returned.
  if (text.starts_with(*home) && (home->back() == '/' || text[home->size()] == '/'))
    return "~" + text.substr(home->size());
  return text;
}

tavlin_base::Expected<std::filesystem::path, std::string> notes_folder_entry(
    std::string_view entry) {
  // Checks UTF-8, trims ASCII white space and expands a leading "~". "~/Notes" and "~//Notes" both
  // become HOME/Notes. Without a usable HOME, "~/x" becomes "x" and is refused as not a full path.
  if (!tavlin_base::is_valid_utf8(entry))
    return tavlin_base::Unexpected<std::string>(
        "Can't use that folder: its name is not UTF-8 text");
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!entry.empty() && space(entry.front())) entry.remove_prefix(1);
  while (!entry.empty() && space(entry.back())) entry.remove_suffix(1);
  std::string path(entry);
  if (entry.starts_with("~")) {
    std::string_view rest = entry.substr(1);
    while (rest.starts_with("/")) rest.remove_prefix(1);
    std::string home = usable_home().value_or("");
    path = home;
    if (!home.empty() && home.back() != '/') path += '/';
    path += rest;
  }
  if (path.empty() || path.front() != '/')
    return tavlin_base::Unexpected<std::string>("Type a full path, such as ~/Documents/Notes");
  return std::filesystem::path(path);
}

// Splits on commas, spaces and newlines and drops empty pieces, so "a, b,,c\n" gives {a, b, c};
// tabs stay inside names and duplicates are kept.
std::vector<std::string> ignored_apps_entry(std::string_view entry) {
  std::vector<std::string> apps;
  std::string piece;
  for (char c : entry) {
    if (c == ',' || c == ' ' || c == '\n') {
      if (!piece.empty()) apps.push_back(std::exchange(piece, {}));
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) apps.push_back(piece);
  return apps;
}

void start_field_edit(SettingsView& page, EditableField field, ui::Window& window, Cx& cx) {
  ui::Instant now = cx.now();
  // Within the pause after a stop, or while a field is already open, nothing happens.
  if (page.last_field_stop && now < *page.last_field_stop + kReopenPause) return;
  if (page.editing_field) return;
  std::string text = field_text(field, global_settings(cx.app()));
  editor::Editor e = editor::Editor::one_line(12, "");
  e.soft_wrap = false;
  e.escape_emits = true;
  auto entity = cx.app().new_entity(std::move(e));
  entity.update(cx.app(), [&](editor::Editor& ed, editor::Editor::Cx& ecx) {
    size_t length = text.size();
    ed.set_text(std::move(text), ecx);
    // All the text starts selected, so typing replaces the current value.
    ed.set_selection({0, length, false}, ecx);
  });
  // The subscription captures which field it serves; on_field_editor_event checks that against
  // editing_field.
  page.field_subscription = cx.subscribe<editor::EditorEvent>(
      entity, [field](SettingsView& p, ui::Entity<editor::Editor>, const editor::EditorEvent& ev,
                      Cx& c) { on_field_editor_event(p, field, ev, c); });
  window.focus(entity.read(cx.app()).focus_handle);
  page.field_editor = std::move(entity);
  // The window is kept so stop_field_edit can later return focus to the row.
  page.field_window = &window;
  page.editing_field = field;
  cx.notify();
}

// Clears the field's message, records the stop time that start_field_edit compares with
// kReopenPause, and returns focus to the field's row.
void stop_field_edit(SettingsView& page, EditableField field, Cx& cx) {
  page.field_subscription.reset();
  page.field_editor.reset();
  page.editing_field.reset();
  page.field_message.reset();
  page.last_field_stop = cx.now();
  if (page.field_window) page.field_window->focus(page.row_focus[row_of(field)]);
  cx.notify();
}

void on_field_editor_event(SettingsView& page, EditableField field,
                           const editor::EditorEvent& event, Cx& cx) {
  // Events for a field that is no longer the open one, or that arrive after the editor is gone,
  // are ignored.
  if (page.editing_field != field || !page.field_editor) return;
  if (event.kind == editor::EditorEvent::Escape) {
    stop_field_edit(page, field, cx);
    return;
  }
  if (event.kind != editor::EditorEvent::Submit) return;
  std::string text = page.field_editor->read(cx.app()).text();
  // Ignored apps are always accepted; only the notes folder can be refused and stay open.
  if (field == EditableField::IgnoredApps) {
    auto apps = ignored_apps_entry(text);
    change_settings(cx.app(), [&](Settings& s) { s.clipboard_ignored = std::move(apps); });
    stop_field_edit(page, field, cx);
    return;
  }
  submit_notes_folder(page, text, cx);
}

}  // namespace tavlin::settings_view
