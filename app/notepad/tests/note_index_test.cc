/*
 * Tests the notepad's note index: syncing a folder listing into a time table (`notes_indexed`) and
 * a text table (`notes_fts`), prefix search with snippets, per-note replace, drop and move, a
 * worker-connection searcher with kept rows and warming, a background writer, and how hits map
 * back to listed notes. Each test writes notes with fixed modification times, syncs, then checks
 * the tables or search results. The fixture's in-memory database serves most tests. Tests that
 * need a second connection reopen `db` as a file under the temp directory, because the searcher
 * and writer factories return null for an in-memory database.
 */
#include "app/notepad/note_index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "store/database.h"
#include "testing/temp_dir.h"

namespace tavlin::accessories::notepad {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Writes the text, replacing any earlier content, then sets both access and modification time to
// `mtime` whole seconds. The inner scope closes the stream before the times are set, so a late
// flush cannot move the modification time the sync later compares.
void write_note(const fs::path& path, std::string_view text, int64_t mtime) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // For `utimensat`, element 0 is the access time and element 1 the modification time, both with
  // zero nanoseconds. A negative `mtime`, as in the -50 case below, is passed through unchanged.
  const struct timespec times[2] = {{static_cast<time_t>(mtime), 0},
                                    {static_cast<time_t>(mtime), 0}};
  // A fatal assertion here returns only from this helper; the calling test keeps running, with the
  // failure recorded.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Members are initialized in declaration order, so `folder` can be built from `temp`. Each test
// gets a fresh in-memory `db` that tests may replace.
class NoteIndex : public ::testing::Test {
 protected:
  tavlin_testing::TempDir temp;
  fs::path folder = temp / "Notes";
  tavlin_store::Connection db = tavlin_store::open_in_memory();

  void SetUp() override { fs::create_directory(folder); }

  // The listing and sync the notepad runs: the same listing as `list_notes`.
  std::vector<NoteEntry> sync() {
    auto notes = list_and_index_notes(db, folder);
    EXPECT_EQ(notes, list_notes(folder));
    return notes;
  }

