// The Notepad accessory: Markdown notes in one folder, saved as you type.
//
//   auto pad = Notepad::make(app, folder);   // opens the folder on its scratch note
//   ... ui::view(pad) ...                    // the list, the editor and the status line
//
// Every change of the note editor's text is written to the open note at once (whole
// file, atomically); its index row follows 500 ms after the last change, or at once
// when a search runs or the note is left (replacing a row of a large note in the
// full-text index costs far more than a keystroke may). A note takes the name of its title only
// when it is left (another note opened, the notepad left, the panel hidden, the folder
// switched), never while typing. A watcher follows what other programs do in the
// folder: 150 ms after a burst of changes the listing is read again and the open note
// reloaded (as one undoable step) when it changed on disk, or given up for the scratch
// note when it went away. A burst that only tells of our own save (the note still holds
// what was saved) reads just that note's entry again. A note that cannot be read is shown read-only
// with the reason on the status line and never written over.
//
// Keys, in the key context "Notepad": cmd-j writing tools, cmd-n new note, cmd-f find,
// cmd-alt-up/down (or cmd-pageup/pagedown) previous/next note, cmd-shift-backspace
// move the note to the Trash. In the search field Up and Down move through the hits and
// Enter goes to the note. Cmd-click opens the link under the pointer, or says that no
// application here opens it.
//
// A typed search runs on a worker thread with a database connection of its own, so a
// keystroke never waits for it; the newest search wins and an older one's hits are
// dropped. The searcher keeps each query's rows until the index changes and reads the
// shortest prefixes ahead (see NoteSearcher). A note's index rows are written on a
// worker too, with another connection;
// the main thread waits for them only before it renames or trashes a note, and a
// search waits for them on its worker. With a database in memory both run on the main
// thread. Everything else runs on the main thread; the folder watcher's thread only
// sends messages.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/accessories/notepad/note_save.h"
#include "app/accessories/writing_tools/writing_tools.h"
#include "app/actions/actions.h"
#include "app/editor/editor.h"
#include "app/notepad/note_files.h"
#include "app/notepad/note_index.h"
#include "base/expected.h"
#include "ui/app.h"
#include "ui/channel.h"
#include "ui/element.h"
#include "ui/task.h"

namespace tavlin_platform {
struct FolderEvent;
class FolderWatcher;
}  // namespace tavlin_platform

namespace tavlin::accessories::notepad {

using Field = editor::Editor;

// A note's text as the notepad opens it. A missing file opens empty (saving creates
// it); a file that exists but cannot be read (no permission, not a regular file, not
// UTF-8, too large) opens empty with `problem` set, and must not be written over.
struct OpenedNote {
  std::string text;
  std::optional<std::string> problem;  // "Can't open {path}: {reason}"
};
OpenedNote open_note_file(const std::filesystem::path& path);

// Where the link under `offset` of `text` points: a Markdown link "[text](address)" or a
// bare http(s) address on the offset's line that holds the offset, ends included.
std::optional<std::string> link_at(std::string_view text, size_t offset);

// Whether a burst of folder notifications tells only of this program's own save of
// `note`: each names the note or a temporary file of its atomic write, and the note on
// disk is a regular file holding `saved_text`. Then only the note's own entry of the
// listing changed. Anything else (another file, the folder itself, lost notifications,
// other text in the note) asks for a rescan.
bool only_own_save(const std::vector<tavlin_platform::FolderEvent>& events,
                   const std::filesystem::path& note, std::string_view saved_text);

class Notepad {
 public:
  static constexpr std::string_view kId = "notepad", kTitle = "Notepad", kIcon = "\u270e";
  using Cx = ui::Context<Notepad>;

  // The status while no notes folder is set and no home folder is known.
  static constexpr std::string_view kNoNotesFolder = "No notes folder: no home folder is known";

  // Builds the notepad with its editors and writing tools, subscribes it to them and to
  // the settings, and opens `folder`. Without one nothing is written until the settings
  // name a folder.
  static ui::Entity<Notepad> make(ui::App& app, const std::optional<std::filesystem::path>& folder);

  Notepad(Notepad&&) noexcept;
  Notepad& operator=(Notepad&&) noexcept;
  ~Notepad();

  // ---- State (read by the view and by tests)
  std::optional<std::string> status;  // the status line; none when all is well
  // Shown on the status line for a few seconds instead: a link no application here opens.
  std::optional<std::string> link_notice;
  std::filesystem::path folder;
  std::vector<NoteEntry> notes;                // display order
  std::filesystem::path open_path;             // empty only inside the operations below
  std::string saved_text;                      // last written to or read from the open note
  bool read_only = false;                      // the open note could not be read; never saved
  std::optional<std::vector<SearchHit>> hits;  // none: no search
  size_t selected = 0;                         // row of the visible list while searching
  ui::Entity<Field> note_editor;
  ui::Entity<Field> search_editor;
  ui::Entity<writing_tools::WritingTools> writing_tools;
  ui::ScrollHandle list_scroll;
  bool focus_note_editor = false;  // the next render focuses the note editor

