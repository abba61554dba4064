// The notepad on the test backend, against notes folders in temporary folders.
#include "app/accessories/notepad/notepad.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "app/accessories/desktop_access.h"
#include "app/actions/key_bindings.h"
#include "app/ai/ai.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "platform/watch/folder_watcher.h"
#include "store/database.h"
#include "store/queries.h"
#include "testing/mac_texts.h"
#include "testing/receive.h"
#include "testing/temp_dir.h"
#include "ui/testing/test_platform.h"
#include "ui/window.h"

namespace tavlin::accessories::notepad {
namespace {

namespace fs = std::filesystem;
using tavlin_platform::FolderEvent;
using tavlin_testing::read_file;
using tavlin_testing::write_file;
using writing_tools::WritingToolsState;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A notepad on its folder "Notes" in a temporary folder, shown in a window, with the
// note editor focused, the model present and links caught.
struct Pad {
  ui::testing::TestApp t;
  tavlin_testing::TempDir dir;
  fs::path folder = dir / "Notes";
  tavlin_testing::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").c_str()};
  ui::Entity<Notepad> pad;
  ui::Window* window = nullptr;
  std::vector<std::string> opened_urls;
  bool link_handler = true;  // whether an application here opens the links asked for
  std::vector<std::function<void()>> open_failed;  // to tell of an opening that failed
  struct Sent {
    std::string text;
    ui::Sender<ai::AiReply> replies;
  };
  std::vector<Sent> sent;

  // With `database_file`, the database is a file as in the program, and searches run on
  // a worker's connection of their own; in memory they run on the main thread.
  explicit Pad(const std::function<void(const fs::path&)>& prepare = {},
               bool database_file = false) {
    if (prepare) prepare(folder);
    tavlin_core::settings::Database db{database_file ? tavlin_store::open(dir / "db")
                                                     : tavlin_store::open_in_memory()};
    app().set_global(tavlin_core::settings::load_settings(db));
    app().set_global(std::move(db));
    app().set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                     tavlin_core::theme::Appearance::Light));
    app().set_global(ai::Ai{});
    app().set_global(DesktopAccess{
        .choose_folder = nullptr,
        .open_url = [this](const std::string& url, std::function<void()> failed) {
          opened_urls.push_back(url);
          open_failed.push_back(std::move(failed));
          return link_handler;
        }});
    install_key_bindings(app());
    pad = Notepad::make(app(), folder);
    pad.update(app(), [&](Notepad& n, Notepad::Cx&) {
      n.model_installed = [] { return true; };
      n.writing_tools.update(app(), [&](writing_tools::WritingTools& w, auto&) {
        w.request = [this](ui::App&, ai::AiTask, std::string_view text) {
          auto [tx, rx] = ui::channel<ai::AiReply>();
          sent.push_back({std::string(text), tx});
          return std::move(rx);
        };
      });
    });
    window = &t.open_window({.bounds = ui::Bounds{{0, 0}, {720, 480}}},
                            [&](ui::Window& w, ui::App&) { w.set_root(pad); });
    t.run_until_parked();
    window->focus(note().focus_handle);
    t.run_until_parked();
  }

  ui::App& app() { return t.app(); }
  const Notepad& n() { return pad.read(app()); }
  const Field& note() { return n().note_editor.read(app()); }
  const Field& search_field() { return n().search_editor.read(app()); }
  template <class F>
  void act(F f) {
    pad.update(app(), [&](Notepad& n, Notepad::Cx& cx) { f(n, cx); });
    t.run_until_parked();
  }
  void type(std::string_view text) { t.simulate_input(*window, text); }
  void keys(std::string_view keys) { t.simulate_keystrokes(*window, keys); }
  size_t shown(std::string_view text) {
    return window->display_list().runs_containing(text).size();
  }
  std::vector<std::string> visible_titles() {
    std::vector<std::string> titles;
    for (const NoteEntry* note : n().visible_notes()) titles.push_back(note->title);
    return titles;
  }
  bool note_focused() { return window->is_focused(note().focus_handle.id()); }
  std::string file(std::string_view name) { return read_file(folder / std::string(name)); }
  const tavlin_store::Connection& db() {
    return tavlin_core::settings::global_database(app()).connection;
  }
  std::vector<std::string> indexed_paths() {
    auto statement = tavlin_store::Statement::prepare(db(), tavlin_store::kIndexedNotesSql);
    std::vector<std::string> paths;
    if (!statement) return paths;
    auto rows = tavlin_store::read_indexed_notes(*statement);
    if (rows)
      for (auto& row : *rows) paths.push_back(fs::path(row.path).filename().string());
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // Ages a note's file so that notes order by what the test wrote last.
  void age(std::string_view name, int seconds) {
    auto path = folder / std::string(name);
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(seconds));
  }
};

TEST(Notepad, WithoutAFolderItSaysSoAndWritesNothing) {
  ui::testing::TestApp t;
  tavlin_testing::TempDir dir;
  tavlin_testing::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").c_str()};
  tavlin_core::settings::Database db{tavlin_store::open_in_memory()};
  t.app().set_global(tavlin_core::settings::load_settings(db));
  t.app().set_global(std::move(db));
  t.app().set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                     tavlin_core::theme::Appearance::Light));
  t.app().set_global(ai::Ai{});
  install_key_bindings(t.app());
  auto pad = Notepad::make(t.app(), std::nullopt);
  auto& window = t.open_window({.bounds = ui::Bounds{{0, 0}, {720, 480}}},
                               [&](ui::Window& w, ui::App&) { w.set_root(pad); });
  t.run_until_parked();
  EXPECT_EQ(pad.read(t.app()).status, std::string(Notepad::kNoNotesFolder));
  EXPECT_TRUE(window.display_list().runs_containing(Notepad::kNoNotesFolder).size() > 0);

  window.focus(pad.read(t.app()).note_editor.read(t.app()).focus_handle);
  t.simulate_input(window, "kept nowhere");
  pad.update(t.app(), [](Notepad& n, Notepad::Cx& cx) { n.new_note(cx); });
  t.run_until_parked();
  EXPECT_EQ(pad.read(t.app()).note_editor.read(t.app()).text(), "");
  EXPECT_TRUE(pad.read(t.app()).notes.empty());
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

