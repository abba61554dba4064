/*
 * Tests the calculator accessory: a sheet field whose lines are evaluated into a column of
 * annotations beside them, copying the result above the cursor, saving the sheet to the state
 * table and fetching exchange rates when a currency line lacks one. The Sheet fixture sets the
 * app's globals, with rate fetches turned off or pointed at a local HTTP server, opens the
 * calculator in a 720 by 480 window and focuses its sheet. Tests drive it with simulated input and
 * keystrokes, parking the app after each step, and read the field's annotations, the state table,
 * the clipboard and the display list. Save and status timers are checked by advancing the test
 * clock, while the rate fetch is waited for in real time.
 */
#include "app/accessories/calculator.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/accessories/accessories.h"
#include "app/actions/key_bindings.h"
#include "app/rates/tests/sdmx_fixture.h"
#include "core/settings/global.h"
#include "store/database.h"
#include "store/queries.h"
#include "testing/http_server.h"
#include "testing/mac_texts.h"
#include "ui/testing/test_platform.h"

namespace tavlin::accessories::calculator {
namespace {

using namespace std::chrono_literals;
using tavlin_core::settings::Database;
using tavlin_core::theme::Appearance;
using tavlin_core::theme::ThemeKind;

// A calculator in a panel-sized window, its sheet focused, with no rates stored. Rate
// fetches are off unless `fetch_from` names a server.
struct Sheet {
  ui::testing::TestApp t;
  // Members initialise in declaration order, so t already exists when app binds to it.
  ui::App& app = t.app();
  ui::Entity<Calculator> calc;
  ui::Window* window = nullptr;

  // separators is the decimal mark then the grouping character, the shape locale_separators
  // returns.
  explicit Sheet(std::string text, std::pair<std::string, std::string> separators = {".", " "},
                 std::optional<std::string> fetch_from = std::nullopt) {
    Database db{tavlin_store::open_in_memory()};
    // Without a server to fetch from, fetches are turned off, so a missing rate shows its message
    // at once.
    if (!fetch_from) {
      EXPECT_TRUE(db.connection.execute_batch("INSERT INTO settings VALUES ('fetch_rates', '0');"));
    }
    app.set_global(tavlin_core::settings::load_settings(db));
    app.set_global(rates::load_rates(db.connection));
    app.set_global(std::move(db));
    app.set_global(tavlin_core::theme::build_theme(ThemeKind::System, Appearance::Light));
    install_key_bindings(app);
    // With no server named, the address the failed-fetch test uses is passed.
    calc = new_calculator(app, std::move(text), std::move(separators),
                          fetch_from.value_or("http://127.0.0.1:9"));
    window = &t.open_window({.bounds = ui::Bounds{{0, 0}, {720, 480}}},
                            [&](ui::Window& w, ui::App&) { w.set_root(calc); });
    // Focus is set before parking, so the first simulated input goes to the sheet.
    field().focus_handle.focus(*window);
    t.run_until_parked();
  }