  // How the notepad reaches the world; tests replace them.
  std::function<bool()> model_installed;  // tavlin-ai lies next to the program
  // A typed search, run on a worker thread; none runs searches on the main thread
  // (a database in memory has no second connection).
  using SearchRunner = std::function<std::optional<std::vector<SearchHit>>(
      const std::filesystem::path& folder, const std::string& text)>;
  SearchRunner run_search;
  // Runs searches ahead (NoteSearcher::warm) on workers: every one-letter prefix when the
  // notepad is entered (the panel shown) and when the search field is opened (cmd-f or a
  // click), never before the notepad was first shown; after the hits of a one- or
  // two-letter search are shown, the prefixes one letter longer. None with a database in
  // memory.
  std::function<void(const std::string& prefix)> warm_search;
  unsigned warm_threads = 1;  // workers that run `warm_search` at once

  // ---- Lifecycle
  void open_folder(const std::filesystem::path& new_folder, Cx& cx);
  void open_note(const std::filesystem::path& path, Cx& cx);
  void rename_after_title(Cx& cx);
  void new_note(Cx& cx);
  void trash_note(Cx& cx);
  // The pass after other programs changed the folder.
  void rescan(Cx& cx);
  // What the watcher calls after a burst of notifications: a rescan, or after only our
  // own save, the saved note's entry read again.
  void follow_folder(const std::vector<tavlin_platform::FolderEvent>& events, Cx& cx);
  void on_settings_changed(Cx& cx);

  // ---- Search
  // Starts a search for the search field's text; its hits replace `hits` when they come.
  void search(Cx& cx);
  // Brings `hits` up to the search field's text at once, when a search is still under way.
  void finish_search(Cx& cx);
  std::vector<const NoteEntry*> visible_notes() const;

  // ---- Commands
  void move_selection(int step, Cx& cx);
  void find_note(ui::Window& window, Cx& cx);
  void writing_tools_menu(ui::Window& window, Cx& cx);
  void on_note_editor_event(const editor::EditorEvent& event, Cx& cx);
  void on_search_event(const editor::EditorEvent& event, Cx& cx);
  void on_writing_tools_event(const writing_tools::WritingToolsEvent& event, Cx& cx);
  void on_note_click(const std::filesystem::path& path, ui::Window& window, Cx& cx);
  // Opens a cmd-clicked link with the desktop's handler (accessories::open_url), or says
  // for a while that no application here opens such links, or that the one found failed.
  void open_link(const std::string& url, Cx& cx);

  // ---- Accessory slots
  ui::FocusHandle focus_target(ui::App& app) const;
  void on_enter(ui::Window&, Cx& cx);
  void on_leave(Cx& cx);
  ui::Element render(ui::Window& window, Cx& cx);

 private:
  Notepad() = default;
  void start_watching(Cx& cx);
  void open_text(const std::filesystem::path& path, Cx& cx);
  void show_text(std::string text, Cx& cx);
  void save(const std::string& text, Cx& cx);
  void flush_index(Cx& cx);
  // Runs `warm_search` for `prefix` on `warm_threads` workers, when there is one.
  void read_ahead(std::string prefix, Cx& cx);
  // Shows `notice` on the status line for a while.
  void say_of_link(std::string notice, Cx& cx);
  // The search field is about to be typed in (cmd-f, or a click on it): the index is
  // brought up to date and every one-letter prefix read ahead.
  void search_field_entered(Cx& cx);
  // flush_index, and waits until the rows are written.
  void settle_index(Cx& cx);
  bool index_being_written(const std::string& path) const;
  // Forgets the search under way: its hits, when they come, are dropped.
  void drop_search();
  static ui::Task<void> watch_folder_task(ui::App& app, ui::WeakEntity<Notepad> self,
                                          ui::Receiver<tavlin_platform::FolderEvent> events);
  static ui::Task<void> first_index_task(ui::App& app, ui::WeakEntity<Notepad> self);
  static ui::Task<void> index_later(ui::App& app, ui::WeakEntity<Notepad> self);
  static ui::Task<void> read_ahead_later(ui::App& app, ui::WeakEntity<Notepad> self);
  static ui::Task<void> show_hits_when_found(
      ui::App& app, ui::WeakEntity<Notepad> self, uint64_t generation, std::string text,
      ui::Task<std::optional<std::optional<std::vector<SearchHit>>>> work);

  std::unique_ptr<tavlin_platform::FolderWatcher> watcher_;
  std::optional<ui::Task<void>> watch_task_;
  // The open note's index row waits for a pause in typing (or a search, or leaving it).
  bool index_pending_ = false;
  std::shared_ptr<NoteIndexWriter> index_writer_;  // none: rows are written here
  std::optional<ui::Task<void>> index_task_;
  std::optional<ui::Task<void>> read_ahead_task_;
  // The newest search; a worker skips a search that a newer one replaced before it began.
  std::shared_ptr<std::atomic<uint64_t>> latest_search_ =
      std::make_shared<std::atomic<uint64_t>>(0);
  bool search_pending_ = false;
  std::optional<ui::Task<void>> search_task_;
  std::optional<ui::Task<void>> notice_task_;  // clears `link_notice`
  std::vector<ui::Subscription> subscriptions_;
};

}  // namespace tavlin::accessories::notepad