TEST(Notepad, OpensTheFolderOnItsScratchNote) {
  Pad p([](const fs::path& folder) { write_file(folder / "Scratch.md", "scribbles"); });
  EXPECT_EQ(p.n().open_path, p.folder / "Scratch.md");
  EXPECT_EQ(p.note().text(), "scribbles");
  EXPECT_EQ(p.note().undo_steps(), 0u);
  EXPECT_FALSE(p.n().status);
  EXPECT_EQ(p.shown("Always here"), 1u);
  EXPECT_EQ(p.shown("Scratch"), 1u);
}

TEST(Notepad, TypingIntoANewNoteSavesEveryChangeAndRenamesOnlyWhenLeft) {
  Pad p;
  p.keys("cmd-n");
  EXPECT_EQ(p.n().open_path, p.folder / "Untitled.md");
  EXPECT_TRUE(p.note_focused());
  struct stat status;
  ASSERT_EQ(stat((p.folder / "Untitled.md").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  std::vector<std::string> seen;
  for (char c : std::string("Hello")) {
    p.type(std::string(1, c));
    seen.push_back(p.file("Untitled.md"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"H", "He", "Hel", "Hell", "Hello"}));
  EXPECT_EQ(p.n().saved_text, "Hello");
  EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch", "Hello"}));
  EXPECT_EQ(p.shown("Hello"), 2u);  // the row and the editor
  EXPECT_EQ(p.shown("now"), 1u);
  // Saved with the note's permissions, and indexed once typing pauses.
  ASSERT_EQ(stat((p.folder / "Untitled.md").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  p.t.advance_clock(std::chrono::milliseconds(500));
  EXPECT_EQ(p.indexed_paths(), (std::vector<std::string>{"Scratch.md", "Untitled.md"}));

  // Leaving renames; the index follows.
  p.act([](Notepad& n, auto& cx) { n.on_leave(cx); });
  EXPECT_EQ(p.n().open_path, p.folder / "Hello.md");
  EXPECT_EQ(names_in(p.folder), (std::vector<std::string>{"Hello.md", "Scratch.md"}));
  EXPECT_EQ(p.indexed_paths(), (std::vector<std::string>{"Hello.md", "Scratch.md"}));
  // Entering again changes nothing; opening the open note does not rename it.
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "Hello.md", cx); });
  EXPECT_EQ(p.n().open_path, p.folder / "Hello.md");

  // A second "Hello" becomes "Hello 2.md" when another note is opened.
  p.keys("cmd-n");
  p.type("Hello\nmore");
  p.keys("cmd-alt-down");  // the row below (the new note is listed above): the first "Hello"
  EXPECT_EQ(names_in(p.folder), (std::vector<std::string>{"Hello 2.md", "Hello.md", "Scratch.md"}));
  EXPECT_EQ(p.file("Hello 2.md"), "Hello\nmore");
  EXPECT_EQ(p.n().open_path, p.folder / "Hello.md");

  // A title whose stem the file already has renames nothing.
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "Hello 2.md", cx); });
  p.keys("cmd-down");
  p.type(" again");
  p.act([](Notepad& n, auto& cx) { n.on_leave(cx); });
  EXPECT_EQ(p.n().open_path, p.folder / "Hello 2.md");
}

TEST(Notepad, TheScratchNoteIsNeverRenamedOrTrashed) {
  Pad p;
  p.type("# Groceries\nmilk");
  EXPECT_EQ(p.file("Scratch.md"), "# Groceries\nmilk");
  EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch"}));
  p.act([](Notepad& n, auto& cx) { n.on_leave(cx); });
  p.keys("cmd-shift-backspace");
  EXPECT_EQ(names_in(p.folder), (std::vector<std::string>{"Scratch.md"}));
  EXPECT_EQ(p.n().open_path, p.folder / "Scratch.md");
  EXPECT_FALSE(p.n().status);
}

TEST(Notepad, ANoteWithoutATitleKeepsItsName) {
  Pad p([](const fs::path& folder) { write_file(folder / "Untitled.md", ""); });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "Untitled.md", cx); });
  p.type("###\nSecond line");
  p.act([](Notepad& n, auto& cx) { n.on_leave(cx); });
  EXPECT_EQ(p.n().open_path, p.folder / "Untitled.md");
}

TEST(Notepad, TrashingOpensTheNoteAtTheSamePlaceOrTheScratchNote) {
  Pad p([](const fs::path& folder) {
    write_file(folder / "a.md", "# A");
    write_file(folder / "b.md", "# B");
  });
  p.age("b.md", 100);  // listed: Scratch, A, B
  p.act([](Notepad& n, auto& cx) { n.open_folder(n.folder, cx); });
  ASSERT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch", "A", "B"}));
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "b.md", cx); });
  p.keys("cmd-shift-backspace");  // the last one: the note now last opens
  EXPECT_EQ(p.n().open_path, p.folder / "a.md");
  EXPECT_TRUE(fs::exists(p.dir / "data" / "Trash" / "files" / "b.md"));
  p.keys("cmd-shift-backspace");  // the only one besides the scratch note
  EXPECT_EQ(p.n().open_path, p.folder / "Scratch.md");
  EXPECT_EQ(names_in(p.folder), (std::vector<std::string>{"Scratch.md"}));

  // A Trash that refuses leaves the note open and listed.
  write_file(p.folder / "c.md", "# C");
  p.act([&](Notepad& n, auto& cx) {
    n.notes = list_notes(n.folder);
    n.open_note(p.folder / "c.md", cx);
  });
  write_file(p.dir / "blocker", "");
  tavlin_testing::ScopedEnv blocked("XDG_DATA_HOME", (p.dir / "blocker" / "data").c_str());
  p.keys("cmd-shift-backspace");
  ASSERT_TRUE(p.n().status);
  EXPECT_EQ(p.n().status->rfind("Can't move the note to the Trash: ", 0), 0u);
  EXPECT_EQ(p.n().open_path, p.folder / "c.md");
  EXPECT_TRUE(fs::exists(p.folder / "c.md"));
}

