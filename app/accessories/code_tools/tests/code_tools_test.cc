// The code tools on the test backend: choosing tools, their fields, the rows and copying
// them, the highlighters and the drawing of long values.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include "app/accessories/code_tools/code_tools.h"
#include "app/accessories/code_tools/tests/panel.h"
#include "tools/uuid_hash.h"

namespace tavlin::accessories::code_tools {
namespace {

using namespace std::chrono_literals;
using testing::Panel;
using Strings = std::vector<std::string>;

// Builds the SQL that a Panel runs as its seed, storing `id` under the `code_tools_tool` key of
// the state table; tests use it to start the accessory on a chosen tool.
std::string seed_tool(std::string_view id) {
  return "INSERT INTO state (key, value) VALUES ('code_tools_tool', '" + std::string(id) + "');";
}

// Counts the Underline items in the window's last display list; `holds_alternative` gives a bool,
// so each item adds 0 or 1.
size_t underline_count(Panel& panel) {
  size_t n = 0;
  for (const auto& item : panel.window->display_list().items)
    n += std::holds_alternative<ui::Underline>(item);
  return n;
}

// Returns the first Underline drawn, or nullptr when the display list has none; callers check the
// count first.
const ui::Underline* first_underline(Panel& panel) {
  for (const auto& item : panel.window->display_list().items)
    if (const auto* u = std::get_if<ui::Underline>(&item)) return u;
  return nullptr;
}

// Maps tools to their titles in the given order, so two lists compare as equal only when their
// order also matches.
Strings titles(const std::vector<CodeTool>& tools) {
  Strings out;
  for (CodeTool tool : tools) out.emplace_back(tool_info(tool).title);
  return out;
}

// The ten tools listed without the model, in their shown order; the equality checks below depend
// on this order.
const Strings kLocalTitles = {"JSON",      "Base64", "JWT",  "URL encoding", "HTML entities",
                              "Timestamp", "UUID",   "Hash", "Regex",        "Unicode"};

TEST(CodeTools, ListsTenToolsWithoutTheModelAndTwelveWithIt) {
  {
    // The second argument set to false turns the model tools off, so only the ten local tools are
    // listed and "Write a regex" is never drawn.
    Panel panel("", /*apple_intelligence=*/false);
    EXPECT_EQ(titles(CodeTools::shown_tools(panel.app())), kLocalTitles);
    EXPECT_EQ(panel.shown("Write a regex"), 0u);
  }
  {
    Panel panel;  // tavlin-ai lies beside this test
    Strings twelve = kLocalTitles;
    twelve.push_back("Explain");
    twelve.push_back("Write a regex");
    EXPECT_EQ(titles(CodeTools::shown_tools(panel.app())), twelve);
    EXPECT_EQ(panel.shown("Explain"), 1u);  // "Write a regex" wraps at 10 px a character

    // The helper is asked at every drawing.
    panel.app().global<ai::Ai>().find_helper = [] {
      // An empty path means no helper is found; the listing is worked out again on this next call
      // and drops the two model tools.
      return std::optional<std::filesystem::path>();
    };
    EXPECT_EQ(titles(CodeTools::shown_tools(panel.app())), kLocalTitles);
  }
}

// Only exact ids restore a tool: "JSON" in capitals and "base 64" with a space both fall back to
// Json, the same as an empty seed.
TEST(CodeTools, RestoresTheStoredToolByItsExactId) {
  struct Case {
    std::string seed;
    CodeTool tool;
  } cases[] = {
      {"", CodeTool::Json},
      {seed_tool("base64"), CodeTool::Base64},
      {seed_tool("regex-from-words"), CodeTool::WriteRegex},
      {seed_tool("JSON"), CodeTool::Json},
      {seed_tool("base 64"), CodeTool::Json},
      {seed_tool("regex"), CodeTool::Regex},
  };
  for (const auto& c : cases) {
    Panel panel(c.seed);
    EXPECT_EQ(panel.read().tool, c.tool) << c.seed;
    // Right after restoring, the accessory holds exactly one input.
    EXPECT_EQ(panel.read().inputs.size(), 1u);
    // The restored tool's field has focus: the regex tester's pattern while it is empty.
    if (c.tool == CodeTool::Regex) {
      EXPECT_TRUE(panel.pattern_focused());
    } else {
      EXPECT_TRUE(panel.focused(c.tool));
    }
  }
}

// Each selection, by click or by key, is stored under the tool's id and moves focus to that tool's
// field.
TEST(CodeTools, SelectsByClickAndByKeyAndStoresTheChoice) {
  Panel panel;
  EXPECT_TRUE(panel.click("base64"));
  EXPECT_EQ(panel.read().tool, CodeTool::Base64);
  EXPECT_EQ(panel.stored_tool(), "base64");
  EXPECT_TRUE(panel.focused(CodeTool::Base64));

  // Traced from Base64: down twice gives Jwt then Url, up gives Jwt, page down gives Url, page up
  // three times walks back to Json, and up from Json wraps to WriteRegex, the last of the twelve
  // tools; down from there wraps back to Json.
  struct Step {
    const char* keys;
    CodeTool tool;
  } steps[] = {
      {"cmd-alt-down", CodeTool::Jwt},  {"cmd-alt-down", CodeTool::Url},
      {"cmd-alt-up", CodeTool::Jwt},    {"cmd-pagedown", CodeTool::Url},
      {"cmd-pageup", CodeTool::Jwt},    {"cmd-pageup", CodeTool::Base64},
      {"cmd-pageup", CodeTool::Json},   {"cmd-alt-up", CodeTool::WriteRegex},
      {"cmd-alt-down", CodeTool::Json},
  };
  for (const auto& s : steps) {
    panel.keys(s.keys);
    EXPECT_EQ(panel.read().tool, s.tool) << s.keys;
    EXPECT_EQ(panel.stored_tool(), tool_info(s.tool).id);
    EXPECT_TRUE(panel.focused(s.tool)) << s.keys;
  }
}

TEST(CodeTools, CyclingFromAModelToolThatIsNotListed) {
  {
    Panel panel(seed_tool("regex-from-words"), /*apple_intelligence=*/false);
    EXPECT_EQ(panel.read().tool, CodeTool::WriteRegex);
    panel.keys("cmd-alt-down");
    // WriteRegex is not in the ten-tool list, so cycling starts from position 0: down gives index
    // 1 (Base64).
    EXPECT_EQ(panel.read().tool, CodeTool::Base64);  // position 0 plus one
  }
  {
    Panel panel(seed_tool("regex-from-words"), /*apple_intelligence=*/false);
    panel.keys("cmd-alt-up");
    // Up from position 0 wraps to the last listed tool, Unicode at index 9.
    EXPECT_EQ(panel.read().tool, CodeTool::Unicode);
  }
}

TEST(CodeTools, EachToolKeepsItsOwnInput) {
  Panel panel;
  panel.type("{\"a\":1}");
  EXPECT_EQ(panel.labels(), (Strings{"Formatted", "Minified"}));
  panel.click("base64");
  EXPECT_TRUE(panel.read().rows.empty());
  panel.type("hi");
  EXPECT_EQ(panel.labels(), (Strings{"Encoded", "Encoded, URL-safe"}));
  // "hi" is two bytes and Base64-encodes to "aGk=" with one padding sign.
  EXPECT_EQ(panel.read().rows[0].value, "aGk=");
  panel.keys("cmd-alt-up");
  EXPECT_EQ(panel.text(CodeTool::Json), "{\"a\":1}");
  // Switching back to JSON recomputes its rows from its own kept text; the minified form of
  // `{"a":1}` is the same text.
  EXPECT_EQ(panel.read().rows[1].value, "{\"a\":1}");
  EXPECT_EQ(panel.text(CodeTool::Base64), "hi");
  // A field that is not current still recomputes the current tool's rows on its change.
  panel.paste_into(panel.input(CodeTool::Base64), "other");
  EXPECT_EQ(panel.labels(), (Strings{"Formatted", "Minified"}));
}

TEST(CodeTools, RowsFollowEveryChange) {
  Panel panel;
  panel.click("base64");
  panel.type("aGk=");
  // "aGk=" is valid Base64, so the first row decodes it back to "hi".
  EXPECT_EQ(panel.read().rows.front().label, "Decoded");
  EXPECT_EQ(panel.read().rows.front().value, "hi");
  EXPECT_EQ(panel.shown("Decoded"), 1u);
  panel.type("!");
  EXPECT_EQ(panel.read().rows.front().label, "Encoded");
  // "aGk=!" no longer decodes, so it is encoded instead: its five bytes become "YUdrPSE=".
  EXPECT_EQ(panel.read().rows.front().value, "YUdrPSE=");
  // Removing the "!" brings back "aGk=", so the first row is the decoded one again.
  panel.keys("backspace");
  ASSERT_FALSE(panel.read().rows.empty());
  EXPECT_EQ(panel.read().rows.front().label, "Decoded");

  // The regex tester recomputes on the pattern too.
  panel.click("regex");
  EXPECT_TRUE(panel.pattern_focused());
  panel.type("a+");
  panel.paste_into(panel.input(CodeTool::Regex), "banana");
  ASSERT_FALSE(panel.read().rows.empty());
  auto before = panel.read().rows;
  // Changing only the pattern to "n" must change the rows computed over "banana".
  panel.paste_into(panel.read().pattern_editor, "n");
  EXPECT_EQ(*panel.read().pattern, "n");
  EXPECT_NE(panel.read().rows, before);
}

TEST(CodeTools, CopiesTheRowThatIsClickedOrTheFirstPlainOne) {
  Panel panel;
  panel.click("base64");
  panel.type("hi?");
  ASSERT_EQ(panel.labels(), (Strings{"Encoded", "Encoded, URL-safe"}));
  // "hi?" encodes to "aGk/" and, URL-safe, to "aGk_"; "section1" is the second row, so its value
  // is what gets copied.
  EXPECT_TRUE(panel.click("section1"));
  EXPECT_EQ(panel.clipboard(), "aGk_");
  EXPECT_EQ(panel.footer(), "Copied Encoded, URL-safe");
  EXPECT_EQ(panel.shown("Copied Encoded, URL-safe"), 1u);
  EXPECT_EQ(panel.shown("copies the first result"), 0u);

  // Two copies 1.5 s apart: the second text stays 2 s after the second copy.
  panel.t.advance_clock(1500ms);
  panel.keys("cmd-enter");
  EXPECT_EQ(panel.clipboard(), "aGk/");
  EXPECT_EQ(panel.footer(), "Copied Encoded");
  panel.t.advance_clock(1900ms);
  panel.t.run_until_parked();
  EXPECT_EQ(panel.footer(), "Copied Encoded");
  panel.t.advance_clock(200ms);
  panel.t.run_until_parked();
  EXPECT_FALSE(panel.read().status);
  EXPECT_EQ(panel.footer(),
            "Ctrl+Enter copies the first result\nclick or Ctrl+\u2193 and Enter copies one");

  // Ctrl+Down from the input reaches the first section, Tab the next, and Enter copies it.
  panel.app().write_to_clipboard("");
  // Focus goes back to the input, and the clipboard is emptied first, so the value seen afterwards
  // can only come from the Enter in this key sequence.
  panel.read().focus_target(panel.app()).focus(*panel.window);
  panel.keys("cmd-down tab enter");
  EXPECT_TRUE(panel.read().row_focus[1].is_focused(*panel.window));
  EXPECT_EQ(panel.clipboard(), "aGk_");
}

// The pattern, the text and every result are reached from the keyboard, forwards and back;
// Tab in a tool's text indents it.
TEST(CodeTools, EveryPartOfTheRegexTesterIsReachedFromTheKeyboard) {
  Panel panel;
  panel.click("regex");
  ASSERT_TRUE(panel.pattern_focused());
  panel.type("a");
  panel.keys("tab");
  EXPECT_TRUE(panel.focused(CodeTool::Regex));
  panel.type("banana");
  panel.keys("shift-tab");
  EXPECT_TRUE(panel.pattern_focused());
  // Enter, Down and Ctrl+Down each move focus from the pattern to the text. The check after the
  // loop shows that none of them typed into the pattern.
  for (const char* on : {"enter", "down", "cmd-down"}) {
    SCOPED_TRACE(on);
    panel.read().pattern_editor.read(panel.app()).focus_handle.focus(*panel.window);
    panel.keys(on);
    EXPECT_TRUE(panel.focused(CodeTool::Regex));
  }
  EXPECT_EQ(*panel.read().pattern, "a");

  // Ctrl+Down goes to the text's end first, then on to the result; Ctrl+Up comes back.
  panel.input(CodeTool::Regex).update(panel.app(), [](editor::Editor& e, editor::Editor::Cx& cx) {
    e.set_selection({0, 0, false}, cx);
  });
  panel.keys("cmd-down");
  EXPECT_TRUE(panel.focused(CodeTool::Regex));
  panel.keys("cmd-down");
  // "a" in "banana" matches at bytes 1, 3 and 5: three matches in one row.
  ASSERT_EQ(panel.labels(), (Strings{"3 matches"}));
  EXPECT_TRUE(panel.read().row_focus[0].is_focused(*panel.window));
  panel.keys("cmd-up");
  EXPECT_TRUE(panel.focused(CodeTool::Regex));
  panel.keys("tab");
  // Tab in the text inserts four spaces at the caret, which sits at the end, and focus stays in
  // the text.
  EXPECT_EQ(panel.text(CodeTool::Regex), "banana    ");
  EXPECT_TRUE(panel.focused(CodeTool::Regex));
  // The first Shift+Tab goes to the pattern; the second wraps round past the start to the last
  // result, here row 0, the only one.
  panel.keys("shift-tab shift-tab");
  EXPECT_TRUE(panel.read().row_focus[0].is_focused(*panel.window));  // wrapped round
}

// A section the keys reach below the window's edge is scrolled into view.
TEST(CodeTools, ASectionReachedByTheKeysIsScrolledIntoView) {
  Panel panel;
  panel.click("unicode");
  // Nine characters give one row each, which is more rows than the window shows.
  panel.type("a.b.c.d.e");  // a row per character, most of them below the window's edge
  ASSERT_GT(panel.read().rows.size(), 4u);
  const size_t last = panel.read().rows.size() - 1;
  panel.read().row_focus[0].focus(*panel.window);
  panel.t.run_until_parked();
  panel.keys("shift-tab");  // from the first row back to the input, then
  panel.keys("shift-tab");  // round to the last row
  ASSERT_TRUE(panel.read().row_focus[last].is_focused(*panel.window));
  const auto results = panel.window->element_bounds("results");
  const auto section = panel.window->element_bounds("section" + std::to_string(last));
  ASSERT_TRUE(results && section);
  // The last section's bottom edge lies within the results area's bottom edge, so it was scrolled
  // into view.
  EXPECT_LE(section->bottom(), results->bottom());
}

TEST(CodeTools, NotesAndProblemsAreNeverCopied) {
  Panel panel;
  // An unfinished object yields exactly one row, styled Problem.
  panel.type("{\"a\":");  // one problem row
  ASSERT_EQ(panel.read().rows.size(), 1u);
  ASSERT_EQ(panel.read().rows[0].style, RowStyle::Problem);
  panel.app().write_to_clipboard("before");
  panel.click("section0");
  panel.keys("cmd-enter");
  EXPECT_EQ(panel.clipboard(), "before");
  EXPECT_FALSE(panel.read().status);

  // With no input, Explain shows only a note. Ctrl+Enter neither copies nor starts an answer.
  panel.click("explain");   // a note row only
  panel.keys("cmd-enter");  // an empty input asks nothing
  EXPECT_EQ(panel.clipboard(), "before");
  EXPECT_FALSE(panel.read().answer);

  panel.click("hash");  // no input, no rows
  EXPECT_TRUE(panel.read().rows.empty());
  panel.keys("cmd-enter");
  EXPECT_EQ(panel.clipboard(), "before");
}

TEST(CodeTools, RegenerateOffersNewUuidsThatTypingKeeps) {
  Panel panel;
  panel.click("uuid");
  EXPECT_NE(panel.footer().find("Ctrl+R new UUIDs"), std::string::npos);
  auto value_of = [&](std::string_view label) {
    for (const auto& row : panel.read().rows)
      if (row.label == label) return row.value;
    return std::string();
  };
  // Typing "x" must not change the generated values; only Ctrl+R replaces both of them.
  std::string v4 = value_of("New v4 (random)"), v7 = value_of("New v7 (time-ordered)");
  ASSERT_FALSE(v4.empty());
  panel.type("x");
  EXPECT_EQ(value_of("New v4 (random)"), v4);
  panel.keys("cmd-r");
  EXPECT_NE(value_of("New v4 (random)"), v4);
  EXPECT_NE(value_of("New v7 (time-ordered)"), v7);
  // The v4 row is the text form of the `new_v4` field, so the row and the stored UUID stay in
  // step.
  EXPECT_EQ(tavlin_tools::uuid_text(panel.read().new_v4), value_of("New v4 (random)"));
}

TEST(CodeTools, FocusGoesToThePatternOnlyWhileItIsEmpty) {
  Panel panel;
  panel.click("regex");
  EXPECT_TRUE(panel.pattern_focused());
  // While the pattern is empty, the focus target is the pattern editor's handle.
  EXPECT_EQ(panel.read().focus_target(panel.app()),
            panel.read().pattern_editor.read(panel.app()).focus_handle);
  panel.type("(\\w+)");
  panel.click("json");
  panel.click("regex");
  // With a pattern set, coming back to the regex tester focuses the text instead.
  EXPECT_TRUE(panel.focused(CodeTool::Regex));
  EXPECT_EQ(panel.read().focus_target(panel.app()),
            panel.input(CodeTool::Regex).read(panel.app()).focus_handle);
  // The pattern field is drawn only for the regex tester.
  EXPECT_EQ(panel.shown("(\\w+)"), 1u);
  panel.click("json");
  EXPECT_EQ(panel.shown("(\\w+)"), 0u);
}

TEST(CodeTools, HighlightsTheRegexMatches) {
  editor::Theme theme = tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                        tavlin_core::theme::Appearance::Light);
  // The matches of "a" in "banana" give one-byte spans at 1, 3 and 5, each bold and underlined in
  // the theme's accent colour.
  auto spans = highlight_matches("a", "banana", theme);
  ASSERT_EQ(spans.size(), 3u);
  size_t starts[] = {1, 3, 5};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(spans[i].start, starts[i]);
    EXPECT_EQ(spans[i].end, starts[i] + 1);
    EXPECT_TRUE(spans[i].bold && spans[i].underline);
    EXPECT_FALSE(spans[i].italic || spans[i].monospace);
    EXPECT_EQ(spans[i].color, theme.accent);
  }
  // A pattern that does not compile ("(") and an empty pattern both give no spans.
  EXPECT_TRUE(highlight_matches("(", "banana", theme).empty());
  EXPECT_TRUE(highlight_matches("", "banana", theme).empty());
  // "x*" matches zero characters, which gives a span whose start equals its end.
  auto empty = highlight_matches("x*", "ab", theme);
  ASSERT_FALSE(empty.empty());
  EXPECT_EQ(empty[0].start, empty[0].end);

