// The two model tools against the real tavlin-ai (built beside this test) and a fake model
// server on 127.0.0.1; the cleaning and checking of regex answers on their own.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/accessories/code_tools/code_tools.h"
#include "app/accessories/code_tools/tests/panel.h"
#include "testing/mac_texts.h"
#include "testing/model_server.h"

namespace tavlin::accessories::code_tools {
namespace {

using namespace std::chrono_literals;
using tavlin_testing::Connection;
using FakeServer = tavlin_testing::HttpServer;
using tavlin_testing::Gate;
using tavlin_testing::HttpRequest;
using testing::Panel;
using Strings = std::vector<std::string>;

// The chat requests' user texts, in order.
Strings prompts(FakeServer& server) {
  // Skips other paths such as the model list, and reads the second message of each chat body.
  Strings out;
  for (auto& request : server.requests()) {
    if (request.path != "/v1/chat/completions") continue;
    out.push_back(nlohmann::json::parse(request.body)["messages"][1]["content"]);
  }
  return out;
}

// Answers the model list with one model, and every chat request with `chat`.
FakeServer::Handler model_server(std::function<void(const HttpRequest&, Connection&)> chat) {
  // The chat handler is moved into the lambda, so the returned handler owns it.
  return [chat = std::move(chat)](const HttpRequest& request, Connection& connection) {
    if (request.path == "/v1/models") {
      connection.write(tavlin_testing::models_response({"tiny"}));
    } else {
      chat(request, connection);
    }
  };
}

// A structured (regex) answer holding `content`.
void structured(Connection& connection, const nlohmann::json& content) {
  // The structured answer is dumped into a string and placed as the message content, the way a
  // chat completion carries it; the accessory must parse it out of that string.
  nlohmann::json answer = {{"object", "chat.completion"},
                           {"choices",
                            {{{"index", 0},
                              {"message", {{"role", "assistant"}, {"content", content.dump()}}},
                              {"finish_reason", "stop"}}}}};
  connection.write(tavlin_testing::json_response(200, answer.dump()));
}

struct ModelPanel : Panel {
  // seed() runs as the base's argument, so the model and key variables are cleared before the
  // Panel is built; the URL is set only afterwards.
  explicit ModelPanel(const FakeServer& server) : Panel(seed()) {
    ::setenv("TAVLIN_AI_URL", server.url().c_str(), 1);
  }
  ModelPanel() : Panel(seed()) { ::unsetenv("TAVLIN_AI_URL"); }
  // Unsetting here keeps the server's URL from reaching a later panel in the same process.
  ~ModelPanel() { ::unsetenv("TAVLIN_AI_URL"); }
  static std::string seed() {
    ::unsetenv("TAVLIN_AI_MODEL");
    ::unsetenv("TAVLIN_AI_KEY");
    return "";
  }