TEST(Notepad, SearchShowsHitsWithSnippetsAndSaysWhenNothingMatches) {
  for (const bool database_file : {false, true}) {
    SCOPED_TRACE(database_file ? "searched on a worker" : "searched on the main thread");
    Pad p(
        [](const fs::path& folder) {
          write_file(folder / "Groceries.md", "# Groceries\nmilk and\nbread for the week");
          write_file(folder / "Plans.md", "# Plans\nbuy milk later");
        },
        database_file);
    p.t.advance_clock(std::chrono::milliseconds(300));  // the first index sync
    ASSERT_EQ(p.indexed_paths(),
              (std::vector<std::string>{"Groceries.md", "Plans.md", "Scratch.md"}));
    p.keys("cmd-f");
    EXPECT_TRUE(p.window->is_focused(p.search_field().focus_handle.id()));

    p.type("gro");
    EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Groceries"}));
    // What was just typed is found at once.
    p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "Plans.md", cx); });
    p.window->focus(p.note().focus_handle);
    p.keys("cmd-down");
    p.type(" groats");
    p.keys("cmd-f");
    p.type("gro");
    EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Groceries", "Plans"}));
    p.keys("cmd-f");
    p.type("gro");
    p.type(" bre");
    EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Groceries"}));
    // The snippet without its markers, the line breaks as spaces, cut to the row.
    ASSERT_TRUE(p.n().hits);
    ASSERT_EQ(p.n().hits->size(), 1u);
    EXPECT_EQ((*p.n().hits)[0].snippet,
              "# \x01Groceries\x02 milk and \x01"
              "bread\x02 for the week");
    EXPECT_EQ(p.shown("# Groceries mil"), 1u) << p.window->display_list().dump();
    EXPECT_EQ(p.shown("\x01"), 0u);

    p.keys("cmd-a backspace");
    p.type("milk");
    EXPECT_EQ(p.visible_titles().size(), 2u);
    p.keys("down");  // moves the highlighted row and opens its note at once
    EXPECT_EQ(p.n().selected, 1u);
    EXPECT_EQ(p.n().open_path, p.folder / p.visible_titles()[1] += ".md");
    p.keys("enter");  // only the focus moves
    EXPECT_TRUE(p.note_focused());
    EXPECT_EQ(p.n().selected, 1u);

    p.keys("cmd-f");
    EXPECT_EQ(p.search_field().selection().start, 0u);
    EXPECT_EQ(p.search_field().selection().end, 4u);
    p.type("!!!");  // replaces the selected text; no terms, no query
    ASSERT_TRUE(p.n().hits);
    EXPECT_TRUE(p.n().hits->empty());
    EXPECT_EQ(p.shown("No notes match"), 1u);
    const auto before = p.n().open_path;
    p.keys("enter");  // no rows: the focus moves, nothing opens
    EXPECT_EQ(p.n().open_path, before);
    EXPECT_TRUE(p.note_focused());

    p.keys("cmd-f");
    p.type("   ");  // only spaces end the search
    EXPECT_FALSE(p.n().hits);
    EXPECT_EQ(p.visible_titles().size(), 3u);
    EXPECT_EQ(p.shown("Always here"), 1u);
  }
}

// A renamed note's rows move to its new name by key: the hits are those of an index
// built afresh, and no row is left under the old name.
TEST(Notepad, RenamingKeepsTheSearchRight) {
  for (const bool database_file : {false, true}) {
    SCOPED_TRACE(database_file ? "database file" : "database in memory");
    Pad p(
        [](const fs::path& folder) {
          write_file(folder / "Untitled.md", "# Milk run\nmilk and bread");
          write_file(folder / "Plans.md", "# Plans\nbuy milk later");
          write_file(folder / "Milk run.md", "stale rows under the new name");
        },
        database_file);
    p.t.advance_clock(std::chrono::milliseconds(300));  // the first index sync
    // Rows the new name still has from a note gone meanwhile.
    fs::remove(p.folder / "Milk run.md");
    p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "Untitled.md", cx); });
    p.keys("cmd-down");
    p.type(" for the milk shake");
    p.act([](Notepad& n, auto& cx) { n.on_leave(cx); });
    ASSERT_EQ(p.n().open_path, p.folder / "Milk run.md");
    EXPECT_EQ(p.indexed_paths(),
              (std::vector<std::string>{"Milk run.md", "Plans.md", "Scratch.md"}));

    auto fresh = tavlin_store::open_in_memory();
    sync_note_index(fresh, list_notes(p.folder));
    for (const char* text : {"milk", "stale", "shake", "plans"})
      EXPECT_EQ(search(p.db(), p.folder, text), search(fresh, p.folder, text)) << text;
    for (const char* name : {"Untitled.md", "Milk run.md"}) {
      auto count = tavlin_store::Statement::prepare(
          p.db(), "SELECT count(*) FROM notes_fts WHERE path = ?1");
      ASSERT_TRUE(count);
      ASSERT_TRUE(count->bind({(p.folder / name).native()}));
      ASSERT_TRUE(count->step());
      EXPECT_EQ(count->int_column(0).value_or(-1), name == std::string("Untitled.md") ? 0 : 1);
    }
    p.keys("cmd-f");
    p.type("shake");
    EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Milk run"}));
  }
}

