/*
 * Tests that build_accessories, given an in-memory settings database whose notes folder lies in a
 * temporary directory, yields the six accessories in a fixed order, and that their views, fields
 * and restored state come out as expected. Built sets the app's globals before building: settings
 * and rates are loaded from the database, then the database is moved into the app, then a theme is
 * added. Each test opens list entries' views in test windows, runs the app until parked and reads
 * the window's display list to see what is drawn. A second anonymous namespace checks that
 * new_field applies each field spec.
 */
#include "app/accessories/accessories.h"

#include <gtest/gtest.h>

#include "core/settings/global.h"
#include "store/database.h"
#include "store/queries.h"
#include "testing/temp_dir.h"
#include "ui/testing/test_platform.h"

namespace tavlin::accessories {
namespace {

using tavlin_core::settings::Database;

// Members are destroyed in reverse order, so the accessories go before the temporary folder and
// the app they were built on.
struct Built {
  ui::testing::TestApp t;
  tavlin_testing::TempDir dir;
  std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> list;

  // seed_sql is appended to the fixture's own inserts and runs in the same batch, so a test can
  // add state rows; the default empty string adds nothing.
  explicit Built(const char* seed_sql = "") {
    Database db{tavlin_store::open_in_memory()};
    // Rate fetches off: the sample sheet names EUR.
    std::string sql = "INSERT INTO settings (key, value) VALUES ('notes_folder', '" +
                      (dir / "Notes").string() + "'), ('fetch_rates', '0');" + seed_sql;
    // A failed batch only marks the test failed; construction goes on with whatever rows were
    // written.
    EXPECT_TRUE(db.connection.execute_batch(sql.c_str()));
    // Settings and rates read from db, so they must come before the move on the line after next
    // that hands db to the app.
    t.app().set_global(tavlin_core::settings::load_settings(db));
    t.app().set_global(rates::load_rates(db.connection));
    t.app().set_global(std::move(db));
    t.app().set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                       tavlin_core::theme::Appearance::Light));
    // Built last, once every global it may read is in place.
    list = build_accessories(t.app());
  }
};

TEST(BuildAccessories, SixInOrderWithIdsTitlesAndIcons) {
  Built b;
  ui::App& app = b.t.app();
  const char* expected[][3] = {
      {"notepad", "Notepad", "\u270e"},   {"calculator", "Calculator", "\u2211"},
      {"code-tools", "Code tools", "{}"}, {"clipboard", "Clipboard", "\u29c9"},
      {"calendar", "Calendar", "\u25a6"}, {"contacts", "Contacts", "\u260e"}};
  // ASSERT rather than EXPECT, so a short list stops the test before the loop indexes past its
  // end.
  ASSERT_EQ(b.list.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(b.list[i]->id(app), expected[i][0]);
    EXPECT_EQ(b.list[i]->title(app), expected[i][1]);
    EXPECT_EQ(b.list[i]->icon(app), expected[i][2]);
    // A new handle to the same focus target on every call.
    EXPECT_EQ(b.list[i]->focus_handle(app), b.list[i]->focus_handle(app));
  }
  // The notes folder and its scratch note exist.
  EXPECT_TRUE(std::filesystem::is_regular_file(b.dir / "Notes" / "Scratch.md"));
}