  // Runs the app until `done` holds; bounded.
  bool wait_for(const std::function<bool()>& done) {
    // Each round runs the app to idle and sleeps 1 ms; after 15 s it gives up and returns false.
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      t.run_until_parked();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  bool answered() {
    // Done means an answer exists and has either finished or failed.
    return wait_for([&] { return read().answer && (read().answer->done || read().answer->error); });
  }
};

TEST(ModelTools, ExplainStreamsTheAnswerThenCopiesIt) {
  Gate go;
  // The gate holds the stream after its first piece, so the test can see the partial answer before
  // the rest arrives.
  FakeServer server(model_server([&](const HttpRequest&, Connection& c) {
    c.write(tavlin_testing::event_stream_head());
    c.write(tavlin_testing::delta_event("It matches "));
    go.wait();
    c.write(tavlin_testing::delta_event("digits."));
    c.write(tavlin_testing::finish_event("stop"));
    c.write(tavlin_testing::done_event());
  }));
  ModelPanel panel(server);
  panel.click("explain");
  EXPECT_EQ(panel.footer(), "Ctrl+Enter asks the local model, then copies the answer");
  ASSERT_EQ(panel.labels(), Strings{"Local model"});
  EXPECT_EQ(panel.read().rows[0].style, RowStyle::Note);

  panel.type("  \\d+ ");
  panel.keys("cmd-enter");
  ASSERT_TRUE(panel.read().answer);
  EXPECT_EQ(panel.read().answer->input, "  \\d+ ");
  // Before any text comes in, the row shows the asking state with "Thinking…".
  EXPECT_EQ(panel.read().rows[0].label, "Asking the local model");
  EXPECT_EQ(panel.read().rows[0].value, "Thinking\u2026");
  EXPECT_EQ(panel.shown("Thinking\u2026"), 1u);

  // The partial answer is shown as it streams and stays a note, so it cannot be copied yet.
  ASSERT_TRUE(panel.wait_for([&] { return panel.read().answer->answer == "It matches "; }));
  EXPECT_EQ(panel.read().rows[0].value, "It matches ");
  EXPECT_EQ(panel.read().rows[0].style, RowStyle::Note);
  go.open();
  ASSERT_TRUE(panel.answered());
  EXPECT_EQ(panel.labels(), Strings{"Explanation"});
  EXPECT_EQ(panel.read().rows[0].value, "It matches digits.");
  // The stored input keeps its spaces, but the prompt sent is trimmed to "\d+".
  EXPECT_EQ(prompts(server), Strings{"\\d+"});  // trimmed

  // The second Ctrl+Enter copies instead of asking.
  panel.keys("cmd-enter");
  EXPECT_EQ(panel.clipboard(), "It matches digits.");
  EXPECT_EQ(panel.footer(), "Copied Explanation");
  EXPECT_EQ(prompts(server).size(), 1u);

  // One more character makes the answer stale; taking it away shows it again.
  panel.type("x");
  EXPECT_EQ(panel.labels(), Strings{"Local model"});
  panel.keys("backspace");
  EXPECT_EQ(panel.labels(), Strings{"Explanation"});

  // The answer belongs to Explain: the same text under Write a regex is not answered.
  panel.click("regex-from-words");
  panel.paste("  \\d+ ");
  EXPECT_EQ(panel.labels(), Strings{"Local model"});
}

TEST(ModelTools, BlankInputAsksNothing) {
  // Whitespace-only input sends no request at all, not even the model list.
  FakeServer server(model_server([](const HttpRequest&, Connection& c) { stream(c, {"x"}); }));
  ModelPanel panel(server);
  panel.click("explain");
  panel.paste(" \n\t\n ");
  panel.keys("cmd-enter");
  EXPECT_FALSE(panel.read().answer);
  EXPECT_EQ(panel.labels(), Strings{"Local model"});
  EXPECT_EQ(panel.read().rows[0].style, RowStyle::Note);
  EXPECT_TRUE(server.requests().empty());
}

TEST(ModelTools, AFailureIsShownAsAProblemAndAskingAgainRetries) {
  // With no server, the answer fails and is shown as a Problem row holding a message.
  ModelPanel panel;  // no model server configured: tavlin-ai says the model is unavailable
  panel.click("explain");
  panel.type("ls -la");
  panel.keys("cmd-enter");
  ASSERT_TRUE(panel.answered());
  ASSERT_EQ(panel.labels(), Strings{"Local model"});
  EXPECT_EQ(panel.read().rows[0].style, RowStyle::Problem);
  EXPECT_FALSE(panel.read().rows[0].value.empty());
  panel.app().write_to_clipboard("kept");
  // Ctrl+Enter after a failure asks again. The new answer is not both failed and done yet, and
  // nothing is copied.
  panel.keys("cmd-enter");  // asks again: nothing is copied
  EXPECT_EQ(panel.clipboard(), "kept");
  ASSERT_TRUE(panel.read().answer);
  EXPECT_FALSE(panel.read().answer->error && panel.read().answer->done);
  ASSERT_TRUE(panel.answered());
  EXPECT_EQ(panel.read().rows[0].style, RowStyle::Problem);
}

TEST(ModelTools, ARegexAnswerIsCleanedCheckedAndTriedInTheTester) {
  FakeServer server(model_server([](const HttpRequest&, Connection& c) {
    // The pattern arrives wrapped in slashes with anchors and a trailing space; the second example
    // does not match the pattern.
    structured(c, {{"pattern", "/^\\d{4}-\\d{2}-\\d{2}$/ "},
                   {"note", "An ISO date."},
                   {"examples", {"2026-09-24", "24.09.2026"}}});
  }));
  ModelPanel panel(server);
  panel.click("regex-from-words");
  EXPECT_EQ(panel.footer(),
            "Ctrl+Enter asks the model, then copies \u00b7 Ctrl+T tries the pattern");
  panel.type("an ISO date");
  panel.keys("cmd-enter");
  ASSERT_TRUE(panel.answered());
  EXPECT_EQ(prompts(server), Strings{"an ISO date"});
  ASSERT_EQ(panel.labels(), (Strings{"Pattern", "What it matches", "Check it"}));
  const auto& rows = panel.read().rows;
  // Cleaning removes the slashes, the ^ and $ anchors and the space.
  EXPECT_EQ(rows[0].value, "\\d{4}-\\d{2}-\\d{2}");
  EXPECT_EQ(rows[0].style, RowStyle::Plain);
  EXPECT_EQ(rows[1].value, "An ISO date.");
  EXPECT_EQ(rows[1].style, RowStyle::Note);
  // "24.09.2026" fails a full match, so a Problem row names it.
  EXPECT_EQ(rows[2].value,
            "The pattern and the model's own examples disagree (24.09.2026). Ctrl+T tries it in "
            "the Regex tester.");
  EXPECT_EQ(rows[2].style, RowStyle::Problem);

  panel.keys("cmd-enter");
  EXPECT_EQ(panel.clipboard(), "\\d{4}-\\d{2}-\\d{2}");
  EXPECT_EQ(panel.footer(), "Copied Pattern");

  // Ctrl+T from another tool: the pattern and the examples go to the tester.
  panel.click("json");
  // Ctrl+T switches to the regex tester and stores "regex". It fills the pattern and the examples,
  // one per line, and focuses the text.
  panel.keys("cmd-t");
  EXPECT_EQ(panel.read().tool, CodeTool::Regex);
  EXPECT_EQ(panel.stored_tool(), "regex");
  EXPECT_EQ(panel.read().pattern_editor.read(panel.app()).text(), "\\d{4}-\\d{2}-\\d{2}");
  EXPECT_EQ(*panel.read().pattern, "\\d{4}-\\d{2}-\\d{2}");
  EXPECT_EQ(panel.text(CodeTool::Regex), "2026-09-24\n24.09.2026");
  EXPECT_TRUE(panel.focused(CodeTool::Regex));
  EXPECT_FALSE(panel.read().rows.empty());

  // Again over text of the user's own: the text stays.
  panel.paste("my own text");
  panel.paste_into(panel.read().pattern_editor, "other");
  panel.click("hash");
  // When the tester already holds the user's own text, only the pattern is replaced.
  panel.keys("cmd-t");
  EXPECT_EQ(panel.text(CodeTool::Regex), "my own text");
  EXPECT_EQ(panel.read().pattern_editor.read(panel.app()).text(), "\\d{4}-\\d{2}-\\d{2}");
  EXPECT_TRUE(panel.focused(CodeTool::Regex));
}

// Every tool as listed, then the model tools without a server and with answers that ask
// for the tester.
TEST(ModelTools, NoTextSpeaksToAMacUser) {
  Strings found;
  // Each text that mac_texts picks out of the display list is recorded with the state it appeared
  // in, so a failure names where it was.
  auto look = [&](Panel& panel, const std::string& state) {
    panel.t.run_until_parked();
    for (auto& text : tavlin_testing::mac_texts(panel.window->display_list()))
      found.push_back(state + ": " + text);
  };
  {
    ModelPanel panel;  // no model server named
    for (CodeTool tool : kShownOrder) {
      panel.click(tool_info(tool).id);
      look(panel, std::string(tool_info(tool).id));
    }
    panel.type("\\d+");
    panel.keys("cmd-enter");
    ASSERT_TRUE(panel.answered());
    look(panel, "explain without a server");
  }
  // One answer whose example matches and one whose example does not, so both forms of the check
  // row are looked at.
  for (const char* example : {"2026-09-24", "24.09.2026"}) {
    FakeServer server(model_server([&](const HttpRequest&, Connection& c) {
      structured(c, {{"pattern", "\\d{4}-\\d{2}-\\d{2}"}, {"examples", {example}}});
    }));
    ModelPanel panel(server);
    panel.click("regex-from-words");
    panel.type("an ISO date");
    panel.keys("cmd-enter");
    ASSERT_TRUE(panel.answered());
    look(panel, std::string("a regex answer with ") + example);
  }
  EXPECT_EQ(found, Strings{});
}

TEST(ModelTools, AnEscapedDollarSignStaysInThePattern) {
  FakeServer server(model_server([](const HttpRequest&, Connection& c) {
    // Only the leading ^ is cleaned; the trailing $ is escaped, so it stays. The empty note gives
    // no "What it matches" row.
    structured(c, {{"pattern", "^\\d+\\$"}, {"note", ""}, {"examples", {"12$", "7$"}}});
  }));
  ModelPanel panel(server);
  panel.click("regex-from-words");
  panel.type("a price in dollars");
  panel.keys("cmd-enter");
  ASSERT_TRUE(panel.answered());
  ASSERT_EQ(panel.labels(), (Strings{"Pattern", "Its examples"}));
  EXPECT_EQ(panel.read().rows[0].value, "\\d+\\$");
  // Both examples match, so the examples row begins with them joined by ", ".
  EXPECT_EQ(panel.read().rows[1].value.rfind("12$, 7$. The pattern matches these", 0), 0u);
}

TEST(ModelTools, ARegexThatDoesNotCompileIsShownWithTheEnginesMessage) {
  FakeServer server(model_server([](const HttpRequest&, Connection& c) {
    // "(\d+" does not compile; a third Problem row carries the engine's message.
    structured(c, {{"pattern", "(\\d+"}, {"note", "Digits."}, {"examples", {"1"}}});
  }));
  ModelPanel panel(server);
  panel.click("regex-from-words");
  panel.type("digits");
  panel.keys("cmd-enter");
  ASSERT_TRUE(panel.answered());
  ASSERT_EQ(panel.labels(), (Strings{"Pattern", "What it matches", "It doesn't compile"}));
  EXPECT_EQ(panel.read().rows[2].style, RowStyle::Problem);
  EXPECT_FALSE(panel.read().rows[2].value.empty());
  panel.keys("cmd-enter");
  // Even so, Ctrl+Enter copies the pattern as given.
  EXPECT_EQ(panel.clipboard(), "(\\d+");
}

TEST(ModelTools, CleansThePatternOnlyWhereNothingEscapesIt) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/^\\d{4}-\\d{2}-\\d{2}$/  ", "\\d{4}-\\d{2}-\\d{2}"},
      {"/abc/i", "abc/i"},
      {"\\d+\\$", "\\d+\\$"},
      {"\\d+\\$$", "\\d+\\$"},
      {"a\\\\$", "a\\\\"},  // the backslash is escaped, the dollar is an anchor
      {"a\\/", "a\\/"},     // an escaped slash stays
      {"//^^a$$//", "a"},
      {" \u00a0^x$\u2003", "x"},
      {"a^b$c", "a^b$c"},
      {"$", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_pattern(c.in), c.out) << c.in;
}

TEST(ModelTools, ReadsOnlyAnObjectWithAStringPattern) {
  // Empty text, text that is not JSON, an array, a pattern that is not a string and a missing
  // pattern are all rejected.
  for (const char* text : {"", "not json", "[\"a\"]", "{\"pattern\": 3}", "{\"note\": \"x\"}"})
    EXPECT_FALSE(parse_regex_answer(text)) << text;

  auto check =
      parse_regex_answer(R"({"pattern": "a+", "examples": ["aa", 3, "b", "ab"], "note": 7})");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->pattern, "a+");
  EXPECT_EQ(check->examples, (Strings{"aa", "b", "ab"}));
  // "ab" contains a match of "a+" but is not matched in full, so it is counted as unmatched.
  EXPECT_EQ(check->unmatched, (Strings{"b", "ab"}));  // matched only in full
  EXPECT_EQ(check->note, "");
  EXPECT_FALSE(check->compile_error);

