// The notepad on the test backend, against notes folders in temporary folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "app/accessories/notepad/tests/pad.h"
#include "platform/watch/folder_watcher.h"
#include "testing/mac_texts.h"
#include "testing/receive.h"

namespace tavlin::accessories::notepad {
namespace {

using tavlin_platform::FolderEvent;
using writing_tools::WritingToolsState;

// Drives the notepad through the test UI backend and checks its state, the files on disk, the
// search index and the display list after each step. Most tests build a Pad over a notes folder
// inside a temporary folder, send key chords and typed text through the installed key bindings,
// and move the test clock where the notepad waits before indexing or rescanning. Tests that depend
// on the real folder watcher thread poll with a wall-clock deadline while draining tasks and
// advancing the test clock. The last test spawns a separate writer process and kills it at random
// moments to check that every save leaves a whole note.
TEST(Notepad, WithoutAFolderItSaysSoAndWritesNothing) {
  ui::testing::TestApp t;
  tavlin_testing::TempDir dir;
  // Data the notepad writes outside the notes folder, such as the Trash under data/Trash, is sent
  // into the temporary folder, so the walk at the end can check that nothing was written at all.
  tavlin_testing::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").c_str()};
  tavlin_core::settings::Database db{tavlin_store::open_in_memory()};
  // Settings are read from the database before the database itself is moved into the app's
  // globals; the other order would read from a moved-from object.
  t.app().set_global(tavlin_core::settings::load_settings(db));
  t.app().set_global(std::move(db));
  t.app().set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                     tavlin_core::theme::Appearance::Light));
  t.app().set_global(ai::Ai{});
  install_key_bindings(t.app());
  // No folder is given, so this notepad has nowhere to keep notes.
  auto pad = Notepad::make(t.app(), std::nullopt);
  auto& window = t.open_window({.bounds = ui::Bounds{{0, 0}, {720, 480}}},
                               [&](ui::Window& w, ui::App&) { w.set_root(pad); });
  // Lets the window draw and pending tasks finish before the status and the display list are read.
  t.run_until_parked();
  EXPECT_EQ(pad.read(t.app()).status, std::string(Notepad::kNoNotesFolder));
  EXPECT_TRUE(window.display_list().runs_containing(Notepad::kNoNotesFolder).size() > 0);