// Hits come from a worker: a keystroke starts a search and returns; the hits are
// shown when they come, and those of an older text never replace a newer one's.
TEST(Notepad, TheNewestSearchWinsWhateverOrderTheHitsComeIn) {
  for (const bool older_comes_last : {false, true}) {
    SCOPED_TRACE(older_comes_last ? "older hits come last" : "older hits come first");
    Pad p([](const fs::path& folder) {
      write_file(folder / "Apple.md", "# Apple");
      write_file(folder / "Banana.md", "# Banana");
    });
    std::promise<void> release_older;
    auto released = release_older.get_future().share();
    const fs::path folder = p.folder;
    p.act([&](Notepad& n, auto&) {
      n.run_search = [&, released, folder](const fs::path&, const std::string& text) {
        const std::string name = text == "a" ? "Apple.md" : "Banana.md";
        if (text == "a") released.wait();
        return std::optional<std::vector<SearchHit>>(
            std::vector<SearchHit>{{(folder / name).native(), "x"}});
      };
    });
    auto set_search = [&](std::string_view text) {
      // The field's change, without waiting for the worker.
      p.pad.update(p.app(), [&](Notepad& n, Notepad::Cx& cx) {
        n.search_editor.update(
            p.app(), [&](Field& f, Field::Cx& fcx) { f.set_text(std::string(text), fcx); });
        n.search(cx);
      });
    };
    set_search("a");
    EXPECT_FALSE(p.n().hits);  // the keystroke did not wait for the hits
    set_search("b");
    if (older_comes_last) {
      // The newer hits are shown while the older search still runs.
      for (int tries = 0; tries < 5000 && !p.n().hits; ++tries) {
        p.app().update([](ui::App& app) { app.foreground().run_ready(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Banana"}));
    }
    release_older.set_value();
    p.t.run_until_parked();
    EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Banana"}));
    EXPECT_EQ(p.shown("Apple"), 0u);
  }
}

// Rows are read ahead where a search is likely next: the notepad entered (the panel
// shown), cmd-f and a click in the search field, on every worker meant for it; not at
// start, where nobody has asked for the notepad yet.
TEST(Notepad, SearchRowsAreReadAheadWhereASearchIsLikely) {
  Pad p({}, true);
  std::mutex mutex;
  std::vector<std::string> prefixes;
  p.act([&](Notepad& n, auto&) {
    n.warm_threads = 2;
    n.warm_search = [&](const std::string& prefix) {
      std::lock_guard lock(mutex);
      prefixes.push_back(prefix);
    };
  });
  auto read_ahead = [&](size_t count, int tries = 5000) {
    for (; tries > 0; --tries) {
      {
        std::lock_guard lock(mutex);
        if (prefixes.size() >= count) return prefixes.size();
      }
      p.t.run_until_parked();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mutex);
    return prefixes.size();
  };
  p.t.advance_clock(std::chrono::milliseconds(400));  // the first index sync
  EXPECT_EQ(read_ahead(1, 50), 0u);
  p.act([&](Notepad& n, auto& cx) { n.on_enter(*p.window, cx); });
  EXPECT_EQ(read_ahead(1, 50), 0u);  // not before the panel has drawn
  p.t.advance_clock(std::chrono::milliseconds(150));
  EXPECT_EQ(read_ahead(2), 2u);
  p.keys("cmd-f");
  EXPECT_EQ(read_ahead(4), 4u);
  ASSERT_TRUE(p.t.click_on(*p.window, "note-search"));
  EXPECT_EQ(read_ahead(6), 6u);
  EXPECT_EQ(prefixes, std::vector<std::string>(6, ""));
}

TEST(Notepad, PreviousAndNextStopAtTheEnds) {
  Pad p([](const fs::path& folder) {
    write_file(folder / "A.md", "# A");
    write_file(folder / "B.md", "# B");
  });
  p.age("B.md", 100);
  p.act([](Notepad& n, auto& cx) { n.open_folder(n.folder, cx); });
  p.keys("cmd-alt-up");  // already the first row
  EXPECT_EQ(p.n().open_path, p.folder / "Scratch.md");
  p.keys("cmd-alt-down cmd-pagedown cmd-alt-down");
  EXPECT_EQ(p.n().open_path, p.folder / "B.md");
  p.keys("cmd-pageup");
  EXPECT_EQ(p.n().open_path, p.folder / "A.md");
  // The open note not among the rows: the step starts from the first.
  p.act([&](Notepad& n, auto&) { n.open_path = p.folder / "gone.md"; });
  p.keys("cmd-alt-down");
  EXPECT_EQ(p.n().open_path, p.folder / "A.md");
}

TEST(Notepad, ClickingARowOpensItAndTheNewNoteButtonMakesOne) {
  Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A\ntext"); });
  ASSERT_TRUE(p.t.click_on(*p.window, "note-1"));
  EXPECT_EQ(p.n().open_path, p.folder / "a.md");
  EXPECT_EQ(p.note().text(), "# A\ntext");
  EXPECT_TRUE(p.note_focused());
  ASSERT_TRUE(p.t.click_on(*p.window, "new-note"));
  EXPECT_EQ(p.n().open_path, p.folder / "Untitled.md");
  EXPECT_EQ(p.shown("Ctrl+N"), 1u);
}

TEST(Notepad, OutsideChangesReloadTheOpenNoteAsOneUndoStep) {
  Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A\nfirst"); });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
  write_file(p.folder / "a.md", "# A\nchanged elsewhere");
  p.act([](Notepad& n, auto& cx) { n.rescan(cx); });
  EXPECT_EQ(p.note().text(), "# A\nchanged elsewhere");
  EXPECT_EQ(p.n().saved_text, "# A\nchanged elsewhere");
  EXPECT_EQ(p.file("a.md"), "# A\nchanged elsewhere");  // nothing written back
  // Undo brings back the text before the reload, which differs and is saved.
  p.keys("cmd-z");
  EXPECT_EQ(p.note().text(), "# A\nfirst");
  EXPECT_EQ(p.file("a.md"), "# A\nfirst");
}

TEST(Notepad, TheWatcherFollowsAnotherProgramsWrite) {
  Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A\nfirst"); });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
  write_file(p.folder / "a.md", "# A\nfrom the watcher");
  // The notification arrives on the watcher's thread; the rescan waits 150 ms of the
  // test clock after it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (p.note().text() != "# A\nfrom the watcher" &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    p.t.run_until_parked();
    p.t.advance_clock(std::chrono::milliseconds(150));
  }
  EXPECT_EQ(p.note().text(), "# A\nfrom the watcher");
}

// Real notifications of our own atomic save, then of other programs' changes.
TEST(Notepad, OnlyOurOwnSaveOfTheOpenNoteSparesTheRescan) {
  tavlin_testing::TempDir dir;
  const fs::path folder = dir / "Notes", note = folder / "a.md";
  fs::create_directory(folder);
  write_file(note, "# A\nold");
  write_file(folder / "b.md", "# B");
  auto [sender, receiver] = ui::channel<FolderEvent>();
  std::string error;
  auto watcher = tavlin_platform::FolderWatcher::start(folder, std::move(sender), &error);
  ASSERT_TRUE(watcher) << error;
  // Everything up to the notification for `path`, and what follows at once.
  auto events_until = [&](const fs::path& path) {
    std::vector<FolderEvent> seen;
    while (auto event = tavlin_testing::receive_for(receiver, std::chrono::seconds(10))) {
      seen.push_back(*event);
      if (event->path == path) break;
    }
    while (auto event = tavlin_testing::receive_for(receiver, std::chrono::milliseconds(50)))
      seen.push_back(*event);
    return seen;
  };

  ASSERT_TRUE(save_note(note, "# A\nours"));
  const std::vector<FolderEvent> ours = events_until(note);
  EXPECT_TRUE(only_own_save(ours, note, "# A\nours"));
  // The note no longer holds what we wrote, or never did.
  EXPECT_FALSE(only_own_save(ours, note, "# A\nour"));
  // Another program's write, and notifications of any other kind or file.
  write_file(note, "# A\nyours");
  EXPECT_FALSE(only_own_save(events_until(note), note, "# A\nours"));
  EXPECT_FALSE(only_own_save(ours, note, "# A\nours"));
  for (const FolderEvent& other :
       {FolderEvent{FolderEvent::Kind::Modified, folder / "b.md", 0, ""},
        FolderEvent{FolderEvent::Kind::Created, folder / ".a.md.tmp-1-0-0", 0, ""},
        FolderEvent{FolderEvent::Kind::Overflow, folder, 0, ""},
        FolderEvent{FolderEvent::Kind::FolderGone, folder, 0, ""}}) {
    std::vector<FolderEvent> burst = ours;
    burst.push_back(other);
    write_file(note, "# A\nours");
    EXPECT_FALSE(only_own_save(burst, note, "# A\nours")) << other.path;
  }
  // A note replaced by a link holding the same text is not what we wrote.
  fs::remove(note);
  write_file(folder / "c.md", "# A\nours");
  fs::create_symlink(folder / "c.md", note);
  EXPECT_FALSE(only_own_save(ours, note, "# A\nours"));
}

TEST(Notepad, AnOutsideEditRightAfterOurSaveStillShows) {
  Pad p([](const fs::path& folder) {
    write_file(folder / "a.md", "# A\nfirst");
    write_file(folder / "b.md", "# B");
  });
  p.age("a.md", 100);
  p.age("b.md", 50);
  p.act([](Notepad& n, auto& cx) { n.rescan(cx); });
  ASSERT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch", "B", "A"}));
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
  auto follow_watcher = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      p.t.run_until_parked();
      p.t.advance_clock(std::chrono::milliseconds(150));
    }
  };
  // Our own save moves the note up, as the listing orders it.
  p.keys("cmd-down");
  p.type("!");
  follow_watcher([&] { return p.visible_titles()[1] == "A"; });
  EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch", "A", "B"}));
  EXPECT_EQ(p.n().notes, list_notes(p.folder));
  // Another program writes the note just after our save.
  p.type("?");
  write_file(p.folder / "a.md", "# A\nfrom elsewhere");
  follow_watcher([&] { return p.note().text() == "# A\nfrom elsewhere"; });
  EXPECT_EQ(p.note().text(), "# A\nfrom elsewhere");
  EXPECT_EQ(p.n().saved_text, "# A\nfrom elsewhere");
  EXPECT_EQ(p.file("a.md"), "# A\nfrom elsewhere");
}

TEST(Notepad, ANoteDeletedOrRenamedElsewhereGivesWayToTheScratchNote) {
  for (bool rename : {false, true}) {
    Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A"); });
    p.t.advance_clock(std::chrono::milliseconds(300));
    p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
    if (rename) {
      fs::rename(p.folder / "a.md", p.folder / "b.md");
    } else {
      fs::remove(p.folder / "a.md");
    }
    p.act([](Notepad& n, auto& cx) { n.rescan(cx); });
    EXPECT_EQ(p.n().open_path, p.folder / "Scratch.md") << rename;
    EXPECT_FALSE(fs::exists(p.folder / "a.md"));
    EXPECT_EQ(p.indexed_paths(), rename ? (std::vector<std::string>{"Scratch.md", "b.md"})
                                        : (std::vector<std::string>{"Scratch.md"}));
  }
}

TEST(Notepad, AVanishedFolderComesBackAtTheNextRescan) {
  Pad p;
  fs::remove_all(p.folder);
  p.act([](Notepad& n, auto& cx) { n.rescan(cx); });
  EXPECT_TRUE(fs::is_regular_file(p.folder / "Scratch.md"));
  EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch"}));
}

TEST(Notepad, SwitchingTheFolderInSettingsRenamesTheNoteAndOpensTheNewScratch) {
  Pad p;
  p.keys("cmd-n");
  p.type("Trip");
  p.keys("cmd-f");
  p.type("trip");
  const fs::path other = p.dir / "Other";
  tavlin_core::settings::change_settings(p.app(),
                                         [&](auto& settings) { settings.notes_folder = other; });
  p.t.run_until_parked();
  EXPECT_TRUE(fs::exists(p.folder / "Trip.md"));
  EXPECT_EQ(p.n().folder, other);
  EXPECT_EQ(p.n().open_path, other / "Scratch.md");
  EXPECT_TRUE(fs::is_regular_file(other / "Scratch.md"));
  EXPECT_FALSE(p.n().hits);
  EXPECT_EQ(p.search_field().text(), "");
  // A result of the old folder is never shown in the new one.
  p.keys("cmd-f");
  p.type("trip");
  EXPECT_TRUE(p.visible_titles().empty());
  // Settings that leave the folder as it is change nothing.
  p.keys("escape");
  p.act([&](Notepad& n, auto& cx) { n.on_settings_changed(cx); });
  EXPECT_EQ(p.n().folder, other);
}

TEST(Notepad, AFailedSaveIsShownUntilASaveWorks) {
  Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A"); });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
  // A folder in the note's place cannot be written over, even by root.
  fs::remove(p.folder / "a.md");
  fs::create_directory(p.folder / "a.md");
  p.keys("cmd-down");
  p.type("!");
  ASSERT_TRUE(p.n().status);
  EXPECT_EQ(*p.n().status, "Can't save " + (p.folder / "a.md").string() + ": Is a directory");
  EXPECT_EQ(p.n().saved_text, "# A");
  EXPECT_EQ(p.shown("Can't save"), 1u);
  fs::remove(p.folder / "a.md");
  p.type("!");
  EXPECT_FALSE(p.n().status);
  EXPECT_EQ(p.file("a.md"), "# A!!");
  EXPECT_EQ(p.shown("Can't save"), 0u);
}

TEST(Notepad, AReadOnlyNoteIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A"); });
  fs::permissions(p.folder / "a.md", fs::perms::owner_read);
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
  p.type("x");
  ASSERT_TRUE(p.n().status);
  EXPECT_EQ(*p.n().status, "Can't save " + (p.folder / "a.md").string() + ": Permission denied");
  EXPECT_EQ(p.file("a.md"), "# A");
}

TEST(Notepad, ANoteThatCannotBeReadOpensReadOnlyAndIsNeverWritten) {
  const std::string latin1 = "caf\xe9 au lait";
  Pad p([&](const fs::path& folder) { write_file(folder / "latin1.md", latin1); });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "latin1.md", cx); });
  EXPECT_TRUE(p.n().read_only);
  ASSERT_TRUE(p.n().status);
  EXPECT_EQ(*p.n().status,
            "Can't open " + (p.folder / "latin1.md").string() + ": it is not UTF-8 text");
  p.type("typed over");
  EXPECT_EQ(p.note().text(), "");
  EXPECT_EQ(p.file("latin1.md"), latin1);
  p.act([](Notepad& n, auto& cx) { n.on_leave(cx); });
  EXPECT_EQ(names_in(p.folder), (std::vector<std::string>{"Scratch.md", "latin1.md"}));
  // A rescan keeps it as it is; once another program makes it readable it is a note again.
  p.act([](Notepad& n, auto& cx) { n.rescan(cx); });
  EXPECT_EQ(p.n().open_path, p.folder / "latin1.md");
  write_file(p.folder / "latin1.md", "caf\u00e9");
  p.act([](Notepad& n, auto& cx) { n.rescan(cx); });
  EXPECT_FALSE(p.n().read_only);
  EXPECT_FALSE(p.n().status);
  EXPECT_EQ(p.note().text(), "caf\u00e9");
  // Opening another note drops the reason shown for this one.
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder, cx); });
  EXPECT_TRUE(p.n().read_only);
  EXPECT_EQ(*p.n().status, "Can't open " + p.folder.string() + ": it is not a regular file");
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "Scratch.md", cx); });
  EXPECT_FALSE(p.n().read_only);
  EXPECT_FALSE(p.n().status);
}

