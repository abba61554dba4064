#include "app/notepad/note_index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "store/database.h"
#include "testing/temp_dir.h"

namespace tavlin::accessories::notepad {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

void write_note(const fs::path& path, std::string_view text, int64_t mtime) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  const struct timespec times[2] = {{static_cast<time_t>(mtime), 0},
                                    {static_cast<time_t>(mtime), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class NoteIndex : public ::testing::Test {
 protected:
  tavlin_testing::TempDir temp;
  fs::path folder = temp / "Notes";
  tavlin_store::Connection db = tavlin_store::open_in_memory();

  void SetUp() override { fs::create_directory(folder); }

  std::vector<NoteEntry> sync() {
    auto notes = list_notes(folder);
    sync_note_index(db, notes);
    return notes;
  }

  // (path, modified) rows of the bookkeeping table, and the paths of the text table.
  std::vector<tavlin_store::IndexedNote> indexed() {
    auto s = tavlin_store::Statement::prepare(db, "SELECT path, modified FROM notes_indexed");
    auto rows = tavlin_store::read_indexed_notes(*s);
    EXPECT_TRUE(rows.has_value());
    return rows.has_value() ? *rows : std::vector<tavlin_store::IndexedNote>{};
  }
  std::vector<std::string> text_paths() {
    auto s = tavlin_store::Statement::prepare(db, "SELECT path, body FROM notes_fts");
    auto rows = tavlin_store::read_note_hits(*s);
    std::vector<std::string> paths;
    for (auto& row : *rows) paths.push_back(row.path);
    return paths;
  }

  // Hit file names, sorted: ranks among equals are not the point here.
  std::vector<std::string> hit_names(std::string_view text) {
    auto hits = search(db, folder, text);
    EXPECT_TRUE(hits.has_value()) << text;
    std::vector<std::string> names;
    if (hits)
      for (const auto& hit : *hits) names.push_back(fs::path(hit.path).filename());
    return names;
  }
};

TEST_F(NoteIndex, TooLargeNotesAreFoundByTitleAlone) {
  write_note(folder / "Huge.md", "# Enormous log\nneedle\n", 100);
  ASSERT_EQ(truncate((folder / "Huge.md").c_str(), off_t{1} << 30), 0);
  write_note(folder / "Small.md", "Small\nneedle\n", 100);
  sync();
  EXPECT_THAT(hit_names("enormous"), ElementsAre("Huge.md"));
  EXPECT_THAT(hit_names("needle"), ElementsAre("Small.md"));
  EXPECT_EQ(indexed().size(), 2u);  // stored, so the next sync does not look again
}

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
  for (const auto& c : cases) {
    auto names = hit_names(c.text);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.text;
  }
}

TEST_F(NoteIndex, BlankSearchEndsTheSearch) {
  EXPECT_EQ(search(db, folder, ""), std::nullopt);
  EXPECT_EQ(search(db, folder, " \t\xE3\x80\x80\n"), std::nullopt);
}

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

TEST_F(NoteIndex, SyncIndexesTheListingTitle) {
  write_note(folder / "Plan.md", "## Plan for May\ndetails", 100);
  sync();
  EXPECT_THAT(hit_names("may"), ElementsAre("Plan.md"));  // the title is searched
}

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

TEST_F(NoteIndex, DatabaseFailuresArePrinted) {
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
  EXPECT_THAT(err, HasSubstr("notes_indexed"));
  EXPECT_THAT(err, HasSubstr("notes_fts"));  // the sync carried on to index the note

  CaptureStderr();
  auto hits = search(empty, folder, "apple");
  err = GetCapturedStderr();
  EXPECT_THAT(hits, ::testing::Optional(IsEmpty()));
  EXPECT_THAT(err, StartsWith("tavlin: database: "));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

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
  EXPECT_THAT(names(std::vector<SearchHit>{{"/n/Notes/b.md", ""},
                                           {"/n/Notes/gone.md", ""},
                                           {"/n//Notes/./a.md", ""},
                                           {"/n/Notes2/a.md", ""}}),
              ElementsAre("B", "A"));
  EXPECT_THAT(names(std::vector<SearchHit>{{"/n/Notes/./a.md", ""}}), ElementsAre("A"));
  const std::vector<NoteEntry> plain(notes.begin(), notes.end() - 1);
  std::vector<std::string> titles;
  for (const NoteEntry* note :
       visible_notes(plain, std::vector<SearchHit>{{"/n/Notes/a.md/", ""}, {"/n/Notes/b.md", ""}}))
    titles.push_back(note->title);
  EXPECT_THAT(titles, ElementsAre("A", "B"));
}

}  // namespace
}  // namespace tavlin::accessories::notepad