  // The typed text has to reach the note editor, so it takes the focus first.
  window.focus(pad.read(t.app()).note_editor.read(t.app()).focus_handle);
  t.simulate_input(window, "kept nowhere");
  pad.update(t.app(), [](Notepad& n, Notepad::Cx& cx) { n.new_note(cx); });
  t.run_until_parked();
  EXPECT_EQ(pad.read(t.app()).note_editor.read(t.app()).text(), "");
  EXPECT_TRUE(pad.read(t.app()).notes.empty());
  // Every entry under the temporary folder, the data home included, must be a folder or other
  // non-file: no note, trash or index file was made.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

TEST(Notepad, OpensTheFolderOnItsScratchNote) {
  Pad p([](const fs::path& folder) { write_file(folder / "Scratch.md", "scribbles"); });
  EXPECT_EQ(p.n().open_path, p.folder / "Scratch.md");
  EXPECT_EQ(p.note().text(), "scribbles");
  // Loading the note is not an edit, so there is nothing to undo.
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
  // cmd-n creates the file at once, before anything is typed; the mask keeps only the permission
  // bits, which must be owner read and write.
  ASSERT_EQ(stat((p.folder / "Untitled.md").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  std::vector<std::string> seen;
  // The file is read after each single keystroke, so each prefix in turn must already be on disk:
  // one save per change.
  for (char c : std::string("Hello")) {
    p.type(std::string(1, c));
    seen.push_back(p.file("Untitled.md"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"H", "He", "Hel", "Hell", "Hello"}));
  EXPECT_EQ(p.n().saved_text, "Hello");
  // The first line gives the title; Scratch stays the first row.
  EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch", "Hello"}));
  EXPECT_EQ(p.shown("Hello"), 2u);  // the row and the editor
  EXPECT_EQ(p.shown("now"), 1u);
  // Saved with the note's permissions, and indexed once typing pauses.
  ASSERT_EQ(stat((p.folder / "Untitled.md").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // 500 ms of the test clock passes the pause after typing, after which the new file is in the
  // index.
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
  // "Hello" was taken, so the second note becomes "Hello 2.md" when cmd-alt-down leaves it, and
  // its text is kept as typed.
  EXPECT_EQ(names_in(p.folder), (std::vector<std::string>{"Hello 2.md", "Hello.md", "Scratch.md"}));
  EXPECT_EQ(p.file("Hello 2.md"), "Hello\nmore");
  EXPECT_EQ(p.n().open_path, p.folder / "Hello.md");

  // A title whose stem the file already has renames nothing.
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "Hello 2.md", cx); });
  // cmd-down puts the caret at the end, so " again" lands on the second line and the title stays
  // "Hello", which the stem "Hello 2" already starts with.
  p.keys("cmd-down");
  p.type(" again");
  p.act([](Notepad& n, auto& cx) { n.on_leave(cx); });
  EXPECT_EQ(p.n().open_path, p.folder / "Hello 2.md");
}

TEST(Notepad, TheScratchNoteIsNeverRenamedOrTrashed) {
  Pad p;
  p.type("# Groceries\nmilk");
  EXPECT_EQ(p.file("Scratch.md"), "# Groceries\nmilk");
  // The scratch row keeps its fixed title even though the text begins with a heading.
  EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch"}));
  p.act([](Notepad& n, auto& cx) { n.on_leave(cx); });
  p.keys("cmd-shift-backspace");
  EXPECT_EQ(names_in(p.folder), (std::vector<std::string>{"Scratch.md"}));
  EXPECT_EQ(p.n().open_path, p.folder / "Scratch.md");
  // Trashing the scratch note is refused without any status message.
  EXPECT_FALSE(p.n().status);
}

TEST(Notepad, ANoteWithoutATitleKeepsItsName) {
  Pad p([](const fs::path& folder) { write_file(folder / "Untitled.md", ""); });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "Untitled.md", cx); });
  // A heading made only of "#" signs counts as no title.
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
  // Re-reads the listing so the changed ages take effect; a larger age puts a note lower, as the
  // expected order shows.
  p.act([](Notepad& n, auto& cx) { n.open_folder(n.folder, cx); });
  ASSERT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch", "A", "B"}));
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "b.md", cx); });
  p.keys("cmd-shift-backspace");  // the last one: the note now last opens
  EXPECT_EQ(p.n().open_path, p.folder / "a.md");
  // The trashed file lands under the data home's Trash, which points into the temporary folder.
  EXPECT_TRUE(fs::exists(p.dir / "data" / "Trash" / "files" / "b.md"));
  p.keys("cmd-shift-backspace");  // the only one besides the scratch note
  EXPECT_EQ(p.n().open_path, p.folder / "Scratch.md");
  EXPECT_EQ(names_in(p.folder), (std::vector<std::string>{"Scratch.md"}));

  // A Trash that refuses leaves the note open and listed.
  write_file(p.folder / "c.md", "# C");
  p.act([&](Notepad& n, auto& cx) {
    // c.md was written behind the notepad's back, so the listing is refreshed by hand before it is
    // opened.
    n.notes = list_notes(n.folder);
    n.open_note(p.folder / "c.md", cx);
  });
  // A plain file named blocker means blocker/data cannot be made into a folder, so moving to the
  // Trash fails.
  write_file(p.dir / "blocker", "");
  tavlin_testing::ScopedEnv blocked("XDG_DATA_HOME", (p.dir / "blocker" / "data").c_str());
  p.keys("cmd-shift-backspace");
  ASSERT_TRUE(p.n().status);
  // rfind from position 0 checks that the status begins with this text.
  EXPECT_EQ(p.n().status->rfind("Can't move the note to the Trash: ", 0), 0u);
  EXPECT_EQ(p.n().open_path, p.folder / "c.md");
  EXPECT_TRUE(fs::exists(p.folder / "c.md"));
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
  // Three steps down from Scratch over the two rows end on B, the last row: no step goes past it.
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
  // Here the element named note-1 is the row for a.md, just below Scratch.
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
  // Rescans directly, without waiting for the watcher, so the reload happens at once.
  p.act([](Notepad& n, auto& cx) { n.rescan(cx); });
  EXPECT_EQ(p.note().text(), "# A\nchanged elsewhere");
  EXPECT_EQ(p.n().saved_text, "# A\nchanged elsewhere");
  // The reloaded text is taken as saved, so nothing is written back to the file.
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
  // Events from the watcher's thread arrive on this channel's receiver.
  auto [sender, receiver] = ui::channel<FolderEvent>();
  std::string error;
  // A failed start returns an empty watcher and fills in the error for the assertion.
  auto watcher = tavlin_platform::FolderWatcher::start(folder, std::move(sender), &error);
  ASSERT_TRUE(watcher) << error;
  // Everything up to the notification for `path`, and what follows at once.
  auto events_until = [&](const fs::path& path) {
    std::vector<FolderEvent> seen;
    // The 10 s wait bounds a notification that never arrives; the loop stops at the first event
    // for the path.
    while (auto event = tavlin_testing::receive_for(receiver, std::chrono::seconds(10))) {
      seen.push_back(*event);
      if (event->path == path) break;
    }
    // Events that follow within 50 ms belong to the same save and are collected too.
    while (auto event = tavlin_testing::receive_for(receiver, std::chrono::milliseconds(50)))
      seen.push_back(*event);
    return seen;
  };

  ASSERT_TRUE(save_note(note, "# A\nours"));
  const std::vector<FolderEvent> ours = events_until(note);
  // Our save of this note, with the file holding exactly the text we wrote, is recognized as ours
  // alone.
  EXPECT_TRUE(only_own_save(ours, note, "# A\nours"));
  // The note no longer holds what we wrote, or never did.
  EXPECT_FALSE(only_own_save(ours, note, "# A\nour"));
  // Another program's write, and notifications of any other kind or file.
  write_file(note, "# A\nyours");
  // After the outside write, both the new burst and the old one fail: the old one because the file
  // no longer holds "# A\nours".
  EXPECT_FALSE(only_own_save(events_until(note), note, "# A\nours"));
  EXPECT_FALSE(only_own_save(ours, note, "# A\nours"));
  // Each extra event is added to a burst that on its own would pass, and the text is written back
  // each time, so the added event alone makes the check fail.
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
  // Same text, but the note is now a link, so it is not what our save left.
  EXPECT_FALSE(only_own_save(ours, note, "# A\nours"));
}