TEST(Notepad, ASymbolicLinkToANoteKeepsPointingAtIt) {
  Pad p([](const fs::path& folder) {
    write_file(folder.parent_path() / "elsewhere" / "real.md", "# Real");
    fs::create_directories(folder);
    fs::create_symlink(folder.parent_path() / "elsewhere" / "real.md", folder / "link.md");
  });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "link.md", cx); });
  p.keys("cmd-down");
  p.type("!");
  EXPECT_TRUE(fs::is_symlink(p.folder / "link.md"));
  EXPECT_EQ(read_file(p.dir / "elsewhere" / "real.md"), "# Real!");
}

TEST(Notepad, LinkAtFindsMarkdownLinksAndBareAddresses) {
  const std::string text = "see [x](file:///tmp/a.md) and https://example.com/a.\nnext";
  struct Case {
    size_t offset;
    std::optional<std::string> address;
  } cases[] = {
      {5, "file:///tmp/a.md"},        // the 'x'
      {4, "file:///tmp/a.md"},        // the '['
      {25, "file:///tmp/a.md"},       // just after the ')'
      {3, std::nullopt},              // the space before '['
      {30, "https://example.com/a"},  // within the address, without the final '.'
      {1, std::nullopt},              // a word
      {text.size(), std::nullopt},    // the next line
  };
  for (const auto& c : cases) EXPECT_EQ(link_at(text, c.offset), c.address) << c.offset;
  // An empty link text is no link, but its address is a bare URL without the ')'.
  EXPECT_EQ(link_at("[](https://a.example/x)", 5), "https://a.example/x");
  EXPECT_EQ(link_at("[](https://a.example/x)", 0), std::nullopt);
}