  // Returns the index of the first unmatched example at or after the start. From 0 it is 1 ("b"),
  // from 2 it is 2 ("ab"), and when every example matches it is the list's size, 1 for {"a"}.
  EXPECT_EQ(unmatched_example("^(?:a+)$", check->examples, 0), 1u);
  EXPECT_EQ(unmatched_example("^(?:a+)$", check->examples, 2), 2u);
  EXPECT_EQ(unmatched_example("^(?:a+)$", {"a"}, 0), 1u);
}

TEST(ModelTools, AnswerRowsForEachStateOfTheAnswer) {
  ToolContext context;
  std::optional<AiAnswer> none;
  // With no answer, the single row is the Local model note.
  auto notice = answer_rows(none, CodeTool::Explain, "x", context);
  ASSERT_EQ(notice.size(), 1u);
  EXPECT_EQ(notice[0].label, "Local model");
  EXPECT_EQ(notice[0].style, RowStyle::Note);

  // The fields, as the other uses show, are the tool, the input, the answer text, the error and
  // whether it is done.
  std::optional<AiAnswer> answer = AiAnswer{CodeTool::WriteRegex, "x", "", std::nullopt, false};
  EXPECT_EQ(answer_rows(answer, CodeTool::WriteRegex, "x", context)[0].value, "Thinking\u2026");
  // The input "x " differs from the answer's "x", so the stale answer gives the same notice as no
  // answer.
  EXPECT_EQ(answer_rows(answer, CodeTool::WriteRegex, "x ", context), notice);  // stale

  answer->done = true;
  answer->answer = "{\"pattern\": \"\\\\d+\", \"note\": \"Digits.\", \"examples\": []}";
  auto rows = answer_rows(answer, CodeTool::WriteRegex, "x", context);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].label, "Its examples");
  // With no examples, the joined list is empty, so the row begins directly with ". The pattern".
  EXPECT_EQ(rows[2].value.rfind(". The pattern", 0), 0u);
  EXPECT_EQ(rows[2].style, RowStyle::Note);

  // Text that does not parse as an answer object gives one Problem row.
  answer->answer = "sure! \\d+";
  EXPECT_EQ(
      answer_rows(answer, CodeTool::WriteRegex, "x", context),
      (std::vector<OutputRow>{{"Local model", "The answer wasn't a pattern", RowStyle::Problem}}));

  // A set error replaces all other rows, even though done is true.
  answer->error = "tavlin-ai stopped";
  EXPECT_EQ(answer_rows(answer, CodeTool::WriteRegex, "x", context),
            (std::vector<OutputRow>{{"Local model", "tavlin-ai stopped", RowStyle::Problem}}));
}

