/*
 * Implements the Notepad entity, which edits Markdown notes in one folder and keeps a full-text
 * index of them. make builds the two editors, the writing tools and the search closures,
 * subscribes to their events and to the settings, then opens the folder on its scratch note. Each
 * Changed event of the note editor goes to save, which writes the file at once and sets
 * index_pending_ until index_later or a note switch calls flush_index. Leaving a note runs
 * rename_after_title, which reads open_path and saved_text, so it must run before open_text
 * replaces them. Watcher events reach follow_folder in bursts, which updates one listing entry or
 * calls rescan.
 */
#include "app/accessories/notepad/notepad.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "app/accessories/desktop_access.h"
#include "app/accessories/fields.h"
#include "app/ai/ai.h"
#include "app/editor/markdown.h"
#include "app/notepad/note_text.h"
#include "base/diagnostic.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "platform/desktop/open_url.h"
#include "platform/trash/trash.h"
#include "platform/watch/folder_watcher.h"
#include "store/queries.h"
#include "ui/window.h"

namespace tavlin::accessories::notepad {

namespace fs = std::filesystem;
using tavlin_platform::FolderEvent;
using writing_tools::WritingTools;
using writing_tools::WritingToolsEvent;

namespace {

// How long watch_folder_task keeps gathering events after the first one of a burst before it calls
// follow_folder once.
constexpr auto kRescanDelay = std::chrono::milliseconds(150);
// The wait before the first listing-and-indexing pass after a folder is opened.
constexpr auto kFirstIndexDelay = std::chrono::milliseconds(300);
// The pause after a save before the open note's row is written. Each save replaces index_task_
// with a new timer.
constexpr auto kIndexDelay = std::chrono::milliseconds(500);
// How long a link no application opens is spoken of, as the Calendar's status stays.
constexpr auto kNoticeTime = std::chrono::seconds(3);

constexpr std::string_view kModelOff =
    "The local model is turned off in Settings, or tavlin-ai isn't installed beside Tavlin.";
constexpr std::string_view kNothingToWorkOn =
    "Write something first, or select the text to work on.";

// File operations answer with a plain error code or with a Status; both read the same here.
std::optional<std::error_code> failure(std::error_code error) {
  if (error) return error;
  return std::nullopt;
}
std::optional<std::error_code> failure(const tavlin_base::Status<>& status) {
  if (status) return std::nullopt;
  return status.error();
}

const tavlin_store::Connection& database(ui::App& app) {
  return tavlin_core::settings::global_database(app).connection;
}

// Matches by file name alone, so a file of that name in any folder counts as the scratch note.
bool is_scratch(const fs::path& path) { return path.filename().native() == kScratchFileName; }

// Whole seconds since the epoch of the file's modification time; 0 before the epoch or
// when it cannot be read.
int64_t modified_seconds(const fs::path& path) {
  struct stat status;
  // The nanoseconds are dropped, so a time of 1.9 s gives 1. A failed stat or a time before the
  // epoch gives 0.
  if (stat(path.c_str(), &status) != 0 || status.st_mtim.tv_sec < 0) return 0;
  return static_cast<int64_t>(status.st_mtim.tv_sec);
}

// The folder the settings name for the notes.
std::optional<fs::path> wanted_folder(ui::App& app) {
  const auto& settings = tavlin_core::settings::global_settings(app);
  // The settings' folder wins. Otherwise the default is used, which can itself be none, and then
  // on_settings_changed does nothing.
  return settings.notes_folder ? settings.notes_folder
                               : tavlin_core::settings::default_notes_folder();
}

}  // namespace

// ---- Creation

Notepad::Notepad(Notepad&&) noexcept = default;
Notepad& Notepad::operator=(Notepad&&) noexcept = default;
Notepad::~Notepad() = default;

ui::Entity<Notepad> Notepad::make(ui::App& app, const std::optional<fs::path>& folder) {
  auto pad = app.new_entity<Notepad>([&](Cx&) {
    Notepad n;
    n.note_editor =
        new_field(app, kNoteEditor, {}, editor::Highlighter(markdown::markdown_highlight));
    n.search_editor = new_field(app, note_search_spec());
    n.writing_tools = app.new_entity(WritingTools());
    // Checks for the helper on every call, not once at creation.
    n.model_installed = [] { return ai::helper_path().has_value(); };
    n.index_writer_ = NoteIndexWriter::for_database(database(app));
    // With no searcher, run_search and warm_search stay empty and warm_threads keeps its default.
    if (auto searcher = NoteSearcher::for_database(database(app))) {
      // The writer's shared pointer is captured so that the worker writes pending rows before it
      // queries.
      n.run_search = [searcher, writer = n.index_writer_](const fs::path& folder,
                                                          const std::string& text) {
        // The index must hold what was typed before it is searched.
        if (writer) writer->write();
        return searcher->search(folder, text);
      };
      n.warm_search = [searcher, writer = n.index_writer_](const std::string& prefix) {
        if (writer) writer->write();
        searcher->warm(prefix);
      };
      n.warm_threads = NoteSearcher::warm_threads();
    }
    return n;
  });
  // Subscriptions need the entity's context, so they are made after creation and kept in
  // subscriptions_.
  pad.update(app, [&](Notepad& n, Cx& cx) {
    n.subscriptions_.push_back(cx.subscribe<WritingToolsEvent>(
        n.writing_tools, [](Notepad& self, auto, const WritingToolsEvent& e, Cx& cx) {
          self.on_writing_tools_event(e, cx);
        }));
    n.subscriptions_.push_back(cx.subscribe<editor::EditorEvent>(
        n.note_editor, [](Notepad& self, auto, const editor::EditorEvent& e, Cx& cx) {
          self.on_note_editor_event(e, cx);
        }));
    n.subscriptions_.push_back(cx.subscribe<editor::EditorEvent>(
        n.search_editor, [](Notepad& self, auto, const editor::EditorEvent& e, Cx& cx) {
          self.on_search_event(e, cx);
        }));
    n.subscriptions_.push_back(cx.observe_global<tavlin_core::settings::Settings>(
        [](Notepad& self, Cx& cx) { self.on_settings_changed(cx); }));
    if (folder) {
      n.open_folder(*folder, cx);
    } else {
      // Read-only: what is typed is not kept, since there is nowhere to keep it.
      n.status = std::string(kNoNotesFolder);
      n.read_only = true;
    }
  });
  return pad;
}

// ---- Lifecycle

void Notepad::open_folder(const fs::path& new_folder, Cx& cx) {
  // Must run while open_path still names the old folder's note, since flush_index writes that
  // note's row.
  flush_index(cx);
  // On failure the status keeps the reason, but the switch to the new folder still goes ahead.
  if (auto error = failure(ensure_notes_folder(new_folder))) {
    status = "Can't use " + path_text(new_folder) + ": " + error->message();
  } else {
    status.reset();
  }
  folder = new_folder;
  notes = list_notes(folder);
  drop_search();
  hits.reset();
  selected = 0;
  search_editor.update(cx.app(), [](Field& f, Field::Cx& fcx) { f.clear(fcx); });
  open_path.clear();  // no rename on the way out of the previous folder's note
  read_only = false;
  // open_path is empty here, so open_note skips its same-note check and rename_after_title returns
  // at once.
  open_note(folder / kScratchFileName, cx);
  start_watching(cx);
  // Detached, so it runs on without a handle. It reaches the notepad only through the weak entity.
  cx.spawn(first_index_task(cx.app(), cx.weak_entity())).detach();
  cx.notify();
}

void Notepad::start_watching(Cx& cx) {
  auto [sender, receiver] = ui::channel<FolderEvent>();
  std::string error;
  // The old watcher stops first, so two never follow one folder.
  watch_task_.reset();
  watcher_.reset();
  // On failure `error` holds the reason and no watch task is started, so changes made by other
  // programs go unseen until the next rescan.
  watcher_ = tavlin_platform::FolderWatcher::start(folder, std::move(sender), &error);
  if (!watcher_) {
    tavlin_base::print_diagnostic("can't watch " + path_text(folder) + ": " + error);
    return;
  }
  watch_task_ = cx.spawn(watch_folder_task(cx.app(), cx.weak_entity(), std::move(receiver)));
}

ui::Task<void> Notepad::watch_folder_task(ui::App& app, ui::WeakEntity<Notepad> self,
                                          ui::Receiver<FolderEvent> events) {
  // Waits for one event, sleeps kRescanDelay, then drains whatever arrived meanwhile. For example,
  // ten notifications within 150 ms lead to one follow_folder call.
  for (;;) {
    auto next = events.recv();
    std::optional<FolderEvent> first = co_await next;
    // An empty result means the channel closed, so the task ends.
    if (!first) co_return;
    std::vector<FolderEvent> burst{std::move(*first)};
    ui::Timer pause = app.timer(kRescanDelay);
    co_await pause;
    while (auto event = events.try_recv()) burst.push_back(std::move(*event));
    // update fails once the notepad is gone, which ends the loop.
    if (!self.update(app, [&](Notepad& n, Cx& cx) { n.follow_folder(burst, cx); })) co_return;
  }
}

ui::Task<void> Notepad::first_index_task(ui::App& app, ui::WeakEntity<Notepad> self) {
  ui::Timer pause = app.timer(kFirstIndexDelay);
  co_await pause;
  self.update(app, [](Notepad& n, Cx& cx) {
    // index_being_written keeps the sync from overwriting rows the writer still holds, since those
    // rows are newer.
    n.notes = list_and_index_notes(database(cx.app()), n.folder, [&](const std::string& path) {
      return n.index_being_written(path);
    });
    // Nothing is read ahead yet: the workers' connections and rows wait until the panel is
    // first shown on the notepad.
    cx.notify();
  });
}

void Notepad::open_note(const fs::path& path, Cx& cx) {
  // Reopening the open note does nothing: no rename and no reload of the editor.
  if (!open_path.empty() && same_path(path, open_path)) return;
  // Runs before open_text, which replaces open_path and saved_text, the two values the rename
  // reads.
  rename_after_title(cx);
  open_text(path, cx);
  cx.notify();
}

void Notepad::open_text(const fs::path& path, Cx& cx) {
  OpenedNote opened = open_note_file(path);
  // The reason the previous note could not be opened no longer applies.
  if (read_only) status.reset();
  open_path = path;
  // A note that opened with a problem becomes read-only, and save will then refuse to write it.
  read_only = opened.problem.has_value();
  if (opened.problem) status = std::move(opened.problem);
  saved_text = opened.text;
  note_editor.update(cx.app(),
                     [&](Field& f, Field::Cx& fcx) { f.set_text(std::move(opened.text), fcx); });
}

void Notepad::rename_after_title(Cx& cx) {
  flush_index(cx);
  if (open_path.empty() || is_scratch(open_path) || !open_path.has_parent_path()) return;
  // The title comes from saved_text, the text on disk, not from the editor.
  const std::optional<std::string> title = note_title(saved_text);
  if (!title) return;
  const std::string stem = note_file_stem(*title);
  // For example, a note already named after its title stops here with no file operation.
  if (lossy_text(open_path.stem().native()) == stem) return;
  fs::path target = new_note_path(open_path.parent_path(), stem, open_path);
  if (same_path(target, open_path)) return;
  // The old path's rows must be written before they are dropped.
  settle_index(cx);
  // Never over another file: one may appear under that name after the lookup.
  if (failure(rename_note_file(open_path, target))) return;
  // The rows move by key; the listing's sync then finds them current.
  const std::string from = path_text(open_path), to = path_text(target);
  // When either path is not UTF-8 or the rows cannot be moved, the old rows are dropped and the
  // next listing re-indexes the file under its new name.
  if (!tavlin_base::is_valid_utf8(open_path.native()) ||
      !tavlin_base::is_valid_utf8(target.native()) || !move_note_rows(database(cx.app()), from, to))
    drop_note(database(cx.app()), from);
  open_path = std::move(target);
  // Relisted and synced so the list shows the new name in its sorted place.
  notes = list_and_index_notes(database(cx.app()), folder);
}

void Notepad::new_note(Cx& cx) {
  if (folder.empty()) return;
  const fs::path path = new_note_path(folder, "Untitled", std::nullopt);
  // On failure the open note, the search and the list stay as they were.
  if (auto error = failure(create_note_file(path))) {
    status = "Can't create a note: " + error->message();
    cx.notify();
    return;
  }
  search_editor.update(cx.app(), [](Field& f, Field::Cx& fcx) { f.clear(fcx); });
  drop_search();
  hits.reset();
  notes = list_notes(folder);
  open_note(path, cx);
  focus_note_editor = true;
  cx.notify();
}

void Notepad::trash_note(Cx& cx) {
  if (open_path.empty() || is_scratch(open_path)) return;
  if (auto moved = tavlin_platform::move_to_trash(open_path); !moved) {
    status = "Can't move the note to the Trash: " + moved.error();
    cx.notify();
    return;
  }
  // Cleared first, so settle_index's flush writes nothing for this note. It only waits for rows
  // already queued.
  index_pending_ = false;
  index_task_.reset();
  settle_index(cx);  // rows being written would come back after the drop
  drop_note(database(cx.app()), path_text(open_path));
  // The trashed note's row is found before relisting. If it is absent, position stays 0.
  size_t position = 0;
  for (size_t i = 0; i < notes.size(); ++i) {
    if (same_path(notes[i].path, open_path)) {
      position = i;
      break;
    }
  }
  notes = list_notes(folder);
  const fs::path next =
      notes.empty() ? folder / kScratchFileName : notes[std::min(position, notes.size() - 1)].path;
  // Cleared so open_note does not compare against the trashed path and rename_after_title returns
  // at once.
  open_path.clear();
  open_note(next, cx);
  if (hits) search(cx);
  cx.notify();
}

void Notepad::rescan(Cx& cx) {
  flush_index(cx);
  struct stat folder_status;
  // A folder removed by another program is made again. A failure here is ignored and shows up when
  // the note is opened.
  if (stat(folder.c_str(), &folder_status) != 0) (void)ensure_notes_folder(folder);
  // The rows the worker is writing are newer than what the sync would write.
  notes = list_and_index_notes(database(cx.app()), folder,
                               [&](const std::string& path) { return index_being_written(path); });
  OpenedNote opened = open_note_file(open_path);
  struct stat note_status;
  // lstat is used, so a dangling symbolic link is not counted as gone. It reaches the problem case
  // instead.
  const bool gone = lstat(open_path.c_str(), &note_status) != 0;
  // A note that was already read-only and is still unreadable stays open read-only rather than
  // switching to the scratch note.
  if (gone || (opened.problem && !read_only)) {
    // Deleted, renamed or made unreadable elsewhere: the scratch note takes over.
    open_path.clear();
    open_note(folder / kScratchFileName, cx);
  } else if (!opened.problem) {
    if (read_only) {
      // Readable again: from now on it is saved like any note.
      read_only = false;
      status.reset();
    }
    const std::string& shown = note_editor.read(cx.app()).text();
    // Reloads only when the disk differs from both the last saved text and what the editor shows.
    // A file holding exactly what is typed changes nothing.
    if (opened.text != saved_text && opened.text != shown) {
      saved_text = opened.text;
      note_editor.update(cx.app(), [&](Field& f, Field::Cx& fcx) {
        // One undo step brings back what the editor held; no Changed, so nothing is written.
        f.reload_text(std::move(opened.text), fcx);
      });
    }
  }
  if (hits) search(cx);
  cx.notify();
}

void Notepad::follow_folder(const std::vector<FolderEvent>& events, Cx& cx) {
  // Any doubt about the burst leads to a full rescan. A read-only or empty open note always gets
  // one.
  if (read_only || open_path.empty() || !only_own_save(events, open_path, saved_text)) {
    rescan(cx);
    return;
  }
  // What a rescan would find: the saved note with its new time, in its place.
  flush_index(cx);
  std::erase_if(notes, [&](const NoteEntry& note) { return same_path(note.path, open_path); });
  if (auto entry = list_note(open_path)) notes.push_back(std::move(*entry));
  // The re-read entry is appended, then the list is re-sorted to put it in its place.
  sort_notes(notes);
  if (hits) search(cx);
  cx.notify();
}

void Notepad::on_settings_changed(Cx& cx) {
  const std::optional<fs::path> wanted = wanted_folder(cx.app());
  // Nothing happens when no folder can be found or the wanted folder is already open.
  if (!wanted || (!folder.empty() && same_path(*wanted, folder))) return;
  // Must come before open_folder, which clears open_path.
  rename_after_title(cx);
  open_folder(*wanted, cx);
}

// ---- Saving

void Notepad::on_note_editor_event(const editor::EditorEvent& event, Cx& cx) {
  if (event.kind == editor::EditorEvent::Changed) {
    save(note_editor.read(cx.app()).text(), cx);
  } else if (event.kind == editor::EditorEvent::CmdClick) {
    auto address = link_at(note_editor.read(cx.app()).text(), event.offset);
    if (address && tavlin_platform::is_openable_url(*address)) open_link(*address, cx);
  }
}

void Notepad::save(const std::string& text, Cx& cx) {
  // Equal text returns early. This also stops the read-only reset below from looping: if set_text
  // there reports a change, its text equals saved_text.
  if (text == saved_text) return;
  if (read_only) {
    // Whatever was typed must not reach a note that could not be read.
    note_editor.update(cx.app(), [&](Field& f, Field::Cx& fcx) { f.set_text(saved_text, fcx); });
    return;
  }
  // On failure saved_text keeps its old value, so the next change tries to write the whole text
  // again.
  if (auto error = failure(save_note(open_path, text))) {
    status = "Can't save " + path_text(open_path) + ": " + error->message();
    cx.notify();
    return;
  }
  status.reset();
  saved_text = text;
  // The listing's title and time are set here directly, without reading the file back.
  std::string title =
      is_scratch(open_path) ? std::string(kScratchTitle) : note_title(text).value_or("Untitled");
  index_pending_ = true;
  // Replacing index_task_ restarts the wait, so the row is written kIndexDelay after the last
  // save.
  index_task_ = cx.spawn(index_later(cx.app(), cx.weak_entity()));
  for (NoteEntry& note : notes) {
    if (same_path(note.path, open_path)) {
      note.title = std::move(title);
      note.modified =
          std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
      break;
    }
  }
  cx.notify();
}

ui::Task<void> Notepad::index_later(ui::App& app, ui::WeakEntity<Notepad> self) {
  ui::Timer pause = app.timer(kIndexDelay);
  co_await pause;
  self.update(app, [](Notepad& n, Cx& cx) { n.flush_index(cx); });
}

void Notepad::flush_index(Cx& cx) {
  if (!index_pending_) return;
  index_pending_ = false;
  index_task_.reset();
  // A path that is not UTF-8 stays out of the index, as in the sync.
  if (open_path.empty() || !tavlin_base::is_valid_utf8(open_path.native())) return;
  const std::string title = is_scratch(open_path) ? std::string(kScratchTitle)
                                                  : note_title(saved_text).value_or("Untitled");
  if (index_writer_) {
    // The row is queued on the writer and written on a background thread. Without a writer, it is
    // written here on the main thread.
    index_writer_->put(open_path.native(), title, saved_text, modified_seconds(open_path));
    cx.app().spawn_background([writer = index_writer_] { writer->write(); }).detach();
  } else {
    reindex_note(database(cx.app()), open_path.native(), title, saved_text,
                 modified_seconds(open_path));
  }
}

void Notepad::settle_index(Cx& cx) {
  flush_index(cx);
  // write is called on this thread, so the caller continues only after the queued rows are in the
  // database.
  if (index_writer_) index_writer_->write();
}

bool Notepad::index_being_written(const std::string& path) const {
  return index_writer_ && index_writer_->holds(path);
}

// ---- Commands

void Notepad::writing_tools_menu(ui::Window& window, Cx& cx) {
  const Field& note = note_editor.read(cx.app());
  writing_tools::Target target;
  target.note = path_text(open_path);
  target.start = note.selection().start;
  target.end = note.selection().end;
  // An empty selection stands for the whole note. For example, a cursor at 5..5 becomes 0..text
  // size.
  target.whole_note = target.start == target.end;
  if (target.whole_note) {
    target.start = 0;
    target.end = note.text().size();
  }
  target.input = note.text().substr(target.start, target.end - target.start);
  const bool enabled = tavlin_core::settings::global_settings(cx.app()).apple_intelligence;
  // An empty model_installed function counts as not installed.
  const bool installed = enabled && model_installed && model_installed();
  const bool blank = trim_white_space(target.input).empty();
  // The model is asked about problems only when it is enabled and installed. The checks below run
  // in the order: off, blank, problem, menu.
  const std::optional<std::string> problem = installed ? ai::problem(cx.app()) : std::nullopt;
  writing_tools.update(cx.app(), [&](WritingTools& tools, ui::Context<WritingTools>& wcx) {
    if (!installed) {
      tools.open_message(std::move(target), std::string(kModelOff), window, wcx);
    } else if (blank) {
      tools.open_message(std::move(target), std::string(kNothingToWorkOn), window, wcx);
    } else if (problem) {
      tools.open_problem(std::move(target), *problem, window, wcx);
    } else {
      tools.open_menu(std::move(target), window, wcx);
    }
  });
  cx.notify();
}

void Notepad::on_writing_tools_event(const WritingToolsEvent& event, Cx& cx) {
  if (const auto* apply = std::get_if<WritingToolsEvent::Apply>(&event.value)) {
    // The result is applied only if the same note still holds the text it was made from. Otherwise
    // the status says the note changed.
    if (!writing_tools::still_applies(*apply, path_text(open_path),
                                      note_editor.read(cx.app()).text())) {
      status = std::string(writing_tools::kNoteChanged);
    } else {
      note_editor.update(cx.app(), [&](Field& f, Field::Cx& fcx) {
        // If the replacement is refused, the selection is left as it was.
        if (!f.replace_range(apply->start, apply->end, apply->text, false, fcx)) return;
        // Selects the inserted text, from its start to start plus its length.
        f.set_selection({apply->start, apply->start + apply->text.size(), false}, fcx);
      });
    }
  }
  // Set after any writing tools event, not only after Apply.
  focus_note_editor = true;
  cx.notify();
}

void Notepad::open_link(const std::string& url, Cx& cx) {
  // The text before the first colon. A URL with no colon gives the whole URL.
  const std::string scheme = url.substr(0, url.find(':'));
  // Holds only a weak entity, so a late failure report after the notepad is gone does nothing.
  auto failed_later = [weak = cx.weak_entity(), &app = cx.app(),
                       scheme](tavlin_platform::OpenFailure how) {
    weak.update(app, [&](Notepad& self, Cx& cx) {
      self.say_of_link(how == tavlin_platform::OpenFailure::NoApplication
                           ? nothing_opens_text(scheme)
                           : cannot_open_text(scheme),
                       cx);
    });
  };
  // A false return means nothing can open it at all, and that is said at once.
  if (!open_url(cx.app(), url, failed_later)) say_of_link(nothing_opens_text(scheme), cx);
}

void Notepad::say_of_link(std::string notice, Cx& cx) {
  link_notice = std::move(notice);
  // Replacing notice_task_ gives a newer notice a full kNoticeTime of its own.
  notice_task_ = cx.spawn(
      clear_status_later<Notepad>(cx.weak_entity(), cx.app(), kNoticeTime, &Notepad::link_notice));
  cx.notify();
}

void Notepad::on_note_click(const fs::path& path, ui::Window& window, Cx& cx) {
  open_note(path, cx);
  // Focus moves even when the clicked note was already open.
  window.focus(note_editor.read(cx.app()).focus_handle);
}

// ---- Accessory slots

ui::FocusHandle Notepad::focus_target(ui::App& app) const {
  return note_editor.read(app).focus_handle;
}

void Notepad::on_enter(ui::Window&, Cx& cx) {
  // Notes may have changed while the panel was hidden; rows still current cost nothing.
  read_ahead_task_ = cx.spawn(read_ahead_later(cx.app(), cx.weak_entity()));
}

void Notepad::on_leave(Cx& cx) {
  // The row is written before the rename, so the rows the rename moves are current.
  flush_index(cx);
  rename_after_title(cx);
  cx.notify();
}

}  // namespace tavlin::accessories::notepad