  const Field& field() { return calc.read(app).sheet.read(app); }
  const tavlin_core::theme::Theme& theme() { return tavlin_core::theme::global_theme(app); }
  // The result column's texts, "" where a line shows nothing.
  std::vector<std::string> column() {
    std::vector<std::string> out;
    // A line with no annotation, or one without text, counts as "".
    for (const auto& a : field().annotations) out.push_back(a && a->text ? *a->text : "");
    return out;
  }
  // nullopt where the line has no annotation; at() throws for a line past the annotations.
  std::optional<ui::Hsla> color(size_t line) {
    const auto& a = field().annotations.at(line);
    return a ? std::optional(a->color) : std::nullopt;
  }
  bool drawn(std::string_view text) {
    return !window->display_list().runs_containing(text).empty();
  }
  void type(std::string_view text) {
    t.simulate_input(*window, text);
    t.run_until_parked();
  }
  void keys(std::string_view keys) {
    t.simulate_keystrokes(*window, keys);
    t.run_until_parked();
  }
  void put_cursor(size_t offset) {
    calc.read(app).sheet.update(app, [&](Field& f, Field::Cx& cx) {
      f.set_selection({offset, offset, false}, cx);
    });
    t.run_until_parked();
  }
  // nullopt until the sheet has been saved at least once.
  std::optional<std::string> saved() {
    return tavlin_store::get_state(tavlin_core::settings::global_database(app).connection,
                                   "calculator");
  }
  std::optional<std::string> clipboard() { return app.read_from_clipboard(); }
};

TEST(Calculator, TypedLinesShowTheirResultsWithTheLocaleSeparators) {
  struct Case {
    std::pair<std::string, std::string> separators;
    const char* typed;
    std::vector<std::string> column;
  } cases[] = {
      {{".", " "}, "2+2", {"4"}},
      {{".", " "}, "1234567.5 * 2", {"2 469 135"}},
      {{".", ","}, "x = 4\nx*2\n", {"4", "8", ""}},
      {{",", "\u00a0"}, "0,5 + 0,25\n1234567,5", {"0,75", "1\u00a0234\u00a0567,5"}},
      {{".", " "}, "5 km in miles", {"3.1068559612 mi"}},
      {{".", " "}, "# heading\n\n10 // ten", {"", "", "10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Sheet s("", c.separators);
    // An empty sheet may carry no annotation or a single empty one.
    EXPECT_TRUE(s.column().empty() || s.column() == std::vector<std::string>{""});
    std::string_view typed = c.typed;
    // Types each newline-separated piece and presses enter between pieces; "x = 4\nx*2\n" gives "x
    // = 4", enter, "x*2", enter, then an empty piece with start at 10 and end at 10, so the sheet
    // has three lines and the column three entries.
    for (size_t start = 0; start <= typed.size();) {
      size_t end = std::min(typed.find('\n', start), typed.size());
      s.type(typed.substr(start, end - start));
      if (end < typed.size()) s.keys("enter");
      start = end + 1;
    }
    EXPECT_EQ(s.field().text(), c.typed);
    EXPECT_EQ(s.column(), c.column);
    // The result column is 190 wide, whatever the text typed.
    EXPECT_EQ(s.field().annotation_width, 190);
    for (size_t i = 0; i < c.column.size(); ++i) {
      if (c.column[i].empty()) continue;
      // Every non-empty result is drawn in the theme's ordinary text colour.
      EXPECT_EQ(s.color(i), s.theme().text) << i;
      EXPECT_TRUE(s.drawn(c.column[i])) << c.column[i] << "\n" << s.window->display_list().dump();
    }
  }
}

TEST(Calculator, ErrorsShowByTheirLevel) {
  // Four levels: a half-typed line, a unit error, a missing rate with fetches off, a good line.
  Sheet s("5 +\n5 km * 2 km\n100 EUR to NOK\n2+2");
  EXPECT_EQ(s.column(), (std::vector<std::string>{"", "can't multiply two units",
                                                  "no exchange rate for EUR", "4"}));
  EXPECT_EQ(s.color(0), std::nullopt);  // half-typed: silent
  EXPECT_EQ(s.color(1), s.theme().danger);
  EXPECT_EQ(s.color(2), s.theme().danger);  // no fetch runs: the message
  EXPECT_TRUE(s.drawn("can't multiply two units"));

  // While a fetch runs a missing rate says so, muted.
  auto column = result_column(
      {LineResult::failed({"no exchange rate for EUR", tavlin_calc::ErrorLevel::MissingRate}),
       LineResult::failed({"unknown", tavlin_calc::ErrorLevel::Silent}),
       LineResult::failed({"bad", tavlin_calc::ErrorLevel::Shown})},
      true, s.theme(), '.', ' ');
  ASSERT_EQ(column.size(), 3u);
  ASSERT_TRUE(column[0]);
  EXPECT_EQ(*column[0]->text, "fetching rates\u2026");
  EXPECT_EQ(column[0]->color, s.theme().muted);
  // A Silent failure gets no annotation at all, and a Shown one keeps its message in danger.
  EXPECT_FALSE(column[1]);
  ASSERT_TRUE(column[2]);
  EXPECT_EQ(*column[2]->text, "bad");
  EXPECT_EQ(column[2]->color, s.theme().danger);
}

// Fetches are off and no rates are stored, so the sample's EUR line shows its error.
TEST(Calculator, TheSampleSheetShowsItsResults) {
  Sheet s{std::string(kSampleSheet)};
  EXPECT_EQ(s.column(), (std::vector<std::string>{"", "1 200", "300", "375", "3.1068559612 mi",
                                                  "no exchange rate for EUR", "0b11111111", ""}));
}

TEST(Calculator, ACurrencyLineWithoutARateFetchesOnceAndTheColumnFollows) {
  // The server answers one request with a single rate of 11.5.
  tavlin_testing::HttpServer server(tavlin_testing::reply_with(tavlin_testing::json_response(
                                        200, sdmx_answer(sdmx_series("0:2:0:0", 0, "1", "11.5")))),
                                    tavlin_testing::HttpServer::Serve::Once);
  Sheet s("", {".", " "}, server.url());
  // Every column the sheet is drawn with, in order: the fetch may end within one step.
  std::vector<std::pair<std::string, std::optional<ui::Hsla>>> seen;
  // Records column[0] and its colour each time it changes, so the brief fetching state can be
  // checked after the fetch has ended.
  auto record = s.app.observe<Field>(s.calc.read(s.app).sheet, [&](ui::Entity<Field>, ui::App&) {
    if (!s.column().empty() && (seen.empty() || seen.back().first != s.column()[0]))
      seen.emplace_back(s.column()[0], s.color(0));
  });
  int fetches = 0;
  // Adds one for each notification that finds a fetch running; exactly one means a single such
  // notification.
  auto count = s.app.observe_global<rates::ExchangeRates>(
      [&](ui::App& app) { fetches += rates::ExchangeRates::global(app).fetching; });
  s.type("100 EUR to NOK");
  s.keys("space backspace");  // more typing starts no second fetch
  // The reply arrives in real time, so the loop sleeps and parks, up to 500 times 10 ms.
  for (int i = 0; i < 500 && rates::ExchangeRates::global(s.app).fetching; ++i) {
    std::this_thread::sleep_for(10ms);
    s.t.run_until_parked();
  }
  ASSERT_FALSE(rates::ExchangeRates::global(s.app).fetching);
  EXPECT_EQ(fetches, 1);
  EXPECT_FALSE(rates::ExchangeRates::global(s.app).last_attempt);  // it succeeded
  ASSERT_GE(seen.size(), 2u);
  // The second-last state recorded is the fetching message and the last the result.
  EXPECT_EQ(seen[seen.size() - 2].first, "fetching rates\u2026");
  EXPECT_EQ(seen[seen.size() - 2].second, s.theme().muted);
  // 100 EUR at 11.5 is 1150, shown with two decimals and a space grouping: "1 150.00 NOK".
  EXPECT_EQ(s.column(), std::vector<std::string>{"1 150.00 NOK"});
  EXPECT_EQ(s.color(0), s.theme().text);
  EXPECT_TRUE(s.drawn("1 150.00 NOK"));
  EXPECT_TRUE(s.drawn("Ctrl+Enter copies a result \u00b7 rates from Norges Bank, 2026-12-11"));
}

TEST(Calculator, AFailedFetchShowsTheMissingRate) {
  // Fetches are on here; the address is expected to refuse, which the stderr check below confirms.
  Sheet s("", {".", " "}, "http://127.0.0.1:9");
  ::testing::internal::CaptureStderr();
  s.type("5 USD to NOK");
  for (int i = 0; i < 500 && rates::ExchangeRates::global(s.app).fetching; ++i) {
    std::this_thread::sleep_for(10ms);
    s.t.run_until_parked();
  }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("tavlin: exchange rates: "),
            std::string::npos);
  EXPECT_TRUE(rates::ExchangeRates::global(s.app).last_attempt);
  EXPECT_EQ(s.column(), std::vector<std::string>{"no exchange rate for USD"});
  EXPECT_EQ(s.color(0), s.theme().danger);
  s.keys("space");
  EXPECT_FALSE(rates::ExchangeRates::global(s.app).fetching);  // a failure holds retries back
}

TEST(Calculator, CopyPutsTheResultAboveTheCursorOnTheClipboard) {
  // Each case puts the cursor at the start of a line and copies: a line with no value copies
  // nothing, a comment or heading copies the nearest value above, the number is copied without
  // grouping, "10 EUR" as "10.00" and "5 km" as "5".
  const std::string text = "note\n1234567.5\n// comment\n25%\n255 to hex\n10 EUR\n5 km\n# head\n";
  struct Case {
    std::string_view cursor_at;  // the cursor goes to the start of this line
    std::optional<std::string> copied;
  } cases[] = {
      {"note", std::nullopt},
      {"1234567.5", "1234567.5"},
      {"// comment", "1234567.5"},
      {"25%", "25%"},
      {"255 to hex", "0xFF"},
      {"10 EUR", "10.00"},
      {"5 km", "5"},
      {"# head", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor_at);
    Sheet s(text);
    s.put_cursor(text.find(c.cursor_at));
    s.keys("cmd-enter");
    EXPECT_EQ(s.clipboard(), c.copied);
    EXPECT_EQ(s.field().text(), text);  // the key inserts nothing
    if (c.copied) {
      // The status names the copied text and is drawn.
      EXPECT_EQ(s.calc.read(s.app).status, "Copied " + *c.copied);
      EXPECT_TRUE(s.drawn("Copied " + *c.copied));
    } else {
      EXPECT_FALSE(s.calc.read(s.app).status);
    }
  }
  // Past the last result's line: the last line with a value.
  Sheet s("2\n3");
  s.put_cursor(3);
  // Offset 6 is the end of "2\n3\n\n\n", on its fourth line, while results covers only "2" and
  // "3"; the expected result is "3".
  EXPECT_EQ(copied_text("2\n3\n\n\n", 6, s.calc.read(s.app).results, '.', ' '), "3");
}

TEST(Calculator, TheCopiedStatusClearsTwoSecondsAfterTheLastCopy) {
  Sheet s("7\n8");
  EXPECT_TRUE(s.drawn("Ctrl+Enter copies a result"));
  // cmd-down moves to the last line, so the copy takes 8.
  s.keys("cmd-down cmd-enter");
  EXPECT_TRUE(s.drawn("Copied 8"));
  s.t.advance_clock(1500ms);
  s.keys("up cmd-enter");
  EXPECT_EQ(s.clipboard(), "7");
  // 3000 ms since the first copy but 1500 since the second.
  s.t.advance_clock(1500ms);
  EXPECT_TRUE(s.drawn("Copied 7"));  // the second copy restarted the wait
  // Now 2000 ms after the second copy: the status clears and the hint returns.
  s.t.advance_clock(500ms);
  EXPECT_FALSE(s.calc.read(s.app).status);
  EXPECT_TRUE(s.drawn("Ctrl+Enter copies a result"));
  EXPECT_FALSE(s.drawn("Copied"));
}

TEST(Calculator, NoTextSpeaksToAMacUser) {
  Sheet s{std::string(kSampleSheet)};
  std::vector<std::string> found;
  // Each text mac_texts finds is tagged with the state it was seen in, so a failure names that
  // state.
  auto look = [&](const std::string& state) {
    s.t.run_until_parked();
    for (auto& text : tavlin_testing::mac_texts(s.window->display_list()))
      found.push_back(state + ": " + text);
  };
  look("the sample sheet");
  s.keys("cmd-enter");
  look("a result copied");
  s.keys("cmd-a backspace");
  look("empty");
  EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(Calculator, TheSheetIsSavedHalfASecondAfterTheLastEditAndAtOnceOnLeave) {
  Sheet s("");
  s.type("1");
  s.t.advance_clock(400ms);
  s.type("2");
  // 800 ms after the "1" but only 400 after the "2".
  s.t.advance_clock(400ms);
  EXPECT_EQ(s.saved(), std::nullopt);  // the second edit restarted the wait
  // 500 ms after the last edit: saved.
  s.t.advance_clock(100ms);
  EXPECT_EQ(s.saved(), "12");
  EXPECT_FALSE(s.calc.read(s.app).pending_save);

  s.keys("backspace backspace");
  // Only 100 ms after the backspaces, so on_leave saves the pending edit itself.
  s.t.advance_clock(100ms);
  s.calc.update(s.app, [](Calculator& c, ui::Context<Calculator>& cx) { c.on_leave(cx); });
  EXPECT_EQ(s.saved(), "");  // an empty sheet is saved too
  EXPECT_FALSE(s.calc.read(s.app).pending_save);
  // The timer from the backspaces writes nothing new afterwards.
  s.t.advance_clock(1s);
  EXPECT_EQ(s.saved(), "");

  // Leaving with nothing pending writes nothing.
  tavlin_store::put_state(tavlin_core::settings::global_database(s.app).connection, "calculator",
                          "elsewhere");
  s.calc.update(s.app, [](Calculator& c, ui::Context<Calculator>& cx) { c.on_leave(cx); });
  EXPECT_EQ(s.saved(), "elsewhere");
}

TEST(Calculator, AThemeChangeRecoloursTheColumn) {
  Sheet s("1\n5 km * 2 km");
  s.app.set_global(tavlin_core::theme::build_theme(ThemeKind::System, Appearance::Dark));
  s.t.run_until_parked();
  EXPECT_EQ(s.color(0), s.theme().text);
  EXPECT_EQ(s.color(1), s.theme().danger);
  // The dark text colour differs from the light one, so the checks above show the column was
  // recoloured.
  EXPECT_NE(s.theme().text,
            tavlin_core::theme::build_theme(ThemeKind::System, Appearance::Light).text);
}

TEST(Calculator, CommentsAreMuted) {
  tavlin_core::theme::Theme theme =
      tavlin_core::theme::build_theme(ThemeKind::System, Appearance::Light);
  struct Case {
    const char* text;
    std::vector<std::pair<size_t, size_t>> spans;
  } cases[] = {
      {"# Try it\n1 + 1", {{0, 8}}},
      {"  # indented\n", {{0, 12}}},
      {"1 + 1 // two\n2 // a // b", {{6, 12}, {15, 24}}},
      {"1 # 2\n", {}},
      {"#", {{0, 1}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto spans = highlight_sheet(c.text, theme);
    std::vector<std::pair<size_t, size_t>> ranges;
    for (const auto& span : spans) {
      ranges.emplace_back(span.start, span.end);
      EXPECT_EQ(span.color, theme.muted);
      EXPECT_FALSE(span.bold || span.italic || span.monospace || span.underline);
    }
    EXPECT_EQ(ranges, c.spans);
  }
}

TEST(Calculator, TheShellBuildsItFromTheSavedSheet) {
  struct Case {
    const char* seed;
    std::string sheet;
  } cases[] = {
      {"", std::string(kSampleSheet)},
      {"INSERT INTO state VALUES ('calculator', '');", ""},  // a saved empty sheet stays empty
      {"INSERT INTO state VALUES ('calculator', '6*7');", "6*7"},
  };
  for (const auto& c : cases) {
    ui::testing::TestApp t;
    Database db{tavlin_store::open_in_memory()};
    std::string sql = std::string("INSERT INTO settings VALUES ('fetch_rates', '0');") + c.seed;
    ASSERT_TRUE(db.connection.execute_batch(sql.c_str()));
    t.app().set_global(tavlin_core::settings::load_settings(db));
    t.app().set_global(rates::load_rates(db.connection));
    t.app().set_global(std::move(db));
    t.app().set_global(tavlin_core::theme::build_theme(ThemeKind::System, Appearance::Light));
    auto list = build_accessories(t.app());
    // Entry 1 is the calculator, which this checks.
    ASSERT_EQ(list[1]->id(t.app()), "calculator");
    ui::Window& w =
        t.open_window({}, [&](ui::Window& w, ui::App&) { w.set_root(list[1]->view()); });
    t.run_until_parked();
    // "6*7" must also show its result, 42.
    if (c.sheet == "6*7") {
      EXPECT_FALSE(w.display_list().runs_containing("42").empty());
    }
    // An empty sheet shows its placeholder; any other shows at least its first three characters.
    auto shown = c.sheet.empty() ? std::string("Type a sum: 1200 * 25%") : c.sheet.substr(0, 3);
    EXPECT_FALSE(w.display_list().runs_containing(shown).empty()) << shown;
  }
}

}  // namespace
}  // namespace tavlin::accessories::calculator