// Cmd-click on the link in `text` at `offset`.
void cmd_click(Pad& p, const std::string& text, size_t offset) {
  p.act([&](Notepad& n, auto&) {
    n.note_editor.update(p.app(), [&](Field& f, Field::Cx& fcx) {
      f.set_text(text, fcx);
      f.emit(editor::EditorEvent{editor::EditorEvent::CmdClick, offset}, fcx);
    });
  });
}

TEST(Notepad, CmdClickOpensOnlyWhatOpenUrlAccepts) {
  Pad p;
  cmd_click(p, "[x](https://example.com)", 1);
  cmd_click(p, "[x](notes/Scratch.md)", 1);
  cmd_click(p, "[x](--help)", 1);
  cmd_click(p, "[x](javascript alert)", 1);
  EXPECT_EQ(p.opened_urls, (std::vector<std::string>{"https://example.com"}));
  EXPECT_EQ(p.n().link_notice, std::nullopt);
}

// With no browser installed nothing opened and nothing was said. Now the status line says
// so for a while, also when the desktop's opener fails after it started, and a note's own
// problem comes back after it.
TEST(Notepad, ALinkNoApplicationOpensIsSpokenOfForAWhile) {
  Pad p;
  p.link_handler = false;
  cmd_click(p, "see https://example.com/a for more", 6);
  EXPECT_EQ(p.opened_urls, (std::vector<std::string>{"https://example.com/a"}));
  EXPECT_EQ(p.n().link_notice, "No application here opens https: links");
  EXPECT_EQ(p.shown("No application here opens https: links"), 1u);
  p.t.advance_clock(std::chrono::seconds(3));
  EXPECT_EQ(p.shown("No application here opens"), 0u);

  p.link_handler = true;
  cmd_click(p, "[mail](mailto:ada@example.org)", 1);
  EXPECT_EQ(p.shown("No application here opens"), 0u);
  p.act([](Notepad& n, auto&) { n.status = "Can't open the note"; });
  ASSERT_EQ(p.open_failed.size(), 2u);
  p.open_failed.back()();  // xdg-open ended in failure
  p.t.run_until_parked();
  EXPECT_EQ(p.shown("No application here opens mailto: links"), 1u);
  EXPECT_EQ(p.shown("Can't open the note"), 0u);
  p.t.advance_clock(std::chrono::seconds(3));
  EXPECT_EQ(p.shown("No application here opens"), 0u);
  EXPECT_EQ(p.shown("Can't open the note"), 1u);
}

