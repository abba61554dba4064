// The notepad's search: hits as typed, on a worker, the newest winning, rows read ahead.
#include "app/accessories/notepad/tests/pad.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace tavlin::accessories::notepad {
namespace {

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

}  // namespace
}  // namespace tavlin::accessories::notepad