  // (path, modified) rows of the bookkeeping table, and the paths of the text table.
  std::vector<tavlin_store::IndexedNote> indexed() {
    // Reads every time-table row through the store's reader. On a read error it records a failure
    // and returns an empty list, so the caller's matcher fails instead of dereferencing an empty
    // optional.
    auto s = tavlin_store::Statement::prepare(db, "SELECT path, modified FROM notes_indexed");
    auto rows = tavlin_store::read_indexed_notes(*s);
    EXPECT_TRUE(rows.has_value());
    return rows.has_value() ? *rows : std::vector<tavlin_store::IndexedNote>{};
  }
  // (path, title, body) of every text row, sorted.
  std::vector<std::vector<std::string>> text_rows(const tavlin_store::Connection& from) {
    // Takes the connection as an argument so two databases can be compared. Sorting removes any
    // dependence on rowid order, and the loop stops at once if preparing failed.
    auto s = tavlin_store::Statement::prepare(from, "SELECT path, title, body FROM notes_fts");
    std::vector<std::vector<std::string>> rows;
    while (s && *s->step())
      rows.push_back({*s->text_column(0), *s->text_column(1), *s->text_column(2)});
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The table name is spliced into the SQL and the path is bound as ?1, so quotes in paths need no
  // escaping. Returns -1 when the path has no row.
  int64_t rowid_of(std::string_view table, std::string_view path) {
    auto s = tavlin_store::Statement::prepare(
        db, "SELECT rowid FROM " + std::string(table) + " WHERE path = ?1");
    (void)s->bind({path});
    return *s->step() ? *s->int_column(0) : -1;
  }
  std::vector<std::string> text_paths() {
    // Reuses the hit reader on a path/body select and keeps only paths. Duplicates are kept, which
    // lets `Contains(a).Times(1)` catch two text rows for one path.
    auto s = tavlin_store::Statement::prepare(db, "SELECT path, body FROM notes_fts");
    auto rows = tavlin_store::read_note_hits(*s);
    std::vector<std::string> paths;
    for (auto& row : *rows) paths.push_back(row.path);
    return paths;
  }

  // Hit file names, sorted: ranks among equals are not the point here.
  std::vector<std::string> hit_names(std::string_view text) {
    // Names keep the order `search` returns them in; callers that compare sets sort the result
    // themselves.
    auto hits = search(db, folder, text);
    EXPECT_TRUE(hits.has_value()) << text;
    std::vector<std::string> names;
    if (hits)
      for (const auto& hit : *hits) names.push_back(fs::path(hit.path).filename());
    return names;
  }
};

// A note too large to read in full is indexed by its title line only, so its body word gives no
// hit while the same word in a small note does.
TEST_F(NoteIndex, TooLargeNotesAreFoundByTitleAlone) {
  write_note(folder / "Huge.md", "# Enormous log\nneedle\n", 100);
  // Extending with `truncate` pads the file with zero bytes up to 1 << 30 bytes, leaving the
  // written text at its start.
  ASSERT_EQ(truncate((folder / "Huge.md").c_str(), off_t{1} << 30), 0);
  write_note(folder / "Small.md", "Small\nneedle\n", 100);
  sync();
  EXPECT_THAT(hit_names("enormous"), ElementsAre("Huge.md"));
  EXPECT_THAT(hit_names("needle"), ElementsAre("Small.md"));
  EXPECT_EQ(indexed().size(), 2u);  // stored, so the next sync does not look again
}

// Every term must match as a prefix of some word in the note. For example, "GRO mil" keeps
// Groceries.md but drops Trip.md, which has "groceries" and no word starting with "mil". Quotes,
// operators and punctuation in the text are treated as plain characters.
TEST_F(NoteIndex, SearchFindsPrefixesOfEveryTerm) {
  write_note(folder / "Groceries.md", "# Groceries\nmilk, bread\n", 100);
  write_note(folder / "Milkshake.md", "Milkshake recipe\nice cream\n", 100);
  write_note(folder / "Trip.md", "Trip to Orléans\nbring groceries\n", 100);
  write_note(folder / "Ops.md", "AND NEAR notes \"quoted\" x-y*\n", 100);
  sync();
  const struct {
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"gro", {"Groceries.md", "Trip.md"}},
      {"GRO mil", {"Groceries.md"}},
      {"  mil  ", {"Groceries.md", "Milkshake.md"}},
      {"orleans", {"Trip.md"}},  // diacritics removed by the tokenizer
      {"near", {"Ops.md"}},
      {"\"quoted", {"Ops.md"}},
      {"AND NEAR -x*", {"Ops.md"}},  // operators are only words here
      {"x-y", {"Ops.md"}},
      {"bread OR ice", {}},
      {"!!!", {}},  // no term: the search is active with no hits
      {"zzz", {}},
  };
  // Results are sorted before comparing because hit order follows rank, which is not under test
  // here.
  for (const auto& c : cases) {
    auto names = hit_names(c.text);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.text;
  }
}

// Text with no non-blank character gives `nullopt`, meaning no search at all. This differs from
// "!!!" above, which gives an empty hit list.
TEST_F(NoteIndex, BlankSearchEndsTheSearch) {
  EXPECT_EQ(search(db, folder, ""), std::nullopt);
  EXPECT_EQ(search(db, folder, " \t\xE3\x80\x80\n"), std::nullopt);
}

// A snippet puts the note on one line, joining lines with single spaces (CRLF included), and wraps
// each matched word between the bytes \x01 and \x02.
TEST_F(NoteIndex, SnippetsMarkMatchesOnOneLine) {
  write_note(folder / "a.md", "alpha\nbeta gamma\r\ndelta", 100);
  sync();
  const struct {
    std::string text;
    std::string snippet;
  } cases[] = {
      {"beta",
       "alpha \x01"
       "beta\x02 gamma delta"},
      {"del gam",
       "alpha beta \x01gamma\x02 \x01"
       "delta\x02"},
  };
  for (const auto& c : cases) {
    auto hits = search(db, folder, c.text);
    ASSERT_TRUE(hits);
    EXPECT_THAT(*hits, ElementsAre(SearchHit{(folder / "a.md").native(), c.snippet})) << c.text;
  }
  // Forty words make a body longer than one snippet. The new time 200 makes the sync reread the
  // note, and the snippet around "word20" is then cut at the front, starting with an ellipsis.
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  write_note(folder / "a.md", words, 200);
  sync();
  auto hits = search(db, folder, "word20");
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_THAT((*hits)[0].snippet, StartsWith("…"));
  EXPECT_THAT((*hits)[0].snippet, HasSubstr("\x01word20\x02"));
}

// Search hides rows whose path is outside `folder` or whose file no longer exists, even though, as
// the count of 3 shows, those rows are still stored.
TEST_F(NoteIndex, SearchShowsOnlyExistingNotesOfTheFolder) {
  const fs::path other = temp / "Notes2";
  fs::create_directory(other);
  write_note(folder / "kept.md", "shared word", 100);
  write_note(folder / "gone.md", "shared word", 100);
  write_note(other / "elsewhere.md", "shared word", 100);
  sync();
  // Rows of the folder used before stay until the next sync.
  tavlin_store::index_note(db, (other / "elsewhere.md").native(), "", "shared word", 100);
  fs::remove(folder / "gone.md");
  EXPECT_EQ(indexed().size(), 3u);
  EXPECT_THAT(hit_names("shared"), ElementsAre("kept.md"));
}

// Sync stores each note's whole-second modification time and rereads a note only when it differs.
// A note that is not UTF-8 gets no row, and a negative time is stored as 0, as the expected
// `early` row shows.
TEST_F(NoteIndex, SyncFollowsTheListing) {
  write_note(folder / "a.md", "first apple", 100);
  write_note(folder / "b.md", "banana", 100);
  write_note(folder / "bad.md", "caf\xE9", 100);  // not UTF-8: never indexed
  write_note(folder / "early.md", "cherry", -50);
  sync();
  using Row = tavlin_store::IndexedNote;
  const std::string a = (folder / "a.md").native(), b = (folder / "b.md").native();
  const std::string early = (folder / "early.md").native();
  EXPECT_THAT(indexed(), UnorderedElementsAre(Row{a, 100}, Row{b, 100}, Row{early, 0}));
  EXPECT_THAT(hit_names("cherry"), ElementsAre("early.md"));

  // Same second: the note is not read again.
  write_note(folder / "a.md", "second apricot", 100);
  sync();
  EXPECT_THAT(hit_names("first"), ElementsAre("a.md"));
  EXPECT_THAT(hit_names("apricot"), IsEmpty());

  // Another second: read again; a vanished note loses its rows in both tables.
  write_note(folder / "a.md", "second apricot", 101);
  fs::remove(folder / "b.md");
  sync();
  EXPECT_THAT(hit_names("apricot"), ElementsAre("a.md"));
  EXPECT_THAT(hit_names("first"), IsEmpty());
  EXPECT_THAT(indexed(), UnorderedElementsAre(Row{a, 101}, Row{early, 0}));
  EXPECT_THAT(text_paths(), UnorderedElementsAre(a, early));
}

// Rows are found by the exact bound path. A name with quotes, a backslash, a tab and a control
// byte is replaced at time 200 and then removed without touching `plain.md`.
TEST_F(NoteIndex, PathsWithQuotesAndControlsAreMatchedExactly) {
  const std::string name = "say \"hi\" \\ back\tslash \x01.md";
  write_note(folder / name, "one", 100);
  write_note(folder / "plain.md", "plain", 100);
  sync();
  write_note(folder / name, "two", 200);
  sync();
  const std::string odd = (folder / name).native(), plain = (folder / "plain.md").native();
  EXPECT_THAT(text_paths(), UnorderedElementsAre(odd, plain));  // the old row went
  EXPECT_THAT(hit_names("two"), ElementsAre(name));
  fs::remove(folder / name);
  sync();
  EXPECT_THAT(text_paths(), ElementsAre(plain));
  EXPECT_THAT(indexed(), ElementsAre(tavlin_store::IndexedNote{plain, 100}));
}

// The title comes from the leading heading line, so "may" in "## Plan for May" gives a hit.
TEST_F(NoteIndex, SyncIndexesTheListingTitle) {
  write_note(folder / "Plan.md", "## Plan for May\ndetails", 100);
  sync();
  EXPECT_THAT(hit_names("may"), ElementsAre("Plan.md"));  // the title is searched
}

// Only the valid name gets a row; names that are not valid UTF-8 are skipped. `visible_notes` then
// maps the one hit back to that listing entry.
TEST_F(NoteIndex, PathsThatAreNotUtf8DoNotCollide) {
  // Both names read as "n\uFFFD.md"; so does a third, valid name.
  write_note(folder / "n\xFF.md", "from ff", 100);
  write_note(folder / "n\xFE.md", "from fe", 100);
  write_note(folder / "n\xEF\xBF\xBD.md", "from valid", 100);
  sync();
  const std::string valid = (folder / "n\xEF\xBF\xBD.md").native();
  EXPECT_THAT(indexed(), ElementsAre(tavlin_store::IndexedNote{valid, 100}));
  EXPECT_THAT(hit_names("from"), ElementsAre("n\xEF\xBF\xBD.md"));
  auto hits = search(db, folder, "from");
  ASSERT_TRUE(hits);
  auto notes = list_notes(folder);
  auto visible = visible_notes(notes, hits);
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0]->path, folder / "n\xEF\xBF\xBD.md");
}