TEST(ModelTools, TryPatternNeedsAFinishedRegexAnswer) {
  Panel panel;
  auto try_pattern = [&] { panel.keys("cmd-t"); };
  // With no answer, Ctrl+T stays on Json.
  try_pattern();
  EXPECT_EQ(panel.read().tool, CodeTool::Json);

  panel.tools.update(panel.app(), [](CodeTools& c, CodeTools::Cx&) {
    c.answer = AiAnswer{CodeTool::WriteRegex, "x", "{\"pattern\": \"a\"}", std::nullopt, false};
  });
  // The answer holds a pattern but is not done, so Ctrl+T does nothing.
  try_pattern();  // still streaming
  EXPECT_EQ(panel.read().tool, CodeTool::Json);

  panel.tools.update(panel.app(), [](CodeTools& c, CodeTools::Cx&) {
    c.answer = AiAnswer{CodeTool::WriteRegex, "x", "no pattern", std::nullopt, true};
  });
  try_pattern();  // not a pattern
  EXPECT_EQ(panel.read().tool, CodeTool::Json);

  panel.tools.update(panel.app(), [](CodeTools& c, CodeTools::Cx&) {
    c.answer = AiAnswer{CodeTool::Explain, "x", "{\"pattern\": \"a\"}", std::nullopt, true};
  });
  // A finished answer that belongs to Explain is not a regex answer, even if its text holds a
  // pattern.
  try_pattern();  // an explanation
  EXPECT_EQ(panel.read().tool, CodeTool::Json);
}

}  // namespace
}  // namespace tavlin::accessories::code_tools