TEST(Notepad, AnOutsideEditRightAfterOurSaveStillShows) {
  Pad p([](const fs::path& folder) {
    write_file(folder / "a.md", "# A\nfirst");
    write_file(folder / "b.md", "# B");
  });
  p.age("a.md", 100);
  p.age("b.md", 50);
  // Rescans so the listing picks up the changed ages: B, being newer, is above A.
  p.act([](Notepad& n, auto& cx) { n.rescan(cx); });
  ASSERT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch", "B", "A"}));
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
  // Polls like the watcher test above until the condition holds or 20 s pass.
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
  // After our save A is the newest note, so it moves to the row just below Scratch.
  follow_watcher([&] { return p.visible_titles()[1] == "A"; });
  EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch", "A", "B"}));
  // The notepad's list matches a fresh listing of the folder after our own save.
  EXPECT_EQ(p.n().notes, list_notes(p.folder));
  // Another program writes the note just after our save.
  p.type("?");
  // The outside write comes right after our save of "?"; the outside text must still replace the
  // editor's text.
  write_file(p.folder / "a.md", "# A\nfrom elsewhere");
  follow_watcher([&] { return p.note().text() == "# A\nfrom elsewhere"; });
  EXPECT_EQ(p.note().text(), "# A\nfrom elsewhere");
  EXPECT_EQ(p.n().saved_text, "# A\nfrom elsewhere");
  // The outside text becomes the saved text, and nothing is written over it.
  EXPECT_EQ(p.file("a.md"), "# A\nfrom elsewhere");
}