// Feeding `list_notes` to `sync_note_index` on a separate database must give the same text rows as
// the combined listing and sync, both on first indexing and after an outside change.
TEST_F(NoteIndex, ListingAndSyncReadEachNoteOnceWithTheSameResult) {
  write_note(folder / "Scratch.md", "scribbles", 100);
  write_note(folder / "Plan.md", "## Plan for May\ndetails", 100);
  write_note(folder / "bad.md", "caf\xE9 au lait", 100);
  // The heading follows 70 << 10 = 71680 newlines, so the title is found only if the listing looks
  // past that many bytes.
  write_note(folder / "Late title.md", std::string(70 << 10, '\n') + "# Hidden\nbody", 100);
  write_note(folder / "Huge.md", "# Enormous log\nneedle\n", 100);
  ASSERT_EQ(truncate((folder / "Huge.md").c_str(), off_t{1} << 30), 0);
  tavlin_store::Connection separate = tavlin_store::open_in_memory();
  for (int round = 0; round < 2; ++round) {
    const auto notes = sync();
    sync_note_index(separate, list_notes(folder));
    EXPECT_EQ(text_rows(db), text_rows(separate)) << round;
    // Round 0 has Scratch, Plan, Late title and Huge, giving 4 rows; round 1 adds New.md, giving
    // 5. `bad.md` never counts.
    EXPECT_EQ(text_rows(db).size(), 4u + round);  // all but the one that is not UTF-8
    // An outside change: one note rewritten, one new; the rest stay as indexed.
    write_note(folder / "Plan.md", "## Plan for June\nmore", 200);
    write_note(folder / "New.md", "fresh", 200);
  }
}