// The desktop's own opener, on a desktop of our making: with no browser among its
// applications xdg-open is not run; with one, what xdg-open writes stays out of standard
// error, and its failure is said in the panel and in one line of our own. A browser that
// $BROWSER names counts for web links, as xdg-open falls back to it.
TEST(Notepad, WithTheDesktopsOpenerALinkNothingOpensIsSpokenOf) {
  Pad p;
  p.app().set_global(DesktopAccess{});
  const fs::path bin = p.dir / "bin", share = p.dir / "share", ran = p.dir / "ran";
  write_file(bin / "xdg-open",
             "#!/bin/sh\n"
             "echo \"$1\" >> '" + ran.string() + "'\n"
             "for b in x-www-browser firefox www-browser lynx w3m; do\n"
             "  echo \"/usr/bin/xdg-open: 882: $b: not found\" >&2\n"
             "done\n"
             "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
             "exit 3\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const char* system_path = std::getenv("PATH");
  const std::string path = bin.string() + ":" + (system_path ? system_path : "/usr/bin:/bin");
  tavlin_testing::ScopedEnv env[] = {
      {"PATH", path.c_str()},
      {"XDG_CONFIG_HOME", (p.dir / "config").c_str()},
      {"XDG_CONFIG_DIRS", (p.dir / "etc").c_str()},
      {"XDG_DATA_HOME", (p.dir / "home").c_str()},
      {"XDG_DATA_DIRS", share.c_str()},
      {"BROWSER", nullptr}};
  write_file(share / "applications" / "editor.desktop",
             "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %f\n"
             "MimeType=text/plain;text/html;\n");
  // Until the notice shows: xdg-open's verdict comes from a thread of its own.
  auto notice_shown = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!p.n().link_notice && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
      p.t.run_until_parked();
    }
    return p.n().link_notice.has_value();
  };

  ::testing::internal::CaptureStderr();
  cmd_click(p, "see https://example.com/?key=s3cret", 6);
  EXPECT_EQ(p.n().link_notice, "No application here opens https: links");
  EXPECT_FALSE(fs::exists(ran));
  p.t.advance_clock(std::chrono::seconds(3));

  write_file(share / "applications" / "browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser %u\n"
             "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  cmd_click(p, "see https://example.com/?key=s3cret", 6);
  ASSERT_TRUE(notice_shown());
  EXPECT_EQ(p.shown("No application here opens https: links"), 1u);
  EXPECT_EQ(read_file(ran), "https://example.com/?key=s3cret\n");
  p.t.advance_clock(std::chrono::seconds(3));

  fs::remove(share / "applications" / "browser.desktop");
  tavlin_testing::ScopedEnv browser("BROWSER", "browser");
  cmd_click(p, "[x](http://example.org)", 1);
  ASSERT_TRUE(notice_shown());
  EXPECT_EQ(read_file(ran), "https://example.com/?key=s3cret\nhttp://example.org\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavlin: xdg-open could not open the https: link (exit status 3)\n"
            "tavlin: xdg-open could not open the http: link (exit status 3)\n");
}

TEST(Notepad, WritingToolsSayWhyTheyCannotRun) {
  struct Case {
    bool setting;
    std::string note;
    std::string message;
  } cases[] = {
      {true, "", "Write something first, or select the text to work on."},
      {true, "  \n ", "Write something first, or select the text to work on."},
      {false, "text",
       "The local model is turned off in Settings, or tavlin-ai isn't installed beside Tavlin."},
  };
  for (const auto& c : cases) {
    Pad p;
    tavlin_core::settings::change_settings(
        p.app(), [&](auto& settings) { settings.apple_intelligence = c.setting; });
    p.type(c.note);
    p.keys("cmd-j");
    const auto& state = p.n().writing_tools.read(p.app()).state();
    ASSERT_TRUE(state.is<WritingToolsState::Message>()) << c.note;
    EXPECT_EQ(std::get<WritingToolsState::Message>(state.value).text, c.message);
    EXPECT_EQ(p.shown(c.message.substr(0, 20)), 1u) << p.window->display_list().dump();
  }
  Pad p;
  p.act([](Notepad& n, auto&) { n.model_installed = [] { return false; }; });
  p.type("text");
  p.keys("cmd-j");
  EXPECT_EQ(p.shown("The local model is turned off"), 1u);
}