TEST(Notepad, ANoteDeletedOrRenamedElsewhereGivesWayToTheScratchNote) {
  for (bool rename : {false, true}) {
    Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A"); });
    // 300 ms of the test clock lets the first index sync run, so a.md is in the index before it
    // disappears.
    p.t.advance_clock(std::chrono::milliseconds(300));
    p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
    if (rename) {
      fs::rename(p.folder / "a.md", p.folder / "b.md");
    } else {
      fs::remove(p.folder / "a.md");
    }
    p.act([](Notepad& n, auto& cx) { n.rescan(cx); });
    EXPECT_EQ(p.n().open_path, p.folder / "Scratch.md") << rename;
    // Falling back to the scratch note does not write a.md again.
    EXPECT_FALSE(fs::exists(p.folder / "a.md"));
    // After a rename elsewhere, the new name is indexed in place of the old one.
    EXPECT_EQ(p.indexed_paths(), rename ? (std::vector<std::string>{"Scratch.md", "b.md"})
                                        : (std::vector<std::string>{"Scratch.md"}));
  }
}

TEST(Notepad, AVanishedFolderComesBackAtTheNextRescan) {
  Pad p;
  fs::remove_all(p.folder);
  p.act([](Notepad& n, auto& cx) { n.rescan(cx); });
  // The rescan makes the folder again, with a fresh scratch note.
  EXPECT_TRUE(fs::is_regular_file(p.folder / "Scratch.md"));
  EXPECT_EQ(p.visible_titles(), (std::vector<std::string>{"Scratch"}));
}

TEST(Notepad, SwitchingTheFolderInSettingsRenamesTheNoteAndOpensTheNewScratch) {
  Pad p;
  p.keys("cmd-n");
  p.type("Trip");
  p.keys("cmd-f");
  // A search is running in the old folder when the folder changes.
  p.type("trip");
  const fs::path other = p.dir / "Other";
  tavlin_core::settings::change_settings(p.app(),
                                         [&](auto& settings) { settings.notes_folder = other; });
  p.t.run_until_parked();
  // Leaving the old folder renames the open note after its title there.
  EXPECT_TRUE(fs::exists(p.folder / "Trip.md"));
  EXPECT_EQ(p.n().folder, other);
  EXPECT_EQ(p.n().open_path, other / "Scratch.md");
  EXPECT_TRUE(fs::is_regular_file(other / "Scratch.md"));
  // The search and its field are cleared with the change of folder.
  EXPECT_FALSE(p.n().hits);
  EXPECT_EQ(p.search_field().text(), "");
  // A result of the old folder is never shown in the new one.
  p.keys("cmd-f");
  p.type("trip");
  // "Trip" lives only in the old folder, so the same search in the new one finds nothing.
  EXPECT_TRUE(p.visible_titles().empty());
  // Settings that leave the folder as it is change nothing.
  p.keys("escape");
  // Called directly with unchanged settings: the folder stays as it is.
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
  // The status carries the system's error text for the failed save.
  EXPECT_EQ(*p.n().status, "Can't save " + (p.folder / "a.md").string() + ": Is a directory");
  // The saved text stays at the last successful save.
  EXPECT_EQ(p.n().saved_text, "# A");
  EXPECT_EQ(p.shown("Can't save"), 1u);
  fs::remove(p.folder / "a.md");
  // Once the folder is gone the next save works and writes the whole editor text, both "!"
  // included.
  p.type("!");
  EXPECT_FALSE(p.n().status);
  EXPECT_EQ(p.file("a.md"), "# A!!");
  EXPECT_EQ(p.shown("Can't save"), 0u);
}