// The notepad's replacement and removal of one note's rows, whatever wrote the earlier
// ones.
TEST_F(NoteIndex, ReplacingOrDroppingOneNoteLeavesTheOthersIntact) {
  // Each case's `before` leaves different earlier rows, and `keyed` says whether a's text rowid
  // must then equal its time-table rowid. The last case puts b's text under rowid 1, which is a's
  // time-row key, so replacing a has to go by path, not by rowid.
  const std::string a = (folder / "a.md").native(), b = (folder / "b.md").native();
  const struct {
    const char* case_name;
    std::function<void()> before;
    bool keyed;  // the text row ends under its time row's key
  } cases[] = {
      {"never indexed", [] {}, true},
      {"by the sync", [&] { sync(); }, true},
      {"by the store's statements",
       [&] {
         tavlin_store::index_note(db, b, "b", "bread", 100);
         tavlin_store::index_note(db, a, "a", "old apple", 100);
       },
       false},
      {"another note's row under its key",
       [&] {
         ASSERT_TRUE(
             db.execute_batch(("INSERT INTO notes_indexed (rowid, path, modified) VALUES (1, '" +
                               a + "', 100), (2, '" + b +
                               "', 100);"
                               "INSERT INTO notes_fts (rowid, path, title, body) VALUES (1, '" +
                               b + "', 'b', 'bread'), (7, '" + a + "', 'a', 'old apple');")
                                  .c_str()));
       },
       false},
  };
  for (const auto& c : cases) {
    // A fresh database per case keeps rows from one case out of the next.
    db = tavlin_store::open_in_memory();
    write_note(folder / "a.md", "old apple", 100);
    write_note(folder / "b.md", "bread", 100);
    c.before();
    // Two replacements in a row: the second must leave exactly one text row for `a`, holding
    // "second plum".
    for (const char* body : {"first pear", "second plum"}) reindex_note(db, a, "A", body, 300);
    EXPECT_THAT(text_paths(), Contains(a).Times(1)) << c.case_name;
    EXPECT_THAT(hit_names("plum"), ElementsAre("a.md")) << c.case_name;
    EXPECT_THAT(hit_names("old"), IsEmpty()) << c.case_name;
    EXPECT_THAT(hit_names("pear"), IsEmpty()) << c.case_name;
    EXPECT_THAT(indexed(), Contains(tavlin_store::IndexedNote{a, 300})) << c.case_name;
    if (c.keyed) {
      EXPECT_EQ(rowid_of("notes_fts", a), rowid_of("notes_indexed", a)) << c.case_name;
    }
    // In the "never indexed" case b was never stored, so "bread" has no hit to check.
    if (c.case_name != std::string("never indexed")) {
      EXPECT_THAT(hit_names("bread"), ElementsAre("b.md")) << c.case_name;
    }
    drop_note(db, a);
    EXPECT_THAT(text_paths(), Not(Contains(a))) << c.case_name;
    EXPECT_THAT(indexed(), Not(Contains(::testing::Field(&tavlin_store::IndexedNote::path, a))))
        << c.case_name;
    if (c.case_name != std::string("never indexed")) {
      EXPECT_THAT(hit_names("bread"), ElementsAre("b.md")) << c.case_name;
    }
  }
}

