// The notepad's search: typed searches on a worker, rows read ahead, and the search field's
// keys.
#include <algorithm>
#include <chrono>
#include <string>

#include "app/accessories/notepad/notepad.h"
#include "app/notepad/note_text.h"
#include "core/settings/global.h"
#include "ui/window.h"

namespace tavlin::accessories::notepad {

namespace fs = std::filesystem;

namespace {

// Reading ahead waits until the panel has drawn.
constexpr auto kReadAheadDelay = std::chrono::milliseconds(100);

}  // namespace

void Notepad::search(Cx& cx) {
  // A typed search reaches the index, which must hold what was typed.
  flush_index(cx);
  drop_search();
  const uint64_t generation = latest_search_->load();
  std::string text = search_editor.read(cx.app()).text();
  if (!run_search || trim_white_space(text).empty()) {
    // No worker, or no query to run.
    hits = notepad::search(tavlin_core::settings::global_database(cx.app()).connection, folder, text);
    selected = 0;
    cx.notify();
    return;
  }
  search_pending_ = true;
  auto work = cx.app().spawn_background(
      [run = run_search, latest = latest_search_, generation, folder = folder,
       text]() -> std::optional<std::optional<std::vector<SearchHit>>> {
        if (latest->load() != generation) return std::nullopt;  // a newer search is waiting
        return run(folder, text);
      });
  search_task_ = cx.spawn(show_hits_when_found(cx.app(), cx.weak_entity(), generation,
                                               std::move(text), std::move(work)));
}

ui::Task<void> Notepad::show_hits_when_found(
    ui::App& app, ui::WeakEntity<Notepad> self, uint64_t generation, std::string text,
    ui::Task<std::optional<std::optional<std::vector<SearchHit>>>> work) {
  std::optional<std::optional<std::vector<SearchHit>>> found = co_await work;
  if (!found) co_return;
  self.update(app, [&](Notepad& n, Cx& cx) {
    if (n.latest_search_->load() != generation) return;  // answers an older text
    n.search_pending_ = false;
    n.hits = std::move(*found);
    n.selected = 0;
    cx.notify();
    // The next letter most likely makes a prefix one letter longer: its rows are read
    // ahead (the searcher does that for texts of one or two letters or digits).
    if (trim_white_space(text).size() <= 2) n.read_ahead(text, cx);
  });
}

void Notepad::drop_search() {
  ++*latest_search_;
  search_task_.reset();
  search_pending_ = false;
}

void Notepad::finish_search(Cx& cx) {
  if (!search_pending_) return;
  drop_search();
  if (index_writer_) index_writer_->write();
  hits = notepad::search(tavlin_core::settings::global_database(cx.app()).connection, folder, search_editor.read(cx.app()).text());
  selected = 0;
  cx.notify();
}

std::vector<const NoteEntry*> Notepad::visible_notes() const {
  return notepad::visible_notes(notes, hits);
}

void Notepad::move_selection(int step, Cx& cx) {
  const std::vector<const NoteEntry*> visible = visible_notes();
  if (visible.empty()) return;
  size_t current = 0;
  if (hits) {
    current = selected;
  } else {
    for (size_t i = 0; i < visible.size(); ++i) {
      if (same_path(visible[i]->path, open_path)) {
        current = i;
        break;
      }
    }
  }
  const auto last = static_cast<long>(visible.size() - 1);
  const size_t next = static_cast<size_t>(std::clamp(static_cast<long>(current) + step, 0L, last));
  selected = next;
  list_scroll.scroll_to_item(next);
  const fs::path path = visible[next]->path;  // opening may list the notes again
  open_note(path, cx);
  cx.notify();
}

void Notepad::read_ahead(std::string prefix, Cx& cx) {
  if (!warm_search) return;
  for (unsigned i = 0; i < warm_threads; ++i)
    cx.app().spawn_background([warm = warm_search, prefix] { warm(prefix); }).detach();
}

ui::Task<void> Notepad::read_ahead_later(ui::App& app, ui::WeakEntity<Notepad> self) {
  ui::Timer pause = app.timer(kReadAheadDelay);
  co_await pause;
  self.update(app, [](Notepad& n, Cx& cx) { n.read_ahead({}, cx); });
}

void Notepad::search_field_entered(Cx& cx) {
  // What was typed in the note is written first, so that it does not make the rows run
  // ahead stale at the first letter.
  flush_index(cx);
  read_ahead({}, cx);
}

void Notepad::find_note(ui::Window& window, Cx& cx) {
  search_field_entered(cx);
  search_editor.update(cx.app(), [&](Field& f, Field::Cx& fcx) {
    window.focus(f.focus_handle);
    f.set_selection({0, f.text().size(), false}, fcx);
  });
}

void Notepad::on_search_event(const editor::EditorEvent& event, Cx& cx) {
  switch (event.kind) {
    case editor::EditorEvent::Changed:
      search(cx);
      break;
    case editor::EditorEvent::Submit: {
      // Enter goes to a hit of what was typed, not of an older text.
      finish_search(cx);
      const std::vector<const NoteEntry*> visible = visible_notes();
      if (selected < visible.size()) {
        const fs::path path = visible[selected]->path;
        open_note(path, cx);
      }
      focus_note_editor = true;
      cx.notify();
      break;
    }
    case editor::EditorEvent::MoveUp:
      finish_search(cx);
      move_selection(-1, cx);
      break;
    case editor::EditorEvent::MoveDown:
      finish_search(cx);
      move_selection(1, cx);
      break;
    default:
      break;
  }
}

}  // namespace tavlin::accessories::notepad