TEST(Notepad, AReadOnlyNoteIsNotReplaced) {
  // Root ignores permission bits, so the test cannot fail the save there.
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A"); });
  // The file is left readable by its owner only, with no write permission.
  fs::permissions(p.folder / "a.md", fs::perms::owner_read);
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
  p.type("x");
  ASSERT_TRUE(p.n().status);
  EXPECT_EQ(*p.n().status, "Can't save " + (p.folder / "a.md").string() + ": Permission denied");
  // After the failed save the file is left as it was.
  EXPECT_EQ(p.file("a.md"), "# A");
}

TEST(Notepad, ANoteThatCannotBeReadOpensReadOnlyAndIsNeverWritten) {
  // The byte 0xE9 on its own is not valid UTF-8.
  const std::string latin1 = "caf\xe9 au lait";
  Pad p([&](const fs::path& folder) { write_file(folder / "latin1.md", latin1); });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "latin1.md", cx); });
  EXPECT_TRUE(p.n().read_only);
  ASSERT_TRUE(p.n().status);
  EXPECT_EQ(*p.n().status,
            "Can't open " + (p.folder / "latin1.md").string() + ": it is not UTF-8 text");
  p.type("typed over");
  // Typing into a note opened read-only changes nothing.
  EXPECT_EQ(p.note().text(), "");
  EXPECT_EQ(p.file("latin1.md"), latin1);
  p.act([](Notepad& n, auto& cx) { n.on_leave(cx); });
  // Leaving it renames nothing.
  EXPECT_EQ(names_in(p.folder), (std::vector<std::string>{"Scratch.md", "latin1.md"}));
  // A rescan keeps it as it is; once another program makes it readable it is a note again.
  p.act([](Notepad& n, auto& cx) { n.rescan(cx); });
  EXPECT_EQ(p.n().open_path, p.folder / "latin1.md");
  // The same word in valid UTF-8, so the next rescan opens it as a normal note.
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
  // The save writes through the link to the real file and leaves the link in place.
  EXPECT_TRUE(fs::is_symlink(p.folder / "link.md"));
  EXPECT_EQ(read_file(p.dir / "elsewhere" / "real.md"), "# Real!");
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
    // Turns the local model setting on or off per case.
    tavlin_core::settings::change_settings(
        p.app(), [&](auto& settings) { settings.apple_intelligence = c.setting; });
    // Empty or whitespace-only text counts as nothing to work on.
    p.type(c.note);
    p.keys("cmd-j");
    const auto& state = p.n().writing_tools.read(p.app()).state();
    ASSERT_TRUE(state.is<WritingToolsState::Message>()) << c.note;
    EXPECT_EQ(std::get<WritingToolsState::Message>(state.value).text, c.message);
    // Only the message's first 20 characters are matched, so the check does not depend on how the
    // whole message is laid out.
    EXPECT_EQ(p.shown(c.message.substr(0, 20)), 1u) << p.window->display_list().dump();
  }
  Pad p;
  // With the setting on but the model reported missing, the same "turned off" message appears.
  p.act([](Notepad& n, auto&) { n.model_installed = [] { return false; }; });
  p.type("text");
  p.keys("cmd-j");
  EXPECT_EQ(p.shown("The local model is turned off"), 1u);
}