// The trigger makes any update of a time row abort. The failed replacement prints a database error
// and leaves both the old text row and the old time 100 in place.
TEST_F(NoteIndex, AFailedReplacementKeepsTheEarlierRows) {
  const std::string a = (folder / "a.md").native();
  write_note(folder / "a.md", "kept body", 100);
  reindex_note(db, a, "A", "kept body", 100);
  ASSERT_TRUE(db.execute_batch(
      "CREATE TRIGGER refuse BEFORE UPDATE ON notes_indexed BEGIN SELECT RAISE(ABORT, 'no'); "
      "END;"));
  CaptureStderr();
  reindex_note(db, a, "A", "replaced body", 200);
  EXPECT_THAT(GetCapturedStderr(), StartsWith("tavlin: database: "));
  EXPECT_THAT(hit_names("kept"), ElementsAre("a.md"));
  EXPECT_THAT(hit_names("replaced"), IsEmpty());
  EXPECT_THAT(indexed(), ElementsAre(tavlin_store::IndexedNote{a, 100}));
}

// A worker's own connection gives what the main connection gives, the fixed ranked
// query's hits in their order, and sees what the main connection wrote since.
TEST_F(NoteIndex, SearcherFindsWhatTheMainConnectionFinds) {
  // Runs `NoteSearcher::search` on its own thread and compares it with `search` on the main
  // connection for the same texts, blank and no-term texts included.
  EXPECT_EQ(NoteSearcher::for_database(db), nullptr);  // in memory: no second connection
  db = tavlin_store::open(temp / "data");
  // Note i repeats the phrase (i % 7) + 1 times, so rank differs between notes, and its time is
  // 100 + i.
  for (int i = 0; i < 150; ++i) {
    std::string text = "# Note " + std::to_string(i) + "\n";
    for (int n = 0; n <= i % 7; ++n) text += "the time of the common code ";
    write_note(folder / ("n" + std::to_string(i) + ".md"), text, 100 + i);
  }
  sync();
  auto searcher = NoteSearcher::for_database(db);
  ASSERT_NE(searcher, nullptr);
  for (const char* text : {"t", "th", "the", "co", "time", "note 12", "!!!", "  "}) {
    std::optional<std::vector<SearchHit>> found;
    std::thread worker([&] { found = searcher->search(folder, text); });
    worker.join();
    EXPECT_EQ(found, search(db, folder, text)) << text;
  }
  // A replacement written on the main connection is visible to the searcher's next query.
  reindex_note(db, (folder / "n3.md").native(), "Note 3", "zebra", 500);
  EXPECT_THAT(searcher->search(folder, "zebra"),
              ::testing::Optional(
                  ElementsAre(::testing::Field(&SearchHit::path, (folder / "n3.md").native()))));
}

