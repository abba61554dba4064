// The six accessories as the shell builds them at launch: their views, text fields and
// restored state. Each accessory's own behaviour grows in its own files.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/accessories/calendar/calendar.h"
#include "app/accessories/contacts/contacts.h"
#include "app/accessories/fields.h"
#include "app/clipboard/clipboard_history.h"
#include "app/notepad/note_files.h"
#include "core/accessory/accessory.h"
#include "ui/app.h"
#include "ui/element.h"
#include "ui/task.h"

namespace tavlin {

// Builds the six accessories in their fixed order: Notepad, Calculator, Code tools,
// Clipboard, Calendar, Contacts.
std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> build_accessories(ui::App& app);

namespace accessories {

namespace notepad {
struct Notepad {
  static constexpr std::string_view kId = "notepad", kTitle = "Notepad", kIcon = "\u270e";
  // The status while no notes folder is set and no home folder is known.
  static constexpr std::string_view kNoNotesFolder = "No notes folder: no home folder is known";
  std::filesystem::path folder;
  std::filesystem::path open_note;
  std::vector<NoteEntry> notes;
  std::optional<std::string> status;
  ui::Entity<Field> note_editor;
  ui::Entity<Field> search;
  bool writing_tools_open = false;

  // Makes sure the folder and "Scratch.md" exist, lists the notes and opens the scratch note.
  void open_folder(const std::filesystem::path& folder, ui::Context<Notepad>& cx);
  // Renames the open note's file after its title (never the scratch note).
  void rename_after_title(ui::Context<Notepad>& cx);

  ui::FocusHandle focus_target(ui::App& app) const;
  void on_enter(ui::Window&, ui::Context<Notepad>&) {}
  void on_leave(ui::Context<Notepad>& cx);
  ui::Element render(ui::Window& window, ui::Context<Notepad>& cx);
};
}  // namespace notepad

namespace calculator {
// Seven lines, each ended by a line feed.
inline constexpr std::string_view kSampleSheet =
    "# Try it\nprice = 1200\nprice * 25%\n+ 25%\n5 km to mi\n100 EUR to NOK\n0xFF to bin\n";

struct Calculator {
  static constexpr std::string_view kId = "calculator", kTitle = "Calculator", kIcon = "\u2211";
  std::string decimal_separator;   // one character
  std::string grouping_separator;  // one character
  ui::Entity<Field> sheet;
  std::optional<std::string> status;
  std::optional<ui::Task<void>> pending_save;  // the save 500 ms after the last edit

  ui::FocusHandle focus_target(ui::App& app) const { return field_focus(app, sheet); }
  void on_enter(ui::Window&, ui::Context<Calculator>&) {}
  // Saves at once when a delayed save is still pending.
  void on_leave(ui::Context<Calculator>& cx);
  ui::Element render(ui::Window& window, ui::Context<Calculator>& cx);
};

// The first character of the C library's decimal and grouping separators, "." and " "
// when the locale gives none.
std::pair<std::string, std::string> locale_separators();
}  // namespace calculator

namespace code_tools {
inline constexpr std::array<std::string_view, 12> kToolIds = {
    "base64", "url",       "html",  "json",    "jwt",     "hash",
    "uuid",   "timestamp", "regex", "unicode", "explain", "regex-from-words"};

// The stored tool id when it is one of the twelve, else "json".
std::string_view restored_tool(const std::optional<std::string>& stored);

struct CodeTools {
  static constexpr std::string_view kId = "code-tools", kTitle = "Code tools", kIcon = "{}";
  std::string tool;
  ui::Entity<Field> pattern;
  std::vector<std::pair<std::string, ui::Entity<Field>>> inputs;  // per tool, made on first use

  // The tool's input editor, made on first use.
  ui::Entity<Field> input_editor(const std::string& tool_id, ui::App& app);
  const ui::Entity<Field>* find_input(std::string_view tool_id) const;

  ui::FocusHandle focus_target(ui::App& app) const;
  void on_enter(ui::Window&, ui::Context<CodeTools>&) {}
  void on_leave(ui::Context<CodeTools>&) {}
  ui::Element render(ui::Window& window, ui::Context<CodeTools>& cx);
};
}  // namespace code_tools

namespace clipboard {
struct Clipboard {
  static constexpr std::string_view kId = "clipboard", kTitle = "Clipboard", kIcon = "\u29c9";
  ui::Entity<Field> search;
  std::optional<std::string> status;
  std::vector<tavlin::clipboard::Clip> visible;
  size_t selected = 0;
  bool confirm_clear = false;
  ui::ScrollHandle scroll;

  ui::FocusHandle focus_target(ui::App& app) const { return field_focus(app, search); }
  void on_enter(ui::Window&, ui::Context<Clipboard>& cx);
  void on_leave(ui::Context<Clipboard>&) {}
  ui::Element render(ui::Window& window, ui::Context<Clipboard>& cx);
};
}  // namespace clipboard

}  // namespace accessories
}  // namespace tavlin