// The notepad and its writing tools in each state they can be opened in.
TEST(Notepad, NoTextSpeaksToAMacUser) {
  std::vector<std::string> found;
  // Records every text mac_texts reports in the display list, labeled with the state, so a failure
  // names where it was seen.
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
    // Answers the one request that was sent, as the model would.
    p.sent[0].replies.send({ai::AiReply::Kind::Done, "the cat"});
    look(p, "the answer");
    p.keys("escape");
    // A problem left on the Ai global must also be shown in terms a Mac user reads.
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
  // None of the states may show such text.
  EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(Notepad, AWritingToolsAnswerReplacesTheSelectionAndIsOneUndo) {
  Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A\nteh cat sat\nend"); });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
  p.n().note_editor.update(p.app(), [](Field& f, Field::Cx& cx) {
    // Offsets 4 to 15 cover "teh cat sat": 4 skips "# A\n", and the phrase is 11 characters long.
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
  // The selection now covers the 12 characters of "The cat sat.", from 4 to 16.
  EXPECT_EQ(p.note().selection(), (editor::Selection{4, 16, false}));
  EXPECT_EQ(p.file("a.md"), "# A\nThe cat sat.\nend");
  EXPECT_TRUE(p.note_focused());
  // A single undo takes the whole answer back, and that undo is saved too.
  p.keys("cmd-z");
  EXPECT_EQ(p.note().text(), "# A\nteh cat sat\nend");
  EXPECT_EQ(p.file("a.md"), "# A\nteh cat sat\nend");
}

TEST(Notepad, AnAnswerForAnotherNoteOrChangedTextIsNotPutIn) {
  Pad p([](const fs::path& folder) { write_file(folder / "a.md", "# A\nbody"); });
  p.act([&](Notepad& n, auto& cx) { n.open_note(p.folder / "a.md", cx); });
  // Sends an Apply event with the replacement "NEW", a range, the note it was made for, and the
  // text that range is expected to hold.
  auto apply = [&](std::string note, size_t start, size_t end, std::string input) {
    p.act([&](Notepad& n, auto& cx) {
      n.on_writing_tools_event(
          {writing_tools::WritingToolsEvent::Apply{"NEW", start, end, note, input}}, cx);
    });
  };
  const std::string here = (p.folder / "a.md").string();
  apply((p.folder / "Scratch.md").string(), 0, 8, "# A\nbody");  // another note
  // Offsets 4 to 8 hold "body", not the expected "bod".
  apply(here, 4, 8, "bod");                                      // the text changed
  apply(here, 4, 80, "body");                                    // past the end
  EXPECT_EQ(p.note().text(), "# A\nbody");
  // Each refused answer leaves the text as it was and sets the note-changed status.
  EXPECT_EQ(p.n().status, std::string(writing_tools::kNoteChanged));
  // Note, range and text all match, so "body" at 4 to 8 becomes "NEW".
  apply(here, 4, 8, "body");
  EXPECT_EQ(p.note().text(), "# A\nNEW");
  // Putting in the answer saves the note, and that save clears the status.
  EXPECT_FALSE(p.n().status);  // the save that followed cleared it
}

TEST(Notepad, LongTitlesAreCutWithAnEllipsis) {
  const std::string title(120, 'w');
  Pad p([&](const fs::path& folder) { write_file(folder / "long.md", "# " + title); });
  const auto runs = p.window->display_list().runs_containing("www");
  // Exactly one run holds the long title, and it is shortened with a trailing ellipsis.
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
  // A fixed seed makes the delays and save counts the same in every run.
  std::mt19937 random(20);
  std::uniform_int_distribution<int> delay_us(0, 2000);
  std::uniform_int_distribution<int> saves(1, 2);
  int changed = 0;
  std::string last = texts[0];
  for (int round = 0; round < 1000; ++round) {
    int ready[2];
    // The writer's standard output is the pipe's write end; the test reads one byte for each
    // finished save.
    ASSERT_EQ(pipe(ready), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    // The child closes the read end it inherited, and the parent closes its copy of the write end
    // below.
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
    // Waits up to 2 ms, so the kill falls at a random point of the save in progress.
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(child, SIGKILL);
    close(ready[0]);
    int status = 0;
    // Reaps the killed child before the note is read.
    waitpid(child, &status, 0);
    const std::string text = read_file(note);
    ASSERT_TRUE(text == texts[0] || text == texts[1])
        << "round " << round << ", " << text.size() << " bytes";
    // Counts the rounds where a finished save changed the note.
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