// The searcher keeps the statement's rows per query and runs the one-letter prefixes
// ahead: what it gives is always what the statement gives on the main connection now,
// rows and order, ties among more than 100 matches included.
TEST_F(NoteIndex, TheSearchersKeptRowsAreTheStatementsUntilTheIndexChanges) {
  // Note i holds 3 + i % 5 words taken at (i * 7 + n * 3) % 12. For i = 0 that gives words 0, 3
  // and 6: "the to cold".
  db = tavlin_store::open(temp / "data");
  const std::vector<std::string> words = {"the",  "this", "time",  "to",   "code", "common",
                                          "cold", "ant",  "apple", "zeta", "tea",  "cot"};
  for (int i = 0; i < 240; ++i) {
    std::string text = "# Note " + std::to_string(i) + "\n";
    for (int n = 0; n < 3 + i % 5; ++n) text += words[(i * 7 + n * 3) % words.size()] + " ";
    write_note(folder / ("n" + std::to_string(i) + ".md"), text, 100 + i);
  }
  sync();
  auto searcher = NoteSearcher::for_database(db);
  ASSERT_NE(searcher, nullptr);
  const std::vector<const char*> texts = {"t", "th", "c", "co", "a", "z", "the", "n 1", "q"};
  auto expect_same = [&](const char* why) {
    for (const char* text : texts) {
      // The second call can be answered from kept rows and must still equal the main connection's
      // result.
      for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(searcher->search(folder, text), search(db, folder, text)) << why << ": " << text;
    }
  };
  searcher->warm();
  searcher->warm("t");
  searcher->warm("co");
  searcher->warm("the");  // too long: nothing
  expect_same("warmed");
  // "t" matches more than 100 notes and the result is capped at 100 hits.
  ASSERT_EQ(searcher->search(folder, "t")->size(), 100u);

  // A note that now ranks first for "t": the kept rows are not used.
  const auto before = search(db, folder, "t");
  // Eight "t" words and time 600 put n200 first for "t", so kept rows from before the change would
  // give a different first hit.
  reindex_note(db, (folder / "n200.md").native(), "Note 200", "t t t t t t t t", 600);
  EXPECT_NE(search(db, folder, "t"), before);
  EXPECT_EQ((*searcher->search(folder, "t"))[0].path, (folder / "n200.md").native());
  expect_same("after a change");

  // Searches while the prefixes are run ahead on another thread.
  reindex_note(db, (folder / "n3.md").native(), "Note 3", "cold cold tea", 700);
  // `warm()` runs concurrently with searches that must each still match the main connection.
  std::thread warming([&] { searcher->warm(); });
  expect_same("while warming");
  warming.join();
  expect_same("after warming");
}

// Kept rows stay in use across commits that leave the index alone, and go with any
// change to it, a path alone included (a rename keeps the note's text).
TEST_F(NoteIndex, TheSearchersRowsOutliveCommitsElsewhereButNotAnIndexChange) {
  db = tavlin_store::open(temp / "data");
  for (int i = 0; i < 30; ++i)
    write_note(folder / ("n" + std::to_string(i) + ".md"), "tea time " + std::to_string(i), 100);
  sync();
  auto searcher = NoteSearcher::for_database(db);
  ASSERT_NE(searcher, nullptr);
  ASSERT_EQ(searcher->search(folder, "t"), search(db, folder, "t"));
  // `statement_runs` counts how often the searcher ran its statement, so it shows whether a result
  // came from kept rows.
  const size_t runs = searcher->statement_runs();

  // A commit to another table leaves the index unchanged, so the kept rows for "t" are used
  // without a rerun.
  tavlin_store::put_state(db, "calculator", "1 + 1");
  EXPECT_EQ(searcher->search(folder, "t"), search(db, folder, "t"));
  EXPECT_EQ(searcher->statement_runs(), runs);  // kept

  const std::string from = (folder / "n7.md").native(), to = (folder / "renamed.md").native();
  fs::rename(from, to);
  // Moving a note's rows changes only its path, yet this still counts as an index change and the
  // next "t" search reruns once.
  ASSERT_TRUE(move_note_rows(db, from, to));
  EXPECT_EQ(searcher->search(folder, "t"), search(db, folder, "t"));
  EXPECT_EQ(searcher->statement_runs(), runs + 1);
  // Prefix "7" matches only the word "7"; words such as "17" start with 1, so only the renamed
  // note is a hit.
  EXPECT_THAT(hit_names("7"), ElementsAre("renamed.md"));
  EXPECT_THAT(*searcher->search(folder, "7"), ElementsAre(::testing::Field(&SearchHit::path, to)));
}