  // In the field, through the pattern the accessory keeps.
  Panel panel;
  panel.click("regex");
  panel.type("an");
  panel.paste_into(panel.input(CodeTool::Regex), "banana");
  // "an" in "banana" matches at bytes 1 and 3; the matches do not overlap, so two underlines are
  // drawn.
  EXPECT_EQ(underline_count(panel), 2u);
}

// The span covers the line where parsing stops. In the first case the "}" at byte 12 comes after
// the trailing comma: bytes 12 to 13.
TEST(CodeTools, UnderlinesTheLineWhereTheJsonStops) {
  editor::Theme theme = tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                        tavlin_core::theme::Appearance::Light);
  // Third case: "2 x]\r" runs from byte 4 to byte 9. The carriage return at byte 8 is inside the
  // span; the newline at byte 9 is not.
  struct Case {
    std::string text;
    size_t start, end;  // start == end: no span
  } cases[] = {
      {"{\n  \"a\": 1,\n}", 12, 13},      // the closing brace after a trailing comma
      {"{\r\n  \"a\": 1,\r\n}", 14, 15},  // same, with carriage returns
      {"[1,\n2 x]\r\n", 4, 9},            // a carriage return ending the line is in it
      {"   \n  ", 0, 0},
      {"{\"ok\": true}", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    auto spans = json_error_line(c.text, theme);
    if (c.start == c.end) {
      EXPECT_TRUE(spans.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(spans.size(), 1u) << c.text;
    EXPECT_EQ(spans[0].start, c.start) << c.text;
    EXPECT_EQ(spans[0].end, c.end) << c.text;
    EXPECT_TRUE(spans[0].underline);
    EXPECT_FALSE(spans[0].bold || spans[0].italic || spans[0].monospace);
    EXPECT_EQ(spans[0].color, theme.danger);
  }

  Panel panel;
  panel.paste("{\n  \"a\": 1,\n}");
  ASSERT_EQ(underline_count(panel), 1u);
  // The underline covers the one-character "}" line, so at 10 px a character it is 10 px wide.
  EXPECT_EQ(first_underline(panel)->width, 10.f);  // one character at 10 px
}

TEST(CodeTools, DrawsAtMost400LinesOfAValue) {
  auto lines = [](size_t n, std::string_view end = "\n") {
    std::string text;
    for (size_t i = 1; i <= n; ++i) text += "line " + std::to_string(i) + std::string(end);
    return text;
  };
  // Trailing newlines are dropped and CRLF becomes LF, while a lone CR is kept. A value that is
  // only "\n" shows as empty, but leading blank lines stay.
  struct Case {
    std::string value;
    std::string text;
    bool more;
  } cases[] = {
      {"a\nb\n", "a\nb", false}, {"a\r\nb\r\n", "a\nb", false},
      {"a\rb", "a\rb", false},   {"", "", false},
      {"\n", "", false},         {"\n\nx", "\n\nx", false},
  };
  for (const auto& c : cases) {
    auto shown = display_form(c.value);
    EXPECT_EQ(shown.text, c.text) << c.value;
    EXPECT_EQ(shown.more, c.more) << c.value;
  }
  // 400 lines fit: only the final newline is dropped. A 401st line is cut off and `more` is set.
  std::string four_hundred = lines(400);
  EXPECT_EQ(display_form(four_hundred).more, false);
  EXPECT_EQ(display_form(four_hundred).text, four_hundred.substr(0, four_hundred.size() - 1));
  auto cut = display_form(lines(401));
  EXPECT_TRUE(cut.more);
  EXPECT_EQ(cut.text, four_hundred.substr(0, four_hundred.size() - 1));
  // Without newlines the 400 pieces and "x" are a single line, so the line limit is not reached.
  EXPECT_TRUE(display_form(lines(400, "") + "x").more == false);

  // One huge line is cut too, on a character boundary.
  std::string wide(kDrawnBytes - 1, 'x');
  wide += "\u00e9\u00e9";
  auto huge = display_form(wide);
  EXPECT_TRUE(huge.more);
  EXPECT_EQ(huge.text.size(), kDrawnBytes - 1);

  // In the view: the cut line, and a click copies the whole value.
  Panel panel("", true, 20000);
  panel.click("base64");
  // The 401 lines take 3501 bytes (9×7 + 90×8 + 302×9). Base64 makes this a single line of 4668
  // characters, and no "more" marker is drawn.
  panel.paste(lines(401));
  ASSERT_EQ(panel.labels(), (Strings{"Encoded", "Encoded, URL-safe"}));
  // Base64 of a long text is one long line: cut by bytes.
  EXPECT_EQ(panel.shown("\u2026 more; click to copy all"), 0u);  // 6 KiB fits
  panel.click("base64");
  // Encoding 40 KiB gives 13653 full groups of three bytes plus one byte left over, so 54616
  // characters. That is enough to be cut, and one marker is counted as shown.
  panel.paste(std::string(40 * 1024, '!'));
  EXPECT_EQ(panel.shown("\u2026 more; click to copy all"), 1u);  // the second is below
  panel.click("section0");
  // Clicking copies the whole encoded value, not the cut text: 13653×4 + 4 characters.
  EXPECT_EQ(panel.clipboard()->size(), 40u * 1024 / 3 * 4 + 4);
}

TEST(CodeTools, ALongJsonValueShowsItsFirst400Lines) {
  Panel panel("", true, 20000);
  std::string json = "[";
  // The values 0 to 499, comma-separated, formatted one per line between "[" and "]": 502 lines
  // and 501 newlines, so the view stops at 400 lines.
  for (int i = 0; i < 500; ++i) json += (i ? "," : "") + std::to_string(i);
  json += "]";
  panel.paste(json);
  ASSERT_EQ(panel.labels(), (Strings{"Formatted", "Minified"}));
  EXPECT_EQ(panel.shown("\u2026 more; click to copy all"), 1u);
  panel.click("section0");
  std::string copied = panel.clipboard().value_or("");
  // The copied text is the full row value, not the 400 lines that are drawn.
  EXPECT_EQ(copied, panel.read().rows[0].value);
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 501);
}

TEST(CodeTools, AProblemRowIsDrawnInTheDangerColour) {
  Panel panel;
  panel.type("{");
  const auto& theme = tavlin_core::theme::global_theme(panel.app());
  auto runs = panel.window->display_list().runs_containing("Line 1");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]->color, theme.danger);
}

}  // namespace
}  // namespace tavlin::accessories::code_tools