// The notepad and its writing tools in each state they can be opened in.
TEST(Notepad, NoTextSpeaksToAMacUser) {
  std::vector<std::string> found;
  auto look = [&](Pad& p, const std::string& state) {
    p.t.run_until_parked();
    for (auto& text : tavlin_testing::mac_texts(p.window->display_list()))
      found.push_back(state + ": " + text);
  };
  {
    Pad p;
    look(p, "a new folder");
    p.keys("cmd-j");
    look(p, "writing tools with nothing to work on");
    p.keys("escape");
    p.type("teh cat");
    p.keys("cmd-j");
    look(p, "writing tools");
    p.keys("enter");
    look(p, "asking");
    ASSERT_EQ(p.sent.size(), 1u);
    p.sent[0].replies.send({ai::AiReply::Kind::Done, "the cat"});
    look(p, "the answer");
    p.keys("escape");
    p.app().global<ai::Ai>().problem = "The local model isn't available.";
    p.keys("cmd-j");
    look(p, "a problem remembered");
    p.keys("escape cmd-f");
    look(p, "searching");
  }
  Pad p;
  p.act([](Notepad& n, auto&) { n.model_installed = [] { return false; }; });
  p.type("text");
  p.keys("cmd-j");
  look(p, "without tavlin-ai");
  EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(Notepad, AWritingToolsAnswerReplacesTheSelectionAndIsOneUndo) {
  Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A\nteh cat sat\nend"); });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
  p.n().note_editor.update(p.app(), [](Field& f, Field::Cx& cx) {
    f.set_selection({4, 15, false}, cx);
  });
  p.keys("cmd-j");
  EXPECT_TRUE(p.window->is_focused(p.n().writing_tools.read(p.app()).focus_handle().id()));
  p.keys("enter");  // Tidy up
  ASSERT_EQ(p.sent.size(), 1u);
  EXPECT_EQ(p.sent[0].text, "teh cat sat");
  p.sent[0].replies.send({ai::AiReply::Kind::Done, "The cat sat."});
  p.t.run_until_parked();
  p.keys("enter");  // put it in
  EXPECT_EQ(p.note().text(), "# A\nThe cat sat.\nend");
  EXPECT_EQ(p.note().selection(), (editor::Selection{4, 16, false}));
  EXPECT_EQ(p.file("a.md"), "# A\nThe cat sat.\nend");
  EXPECT_TRUE(p.note_focused());
  p.keys("cmd-z");
  EXPECT_EQ(p.note().text(), "# A\nteh cat sat\nend");
  EXPECT_EQ(p.file("a.md"), "# A\nteh cat sat\nend");
}

TEST(Notepad, AnAnswerForAnotherNoteOrChangedTextIsNotPutIn) {
  Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A\nbody"); });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
  auto apply = [&](std::string note, size_t start, size_t end, std::string input) {
    p.act([&](Notepad& n, auto& cx) {
      n.on_writing_tools_event(
          {writing_tools::WritingToolsEvent::Apply{"NEW", start, end, note, input}}, cx);
    });
  };
  const std::string here = (p.folder / "a.md").string();
  apply((p.folder / "Scratch.md").string(), 0, 8, "# A\nbody");  // another note
  apply(here, 4, 8, "bod");                                      // the text changed
  apply(here, 4, 80, "body");                                    // past the end
  EXPECT_EQ(p.note().text(), "# A\nbody");
  EXPECT_EQ(p.n().status, std::string(writing_tools::kNoteChanged));
  apply(here, 4, 8, "body");
  EXPECT_EQ(p.note().text(), "# A\nNEW");
  EXPECT_FALSE(p.n().status);  // the save that followed cleared it
}

TEST(Notepad, LongTitlesAreCutWithAnEllipsis) {
  const std::string title(120, 'w');
  Pad p([&](const fs::path& folder) { write_file(folder / "long.md", "# " + title); });
  const auto runs = p.window->display_list().runs_containing("www");
  ASSERT_EQ(runs.size(), 1u) << p.window->display_list().dump();
  EXPECT_TRUE(runs[0]->text.ends_with("\u2026")) << runs[0]->text;
  EXPECT_LT(runs[0]->text.size(), title.size());
}

// Saves are whole or not at all: a writer killed at any point leaves the old text or the
// new one, never a mix or an empty note.
TEST(NoteSaves, AWriterKilledAtRandomPointsLeavesEveryNoteWhole) {
  tavlin_testing::TempDir dir;
  const fs::path note = dir / "note.md";
  // The two texts the writer saves in turn.
  const std::string texts[2] = {std::string(96 << 10, 'a') + "\nold",
                                std::string(64 << 10, 'b') + "\nnew"};
  ASSERT_TRUE(save_note(note, texts[0]));
  std::mt19937 random(20);
  std::uniform_int_distribution<int> delay_us(0, 2000);
  std::uniform_int_distribution<int> saves(1, 2);
  int changed = 0;
  std::string last = texts[0];
  for (int round = 0; round < 1000; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    char* argv[] = {const_cast<char*>(NOTE_WRITER), const_cast<char*>(note.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, NOTE_WRITER, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    // One or two saves done, whatever the load: the note has changed in about half of the
    // rounds, and the kill falls at any point of the save that follows.
    for (int done = saves(random); done > 0; --done) {
      char byte = 0;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(child, SIGKILL);
    close(ready[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string text = read_file(note);
    ASSERT_TRUE(text == texts[0] || text == texts[1])
        << "round " << round << ", " << text.size() << " bytes";
    changed += text != last;
    last = text;
  }
  // The writer did get to write: the kills fell at many points.
  EXPECT_GT(changed, 100);
  // Only the note and, from the kills, hidden leftovers that no listing shows.
  EXPECT_EQ(list_notes(dir.path()).size(), 1u);
}

}  // namespace
}  // namespace tavlin::accessories::notepad