// Threads warming at once share out the prefixes, each read once, while searches on
// other threads get the statement's rows.
TEST_F(NoteIndex, SearchersWarmingOnSeveralThreadsReadEachPrefixOnce) {
  db = tavlin_store::open(temp / "data");
  const std::vector<std::string> words = {"the", "this", "code", "cold", "ant", "apple", "zeta"};
  for (int i = 0; i < 200; ++i) {
    std::string text;
    for (int n = 0; n < 2 + i % 4; ++n) text += words[(i * 5 + n) % words.size()] + " ";
    write_note(folder / ("n" + std::to_string(i) + ".md"), text, 100);
  }
  sync();
  auto searcher = NoteSearcher::for_database(db);
  ASSERT_NE(searcher, nullptr);
  // Three threads at most warm at once, whatever the machine.
  std::vector<std::thread> warming;
  // However many threads warm at once, each of the 36 one-character prefixes runs once in total.
  for (unsigned i = 0; i < NoteSearcher::warm_threads(); ++i)
    warming.emplace_back([&] { searcher->warm(); });
  for (auto& thread : warming) thread.join();
  EXPECT_EQ(searcher->statement_runs(), 36u);  // a-z, 0-9
  // These searches, "q" and "7" included, are all answered from warmed rows, so the run count
  // stays at 36.
  for (const char* text : {"t", "c", "a", "z", "q", "7"})
    EXPECT_EQ(searcher->search(folder, text), search(db, folder, text)) << text;
  EXPECT_EQ(searcher->statement_runs(), 36u);

  // The replacement drops the kept rows. Warming restarts while four searches run on their own
  // threads, and each must equal the main connection's result.
  reindex_note(db, (folder / "n3.md").native(), "Note 3", "cold cold tea", 700);
  warming.clear();
  for (unsigned i = 0; i < NoteSearcher::warm_threads(); ++i)
    warming.emplace_back([&] { searcher->warm(); });
  std::vector<std::optional<std::vector<SearchHit>>> found(4);
  const std::vector<const char*> texts = {"t", "co", "a", "the"};
  std::vector<std::thread> searching;
  for (size_t i = 0; i < texts.size(); ++i)
    searching.emplace_back([&, i] { found[i] = searcher->search(folder, texts[i]); });
  for (auto& thread : searching) thread.join();
  for (auto& thread : warming) thread.join();
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(found[i], search(db, folder, texts[i])) << texts[i];
}

// Rows handed to the writer land on its own connection; the latest rows of a path win,
// and the listing's sync leaves rows being written alone.
TEST_F(NoteIndex, TheWriterStoresTheLatestRowsAndTheSyncLeavesThemAlone) {
  EXPECT_EQ(NoteIndexWriter::for_database(db), nullptr);  // in memory
  db = tavlin_store::open(temp / "data");
  write_note(folder / "a.md", "first apple", 100);
  write_note(folder / "b.md", "banana", 100);
  sync();
  auto writer = NoteIndexWriter::for_database(db);
  ASSERT_NE(writer, nullptr);
  const std::string a = (folder / "a.md").native();
  // Two puts for one path before a write: only the later one (time 300, "third avocado") is
  // stored, and `holds` reports the path as pending.
  writer->put(a, "A", "second apricot", 200);
  writer->put(a, "A", "third avocado", 300);
  EXPECT_TRUE(writer->holds(a));
  write_note(folder / "a.md", "outside almond", 400);
  write_note(folder / "b.md", "outside blueberry", 400);
  // The predicate makes the sync skip paths the writer holds, so b.md is reindexed at time 400
  // while a.md's outside change is not read.
  list_and_index_notes(db, folder, [&](const std::string& path) { return writer->holds(path); });
  EXPECT_THAT(hit_names("blueberry"), ElementsAre("b.md"));
  EXPECT_THAT(hit_names("almond"), IsEmpty());  // a.md was left to the writer
  // `write` runs on another thread with the writer's own connection, stores the pending rows and
  // clears `holds`.
  std::thread worker([&] { writer->write(); });
  worker.join();
  EXPECT_FALSE(writer->holds(a));
  EXPECT_THAT(hit_names("avocado"), ElementsAre("a.md"));
  EXPECT_THAT(hit_names("apricot"), IsEmpty());
  EXPECT_THAT(hit_names("apple"), IsEmpty());
  EXPECT_THAT(indexed(), Contains(tavlin_store::IndexedNote{a, 300}));
}