TEST(BuildAccessories, FieldsShowTheirPlaceholdersAndOnlyTheSheetHoldsText) {
  Built b;
  ui::App& app = b.t.app();
  std::vector<std::string> texts;
  std::vector<ui::Window*> windows;
  // One 800 by 400 window per accessory, pushed in list order, so windows[i] shows list[i].
  for (size_t i = 0; i < 6; ++i) {
    auto& w =
        b.t.open_window({.bounds = ui::Bounds{{0, 0}, {800, 400}}}, [&](ui::Window& w, ui::App&) {
          ui::AnyView v = b.list[i]->view();
          w.set_root(v);
        });
    windows.push_back(&w);
  }
  // A single park after all windows open lets every view lay out before any display list is read.
  b.t.run_until_parked();
  struct Case {
    size_t accessory;
    const char* text;
  } cases[] = {
      {0, "Write anything. It's saved as you type."},
      {0, "Search  Ctrl+F"},
      {1, "# Try it"},
      {1, "0xFF to bin"},
      {3, "Search what you copi\u2026"},  // cut to the field at 10 px a letter
      // Until a folder is chosen the calendar and the contacts ask for one.
      {4, "Choose the calendars folder"},
      {5, "Choose the contacts folder"},
  };
  // Each text must appear in exactly one glyph run; on failure the window's whole display list is
  // dumped.
  for (const auto& c : cases)
    EXPECT_EQ(windows[c.accessory]->display_list().runs_containing(c.text).size(), 1u)
        << c.text << "\n"
        << windows[c.accessory]->display_list().dump();
  (void)app;
}

// Asked for again while shown (Ctrl+5, Ctrl+6), the Calendar and the Contacts read their
// folder again: one moved away since is refused by name, with the button focused.
TEST(BuildAccessories, TheFolderAccessoriesReadTheirFolderAgainWhenAskedForAgain) {
  // Indices 4 and 5 are the calendar and the contacts in the order the first test checks.
  struct Case {
    size_t accessory;
    const char* key;
    const char* words;
  } cases[] = {{4, "calendar_folder", ", your calendars folder."},
               {5, "contacts_folder", ", your contacts folder."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A fresh Built per case, so the folder stored for one accessory never reaches the other.
    Built b;
    ui::App& app = b.t.app();
    const std::filesystem::path folder = b.dir / "folder";
    // The folder exists with a subfolder, so the first draw reads it and shows no refusal, which
    // the assert below checks.
    std::filesystem::create_directories(folder / "personal");
    tavlin_store::put_state(tavlin_core::settings::global_database(app).connection, c.key,
                            folder.string());
    auto& w =
        b.t.open_window({.bounds = ui::Bounds{{0, 0}, {800, 400}}}, [&](ui::Window& w, ui::App&) {
          ui::AnyView v = b.list[c.accessory]->view();
          w.set_root(v);
        });
    b.t.run_until_parked();
    ASSERT_TRUE(w.display_list().runs_containing("Tavlin can't read").empty());
    // Renaming only after the first draw means the folder goes missing just for the reread that
    // on_reselect starts.
    std::filesystem::rename(folder, b.dir / "moved");
    b.list[c.accessory]->on_reselect(w, app);
    b.t.run_until_parked();
    // The words wrap over lines: compared without spaces.
    auto squeeze = [](std::string text) {
      std::erase(text, ' ');
      return text;
    };
    // All runs joined with their spaces removed: "Tavlin can't read /x/folder, your calendars
    // folder." becomes "Tavlincan'tread/x/folder,yourcalendarsfolder." however it wraps.
    std::string all;
    for (const auto& item : w.display_list().items)
      if (const auto* run = std::get_if<ui::GlyphRun>(&item)) all += squeeze(run->text);
    EXPECT_NE(all.find(squeeze("Tavlin can't read " + folder.string() + c.words)),
              std::string::npos)
        << all;
    EXPECT_TRUE(b.list[c.accessory]->focus_handle(app).is_focused(w));
  }
}

// With no seed the sheet is the sample and the tool is json; with both rows saved both come back;
// the third case expects a saved "Regex" to give json, as with nothing saved.
TEST(BuildAccessories, RestoresTheSheetAndTheCodeTool) {
  struct Case {
    const char* seed;
    const char* sheet;
    const char* tool;
  } cases[] = {
      {"", calculator::kSampleSheet.data(), "json"},
      {"INSERT INTO state (key, value) VALUES ('calculator', '2 + 2'),"
       " ('code_tools_tool', 'regex-from-words');",
       "2 + 2", "regex-from-words"},
      {"INSERT INTO state (key, value) VALUES ('code_tools_tool', 'Regex');",
       calculator::kSampleSheet.data(), "json"},
  };
  for (const auto& c : cases) {
    Built b(c.seed);
    ui::Window& w = b.t.open_window({}, [&](ui::Window& w, ui::App&) {
      // Entry 1 is the calculator.
      ui::AnyView v = b.list[1]->view();
      w.set_root(v);
    });
    b.t.run_until_parked();
    // The sheet's text up to its first newline, or all of it if it has none: "2 + 2" stays whole.
    std::string first_line(c.sheet, std::string_view(c.sheet).find('\n') == std::string_view::npos
                                        ? std::string_view(c.sheet).size()
                                        : std::string_view(c.sheet).find('\n'));
    EXPECT_EQ(w.display_list().runs_containing(first_line).size(), 1u) << c.seed;
    // The tool is read back from the state table through restored_tool and tool_info, not from any
    // view.
    EXPECT_EQ(
        code_tools::tool_info(
            code_tools::restored_tool(tavlin_store::get_state(
                tavlin_core::settings::global_database(b.t.app()).connection, "code_tools_tool")))
            .id,
        c.tool);
  }
  // Pins the sample sheet at 78 bytes, so an edit to it shows up here.
  EXPECT_EQ(calculator::kSampleSheet.size(), 78u);
}

// A C++ program starts in the C locale, which supplies no grouping character; the test expects "."
// and a space.
TEST(BuildAccessories, LocaleSeparatorsFallBackInTheCLocale) {
  auto [decimal, grouping] = calculator::locale_separators();
  EXPECT_EQ(decimal, ".");
  EXPECT_EQ(grouping, " ");
}

}  // namespace
}  // namespace tavlin::accessories

