/*
 * Tests the store's query helpers against an in-memory database: reading and upserting settings
 * and state, indexing and unindexing notes in notes_fts and notes_indexed, turning typed text into
 * search terms, and reading clips and rates with their optional columns. Each test gets a fresh
 * Store fixture, so rows never pass from one test to another. Failures are checked two ways: by
 * capturing standard error, where a failed query is expected to leave one line starting "tavlin:
 * database: ", and by the error held in a Result.
 */
#include "store/queries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/database.h"

namespace tavlin_store {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class Store : public ::testing::Test {
 protected:
  // Each test opens its own connection, and the tests expect the tables they insert into
  // (settings, state, clips, rates and the note tables) to exist once open_in_memory returns.
  Connection db = open_in_memory();

  // ASSERT_TRUE in a void helper returns only from the helper on failure, not from the test, and
  // the failing SQL is printed with the message.
  void exec(const char* sql) { ASSERT_TRUE(db.execute_batch(sql)) << sql; }
  int64_t count(const char* sql) {
    auto s = Statement::prepare(db, sql);
    EXPECT_TRUE(*s->step());
    return *s->int_column(0);
  }
  // Joins the terms with spaces as the search box would; "corner par" becomes two quoted prefix
  // terms that a note must both match.
  Result<std::vector<SearchHit>> search(std::string_view typed) {
    std::string expression;
    for (const auto& term : note_search_terms(typed))
      expression += (expression.empty() ? "" : " ") + term;
    auto s = Statement::prepare(db, kNoteSearchSql);
    EXPECT_TRUE(s->bind({expression}));
    return read_note_hits(*s);
  }
};

TEST_F(Store, GetSettingAndState) {
  // The "blob" and "bad" rows hold values that the text readers reject, unlike the two readable
  // rows.
  exec(
      "INSERT INTO settings VALUES ('hotkey', 'alt+Space'), ('blob', X'00');"
      "INSERT INTO state VALUES ('calculator', '2+2'), ('bad', CAST(X'FF' AS TEXT));");
  CaptureStderr();
  EXPECT_EQ(get_setting(db, "hotkey"), "alt+Space");
  EXPECT_EQ(get_setting(db, "missing"), std::nullopt);
  EXPECT_EQ(get_state(db, "calculator"), "2+2");
  EXPECT_EQ(get_state(db, "missing"), std::nullopt);
  // Comparing with "" shows that a missing key gives none without writing anything.
  EXPECT_EQ(GetCapturedStderr(), "");  // a missing row is not an error

  // Each reader gives none for its bad row but, unlike for a missing key, writes exactly one
  // prefixed error line.
  for (auto [read, key] : {std::pair{&get_setting, "blob"}, std::pair{&get_state, "bad"}}) {
    CaptureStderr();
    EXPECT_EQ(read(db, key), std::nullopt) << key;
    std::string err = GetCapturedStderr();
    EXPECT_THAT(err, StartsWith("tavlin: database: ")) << key;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(Store, PutStateUpserts) {
  put_state(db, "code_tools_tool", "json");
  put_state(db, "code_tools_tool", "jwt");
  EXPECT_EQ(count("SELECT count(*) FROM state"), 1);
  EXPECT_EQ(get_state(db, "code_tools_tool"), "jwt");

  // With the table gone, put_state reports SQLite's own message on standard error instead of
  // returning it.
  exec("DROP TABLE state");
  CaptureStderr();
  put_state(db, "k", "v");
  EXPECT_EQ(GetCapturedStderr(), "tavlin: database: no such table: state\n");
}

TEST_F(Store, IndexNoteReplacesRows) {
  index_note(db, "/n/a.md", "First", "old body", 10);
  // Indexing the same path again replaces its full-text row and its modified time rather than
  // adding a second row.
  index_note(db, "/n/a.md", "Second", "new body", 20);
  EXPECT_EQ(count("SELECT count(*) FROM notes_fts"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM notes_indexed"), 1);
  auto s = Statement::prepare(db, kIndexedNotesSql);
  EXPECT_THAT(*read_indexed_notes(*s), ElementsAre(IndexedNote{"/n/a.md", 20}));
  // Snippets mark each match with \x01 before it and \x02 after it.
  EXPECT_THAT(*search("new"), ElementsAre(SearchHit{"/n/a.md", "\x01new\x02 body"}));
  EXPECT_TRUE(search("old")->empty());
}

TEST_F(Store, FailedIndexKeepsEarlierRows) {
  index_note(db, "/n/a.md", "Title", "kept body", 10);
  // Make the insert into notes_indexed fail after the FTS rows were replaced.
  exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON notes_indexed BEGIN SELECT RAISE(ABORT, 'no'); END;");
  CaptureStderr();
  index_note(db, "/n/a.md", "Other", "replaced body", 30);
  EXPECT_EQ(GetCapturedStderr(), "tavlin: database: no\n");
  // The old body is still found, so the FTS rows replaced before the trigger fired were rolled
  // back with the failed update.
  EXPECT_THAT(*search("kept"), ElementsAre(SearchHit{"/n/a.md", "\x01kept\x02 body"}));
  EXPECT_TRUE(search("replaced")->empty());
  // Here count reads the modified time, still 10 from the first index_note.
  EXPECT_EQ(count("SELECT modified FROM notes_indexed"), 10);
  // The connection is usable again: no transaction was left open.
  EXPECT_TRUE(sqlite3_get_autocommit(db.get()));
}

TEST_F(Store, UnindexDeletesBothEvenWhenOneFails) {
  index_note(db, "/n/a.md", "T", "b", 1);
  index_note(db, "/n/b.md", "T", "b", 1);
  unindex_note(db, "/n/a.md");
  EXPECT_EQ(count("SELECT count(*) FROM notes_fts"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM notes_indexed"), 1);

  // Unlike index_note, unindex_note goes on to the second delete after the first one fails, so
  // notes_indexed empties anyway.
  exec("DROP TABLE notes_fts");
  CaptureStderr();
  unindex_note(db, "/n/b.md");
  EXPECT_EQ(GetCapturedStderr(), "tavlin: database: no such table: notes_fts\n");
  EXPECT_EQ(count("SELECT count(*) FROM notes_indexed"), 0);
}

TEST(NoteSearchTerms, SplitsOnNonAlphanumerics) {
  struct Case {
    std::string_view typed;
    std::vector<std::string> terms;
  };
  // Each run of letters or digits becomes a double-quoted term ending in *, a prefix query; input
  // with no such run gives no terms at all.
  const Case cases[] = {
      {"it's café-42", {"\"it\"*", "\"s\"*", "\"café\"*", "\"42\"*"}},
      {"  ... \"*\" !? ", {}},
      {"", {}},
      {"Ⅻ½ x²", {"\"Ⅻ½\"*", "\"x²\"*"}},  // letter numbers and other numbers count
      {"naïve日本語", {"\"naïve日本語\"*"}},
      {"a\xFF"
       "b",
       {"\"a\"*", "\"b\"*"}},  // invalid bytes separate runs
  };
  for (const auto& c : cases) EXPECT_EQ(note_search_terms(c.typed), c.terms) << c.typed;
}

TEST_F(Store, SearchFindsPrefixesAcrossDiacriticsAndRequiresEveryTerm) {
  index_note(db, "/n/cafe.md", "Paris", "the café on the corner", 1);
  index_note(db, "/n/other.md", "Oslo", "a bakery on the corner", 1);
  // "cafe" finds "café", while the snippet shows the text as it was written.
  EXPECT_THAT(*search("cafe"), ElementsAre(SearchHit{"/n/cafe.md",
                                                     "the \x01"
                                                     "café\x02 on the corner"}));
  EXPECT_EQ(search("corn")->size(), 2u);
  // "par" matches only the title "Paris", so titles are searched as well as bodies.
  EXPECT_THAT(*search("corner par"), ElementsAre(::testing::Field(&SearchHit::path, "/n/cafe.md")));
  // Each word is in a different note, so neither note holds both and nothing matches.
  EXPECT_TRUE(search("oslo cafe")->empty());
}

TEST_F(Store, SearchSnippetMarksElision) {
  std::string body;
  // The body is word0 to word39, so a snippet around word20 cannot begin at the start of the body.
  for (int i = 0; i < 40; ++i) body += "word" + std::to_string(i) + " ";
  index_note(db, "/n/long.md", "Long", body, 1);
  auto hits = search("word20");
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_THAT((*hits)[0].snippet, StartsWith("…"));
  EXPECT_THAT((*hits)[0].snippet, HasSubstr("\x01word20\x02"));
}

TEST_F(Store, ReadClipsWithOptionalColumns) {
  auto insert = Statement::prepare(
      db, "INSERT INTO clips (text, bundle, app, copied) VALUES (?1, ?2, ?3, ?4)");
  ASSERT_TRUE(insert->bind(
      {"old", optional_text_param(std::nullopt), optional_text_param(std::nullopt), int64_t{1}}));
  ASSERT_TRUE(insert->run());
  insert = Statement::prepare(
      db, "INSERT INTO clips (text, bundle, app, copied) VALUES (?1, ?2, ?3, ?4)");
  ASSERT_TRUE(
      insert->bind({"new", optional_text_param("org.x"), optional_text_param("X"), int64_t{2}}));
  ASSERT_TRUE(insert->run());

  auto s = Statement::prepare(db, kClipsSql);
  ASSERT_TRUE(s->bind({limit_param(10)}));
  // The row inserted second comes first.
  EXPECT_THAT(*read_clips(*s), ElementsAre(ClipRow{2, "new", "org.x", "X", 2},
                                           ClipRow{1, "old", std::nullopt, std::nullopt, 1}));

  // One blob in the app column makes the whole read fail, with an error naming the blob type.
  exec("INSERT INTO clips (text, bundle, app, copied) VALUES ('bad', NULL, X'07', 3)");
  s = Statement::prepare(db, kClipsSql);
  ASSERT_TRUE(s->bind({limit_param(10)}));
  auto failed = read_clips(*s);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().message, HasSubstr("blob"));
}

TEST_F(Store, HugeClipLimitIsClampedNotNegative) {
  exec("INSERT INTO clips (text, copied) VALUES ('a', 1), ('b', 2)");
  // Cast as it is, UINT64_MAX would become -1, which SQLite's LIMIT takes as no limit; clamping
  // keeps it at INT64_MAX, so 0 still means no rows.
  EXPECT_EQ(limit_param(UINT64_MAX), INT64_MAX);
  EXPECT_EQ(limit_param(0), 0);
  auto s = Statement::prepare(db, kClipsSql);
  ASSERT_TRUE(s->bind({limit_param(0)}));
  EXPECT_TRUE(read_clips(*s)->empty());
  s = Statement::prepare(db, kClipsSql);
  ASSERT_TRUE(s->bind({limit_param(UINT64_MAX)}));
  EXPECT_EQ(read_clips(*s)->size(), 2u);
}

TEST_F(Store, ReadRatesAndOptionalTextColumnErrors) {
  exec("INSERT INTO rates VALUES ('USD', '10.1', '2026-12-11'), ('EUR', '11.7', '2026-12-11')");
  auto s = Statement::prepare(db, kRatesSql);
  EXPECT_THAT(*read_rates(*s), ElementsAre(RateRow{"USD", "10.1", "2026-12-11"},
                                           RateRow{"EUR", "11.7", "2026-12-11"}));

  // Only NULL and text are accepted; index 4 lies past the four columns and is reported out of
  // range.
  auto row = Statement::prepare(db, "SELECT NULL, 'x', 1.5, X'00'");
  ASSERT_TRUE(*row->step());
  EXPECT_EQ(*optional_text_column(*row, 0), std::nullopt);
  EXPECT_EQ(*optional_text_column(*row, 1), "x");
  EXPECT_THAT(optional_text_column(*row, 2).error().message, HasSubstr("real"));
  EXPECT_THAT(optional_text_column(*row, 3).error().message, HasSubstr("blob"));
  EXPECT_THAT(optional_text_column(*row, 4).error().message, HasSubstr("out of range"));
}

}  // namespace
}  // namespace tavlin_store