TEST_F(NoteIndex, DatabaseFailuresArePrinted) {
  // A connection with no tables, built from a raw handle, makes every statement fail.
  tavlin_store::Connection empty;  // no tables at all
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    empty = tavlin_store::Connection(raw);
  }
  write_note(folder / "a.md", "apple", 100);
  CaptureStderr();
  sync_note_index(empty, list_notes(folder));
  std::string err = GetCapturedStderr();
  EXPECT_THAT(err, StartsWith("tavlin: database: "));
  // The times could not be read, and the sync carried on to index the note.
  EXPECT_EQ(err,
            "tavlin: database: no such table: notes_indexed\n"
            "tavlin: database: no such table: notes_indexed\n");

  CaptureStderr();
  // Searching a database without tables gives an empty hit list rather than `nullopt`, and prints
  // exactly one error line.
  auto hits = search(empty, folder, "apple");
  err = GetCapturedStderr();
  EXPECT_THAT(hits, ::testing::Optional(IsEmpty()));
  EXPECT_THAT(err, StartsWith("tavlin: database: "));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// `visible_notes` keeps the whole listing for `nullopt` and nothing for an empty list. Otherwise
// it keeps listed notes in hit order, compares paths after lexical normalization, skips hits with
// no listed note, and gives each listed note at most once.
TEST(VisibleNotes, HitsPickListedNotes) {
  const std::vector<NoteEntry> notes = {
      {"/n/Notes/Scratch.md", "Scratch", {}, true},
      {"/n/Notes/a.md", "A", {}, false},
      {"/n/Notes/b.md", "B", {}, false},
      {"/n/Notes/./a.md", "A again", {}, false},
  };
  auto names = [&](const std::optional<std::vector<SearchHit>>& hits) {
    std::vector<std::string> titles;
    for (const NoteEntry* note : visible_notes(notes, hits)) titles.push_back(note->title);
    return titles;
  };
  EXPECT_THAT(names(std::nullopt), ElementsAre("Scratch", "A", "B", "A again"));
  EXPECT_THAT(names(std::vector<SearchHit>{}), IsEmpty());
  // "/n//Notes/./a.md" normalizes to a.md and picks the first such entry, "A", not "A again".
  // gone.md and the Notes2 path have no entry, so the result is B then A.
  EXPECT_THAT(names(std::vector<SearchHit>{{"/n/Notes/b.md", ""},
                                           {"/n/Notes/gone.md", ""},
                                           {"/n//Notes/./a.md", ""},
                                           {"/n/Notes2/a.md", ""}}),
              ElementsAre("B", "A"));
  EXPECT_THAT(names(std::vector<SearchHit>{{"/n/Notes/./a.md", ""}}), ElementsAre("A"));
  // Without the "./" entry, a hit path with a trailing slash still matches a.md, and the order
  // follows the hits: A, then B.
  const std::vector<NoteEntry> plain(notes.begin(), notes.end() - 1);
  std::vector<std::string> titles;
  for (const NoteEntry* note :
       visible_notes(plain, std::vector<SearchHit>{{"/n/Notes/a.md/", ""}, {"/n/Notes/b.md", ""}}))
    titles.push_back(note->title);
  EXPECT_THAT(titles, ElementsAre("A", "B"));
}

}  // namespace
}  // namespace tavlin::accessories::notepad