namespace tavlin::accessories {
namespace {

// note_search comes from a function while the other specs are constants; each is made with no text
// and compared field by field.
TEST(AccessoryFields, EachFieldIsMadeToItsSpec) {
  ui::testing::TestApp t;
  const FieldSpec note_search = note_search_spec();
  struct Case {
    const FieldSpec* spec;
    std::optional<std::string> family;
    float size;
    bool single_line, soft_wrap;
  } cases[] = {
      {&kNoteEditor, std::nullopt, 14, false, true},
      {&note_search, std::nullopt, 13, true, false},
      {&kSheetEditor, ui::kMonospaceFamily, 14, false, true},
      {&kPatternField, ui::kMonospaceFamily, 13, true, false},
      {&kClipSearch, std::nullopt, 13, true, false},
      {&kQuickAdd, std::nullopt, 13, true, false},
      {&kContactSearch, std::nullopt, 13, true, false},
  };
  for (const auto& c : cases) {
    auto field = new_field(t.app(), *c.spec);
    const Field& f = field.read(t.app());
    EXPECT_EQ(f.placeholder, c.spec->placeholder);
    EXPECT_EQ(f.font_family, c.family) << f.placeholder;
    EXPECT_EQ(f.font_size, c.size) << f.placeholder;
    EXPECT_EQ(f.single_line, c.single_line) << f.placeholder;
    EXPECT_EQ(f.soft_wrap, c.soft_wrap) << f.placeholder;
    EXPECT_FALSE(f.escape_emits);
    EXPECT_TRUE(f.text().empty());
  }
  EXPECT_EQ(note_search.placeholder, "Search  Ctrl+F");
  EXPECT_EQ(kQuickAdd.placeholder,
            "ledig torsdag 14? \u00b7 m\u00f8te med styret fre 10 \u00b7 fredag");
  // Loaded text has no undo history.
  auto sheet = new_field(t.app(), kSheetEditor, std::string(calculator::kSampleSheet));
  // The text passed to new_field becomes the field's text as is.
  EXPECT_EQ(sheet.read(t.app()).text(), calculator::kSampleSheet);
  EXPECT_EQ(sheet.read(t.app()).undo_steps(), 0u);
}

}  // namespace
}  // namespace tavlin::accessories