namespace tavlin::accessories::code_tools {
namespace {

TEST(CodeTools, AHugeInputIsComputedAwayFromTheKeystroke) {
  Panel panel;
  panel.click("json");
  std::string json = "[";
  while (json.size() < kInlineInputBytes) json += "\"some text\", ";
  json += "1]";
  panel.input(CodeTool::Json).update(panel.app(), [&](editor::Editor& e, editor::Editor::Cx& cx) {
    // Inserts directly into the editor at offset 0 rather than typing, so one change carries the
    // whole text.
    e.replace_range(0, 0, json, false, cx);
  });
  // Right after the change: a note, nothing to copy.
  ASSERT_EQ(panel.labels(), Strings{std::string(kWorkingLabel)});
  panel.app().write_to_clipboard("before");
  panel.keys("cmd-enter");
  EXPECT_EQ(panel.clipboard(), "before");

  // Polls for up to 2000 × 5 ms, running the app each time, until the result replaces the single
  // note.
  for (int i = 0; i < 2000 && panel.labels().size() == 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    panel.t.run_until_parked();
  }
  EXPECT_EQ(panel.labels(), (Strings{"Formatted", "Minified"}));
  panel.keys("cmd-enter");
  EXPECT_EQ(panel.clipboard(), panel.read().rows[0].value);

  // An error line is found the same way, and underlined once it is.
  panel.paste(json.substr(0, json.size() - 1) + "\n,\n");
  for (int i = 0; i < 2000 && panel.read().rows[0].style == RowStyle::Note; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    panel.t.run_until_parked();
  }
  EXPECT_EQ(panel.read().rows[0].style, RowStyle::Problem);
  // Once the error is found in the background, exactly one error-line span is kept for the field.
  EXPECT_EQ(panel.read().json_marks->spans.size(), 1u);
}

}  // namespace
}  // namespace tavlin::accessories::code_tools
