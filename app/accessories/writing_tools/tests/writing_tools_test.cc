// The writing-tools overlay on the test backend, with the model client replaced by
// channels the test answers on (and, once, the real client and tavlin-ai).
#include "app/accessories/writing_tools/writing_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions/key_bindings.h"
#include "core/theme/theme.h"
#include "ui/testing/test_platform.h"
#include "ui/window.h"

namespace tavlin::accessories::writing_tools {
namespace {

using ai::AiReply;
using ai::AiTask;
using Kind = AiReply::Kind;
using State = WritingToolsState;

// Each call the overlay makes through `request` is kept here with its task and text, and with the
// sender whose replies reach the overlay's receive loop.
struct Sent {
  AiTask task;
  std::string text;
  ui::Sender<AiReply> replies;
};

// Test fixture for one overlay: it sets the theme and `ai::Ai` globals, installs the key bindings,
// builds the entity with `request` already replaced, collects every event it emits, and opens it
// as the root of a 600×400 window.
struct Overlay {
  ui::testing::TestApp t;
  ui::Entity<WritingTools> tools;
  ui::Window* window = nullptr;
  std::vector<Sent> sent;
  std::vector<WritingToolsEvent> events;
  ui::Subscription subscription;

  Overlay() {
    t.app().set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                       tavlin_core::theme::Appearance::Light));
    t.app().set_global(ai::Ai{});
    install_key_bindings(t.app());
    WritingTools value;
    // The lambda captures `this`, so an Overlay must stay where it was built. Request number n is
    // `sent[n]`, and its receiver goes back to the overlay.
    value.request = [this](ui::App&, AiTask task, std::string_view text) {
      auto [tx, rx] = ui::channel<AiReply>();
      sent.push_back({task, std::string(text), tx});
      return std::move(rx);
    };
    // `request` is set on `value` before the move, because the entity holds its own copy from here
    // on.
    tools = t.app().new_entity(std::move(value));
    subscription = t.app().subscribe<WritingToolsEvent, WritingTools>(
        tools, [this](ui::Entity<WritingTools>, const WritingToolsEvent& e, ui::App&) {
          // Every Apply and Dismiss is kept in emission order, so tests can check both their count
          // and their kind.
          events.push_back(e);
        });
    window = &t.open_window({.bounds = ui::Bounds{{0, 0}, {600, 400}}},
                            [&](ui::Window& w, ui::App&) { w.set_root(tools); });
    // Lets the first frame draw so `shown` and `element_bounds` work right after construction.
    t.run_until_parked();
  }

  const WritingTools& read() { return tools.read(t.app()); }
  const State& state() { return read().state(); }
  void open_menu(Target target) {
    tools.update(t.app(), [&](WritingTools& w, ui::Context<WritingTools>& cx) {
      w.open_menu(std::move(target), *window, cx);
    });
    t.run_until_parked();
  }
  void keys(std::string_view keystrokes) { t.simulate_keystrokes(*window, keystrokes); }
  // Sends one reply on request `request`'s channel, then parks so the receive loop takes it and
  // the window redraws before the test checks anything.
  void reply(size_t request, Kind kind, std::string text) {
    sent.at(request).replies.send({kind, std::move(text)});
    t.run_until_parked();
  }
  void end(size_t request) {
    // Overwriting the sender drops the only one the test held for that request, so no further
    // reply arrives on it.
    sent.at(request).replies = ui::channel<AiReply>().first;
    t.run_until_parked();
  }
  // Counts the drawn glyph runs that contain `text`; 1 means it is on screen exactly once.
  size_t shown(std::string_view text) {
    return window->display_list().runs_containing(text).size();
  }
};

// The range starts at byte 4 and spans the input, so "some text" gives [4, 13). The braced list
// reads `input.size()` before `input` is moved from, because such lists are evaluated left to
// right.
Target note_target(std::string input, bool whole_note = false) {
  return {"Notes/a.md", 4, 4 + input.size(), std::move(input), whole_note};
}

// Each row gets a fresh overlay: `row` presses of down, then enter. Exactly one request must go
// out, with that row's task and the untouched input, and the state must become an unfinished,
// empty answer under the row's label.
TEST(WritingTools, MenuKeysPickAndRunEveryToolOnTheInput) {
  for (size_t row = 0; row < TOOLS.size(); ++row) {
    Overlay o;
    o.open_menu(note_target("some text"));
    EXPECT_TRUE(o.read().focus_handle().is_focused(*o.window));
    for (size_t i = 0; i < row; ++i) o.keys("down");
    o.keys("enter");
    ASSERT_EQ(o.sent.size(), 1u);
    EXPECT_EQ(o.sent[0].task, TOOLS[row].task);
    EXPECT_EQ(o.sent[0].text, "some text");
    EXPECT_EQ(o.state(), (State{State::Answer{std::string(TOOLS[row].label), "", false}}));
  }
  // The language goes with every request the client writes.
  EXPECT_EQ(ai::task_name(TOOLS[4].task), "translate");
}

// Ten downs stop at row 4, because `select_next` needs `selected + 1 < 5`. Six ups reach row 0,
// and one more up stays there.
TEST(WritingTools, SelectionStaysWithinTheFiveRows) {
  Overlay o;
  o.open_menu(note_target("x"));
  o.keys("down down down down down down down down down down");
  EXPECT_EQ(o.state(), (State{State::Menu{4}}));
  o.keys("up up up up up up");
  EXPECT_EQ(o.state(), (State{State::Menu{0}}));
  o.keys("up");
  EXPECT_EQ(o.state(), (State{State::Menu{0}}));
}

TEST(WritingTools, MenuShowsTitleRowsAndHint) {
  Overlay o;
  o.open_menu(note_target("x", /*whole_note=*/true));
  // `whole_note` picks the title's second half. Reopening with it false just redraws the title as
  // "the selection", without closing first.
  EXPECT_EQ(o.shown("Local model \u00b7 the whole note"), 1u);
  for (const auto& tool : TOOLS) EXPECT_EQ(o.shown(tool.label), 1u) << tool.label;
  EXPECT_EQ(o.shown("\u2191\u2193 pick \u00b7 Enter runs \u00b7 Esc closes"), 1u);
  o.open_menu(note_target("x"));
  EXPECT_EQ(o.shown("Local model \u00b7 the selection"), 1u);
}

TEST(WritingTools, AClickRunsItsRowWhateverIsSelected) {
  Overlay o;
  o.open_menu(note_target("x"));
  // The click handler of element "tool3" runs row 3 (To-do list) even though the menu's selection
  // is still 0.
  ASSERT_TRUE(o.t.click_on(*o.window, "tool3"));
  ASSERT_EQ(o.sent.size(), 1u);
  EXPECT_EQ(o.sent[0].task, AiTask::Todos);
}

TEST(WritingTools, TheAnswerIsDrawnAsItGrows) {
  Overlay o;
  o.open_menu(note_target("helo"));
  o.keys("enter");
  // Row 0 is "Tidy up". Until a reply comes, the body shows "Thinking…" and the hint offers only
  // stopping.
  EXPECT_EQ(o.shown("Thinking\u2026"), 1u);
  EXPECT_EQ(o.shown("Esc stops"), 1u);
  // Enter is ignored while the answer is not done.
  o.keys("enter");  // not done yet: nothing happens
  EXPECT_TRUE(o.events.empty());

  o.reply(0, Kind::Text, "Hel");
  EXPECT_EQ(o.shown("Hel"), 1u);
  EXPECT_EQ(o.shown("Thinking\u2026"), 0u);
  // Each reply carries the whole answer so far and replaces the shown text: "Hel" is followed by
  // "Hello wor", not appended to it.
  o.reply(0, Kind::Text, "Hello wor");
  EXPECT_EQ(o.shown("Hello wor"), 1u);
  o.reply(0, Kind::Done, "Hello world");
  EXPECT_EQ(o.state(), (State{State::Answer{"Tidy up", "Hello world", true}}));
  EXPECT_EQ(o.shown("Enter puts it in place (Ctrl+Z undoes)"), 1u);
  EXPECT_EQ(o.shown("Esc keeps your text"), 1u);
  auto answer = o.window->element_bounds("answer");
  ASSERT_TRUE(answer);
  // The answer box is capped at 190 px high and scrolls beyond that.
  EXPECT_LE(answer->size.height, 190);
}

// Traced through `answer_for`: "Word\n\n" loses both line feeds, then regains one only when the
// input ended with one. Trailing spaces are kept. An empty answer for "a\n" becomes "\n". In
// "y\r\n" only the '\n' is stripped and restored, so the '\r' survives.
TEST(WritingTools, ApplyHandsBackTheRangeAndTheAnswerWithItsLineFeedsSettled) {
  struct Case {
    const char* input;
    const char* answer;
    const char* applied;
  } cases[] = {
      {"word\n", "Word\n\n", "Word\n"}, {"word", "Word\n\n", "Word"},
      {"word", "Word  ", "Word  "},     {"a\n", "", "\n"},
      {"x\r\n", "y\r\n", "y\r\n"},
  };
  for (const auto& c : cases) {
    Overlay o;
    o.open_menu(note_target(c.input));
    o.keys("enter");
    o.reply(0, Kind::Done, c.answer);
    o.keys("enter");
    ASSERT_EQ(o.events.size(), 1u) << c.input;
    auto* apply = std::get_if<WritingToolsEvent::Apply>(&o.events[0].value);
    ASSERT_TRUE(apply);
    EXPECT_EQ(*apply, (WritingToolsEvent::Apply{c.applied, 4, 4 + std::string(c.input).size(),
                                                "Notes/a.md", c.input}));
    EXPECT_FALSE(o.read().open());
    // Later replies of that request find nobody listening.
    o.reply(0, Kind::Done, "late");
    EXPECT_FALSE(o.read().open());
  }
}

TEST(WritingTools, AnAnswerAppliesOnlyToTheNoteAndTextItWasMadeFor) {
  // The answer was made for bytes [2, 5) of Notes/a.md, where the text was "old".
  WritingToolsEvent::Apply apply{"New", 2, 5, "Notes/a.md", "old"};
  struct Case {
    const char* note;
    const char* text;
    bool applies;
  } cases[] = {
      {"Notes/a.md", "# old tail", true},
      {"Notes/b.md", "# old tail", false},  // another note is open
      {"Notes/a.md", "# OLD tail", false},  // the range was edited
      {"Notes/a.md", "xx# old", false},     // text moved under the range
      {"Notes/a.md", "# o", false},         // the note got shorter
  };
  for (const auto& c : cases) EXPECT_EQ(still_applies(apply, c.note, c.text), c.applies) << c.text;
  // A start past its end never applies, whatever the note holds.
  EXPECT_FALSE(still_applies({"x", 3, 2, "Notes/a.md", ""}, "Notes/a.md", "abcdef"));
}

TEST(WritingTools, EscapeDismissesInEveryState) {
  // State 0 is the menu, 1 a running answer, 2 a finished answer. Escape emits one Dismiss in
  // each, and the closed overlay draws no title at all.
  for (int state = 0; state < 3; ++state) {
    Overlay o;
    o.open_menu(note_target("x"));
    if (state >= 1) o.keys("enter");
    if (state == 2) o.reply(0, Kind::Done, "y");
    o.keys("escape");
    ASSERT_EQ(o.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<WritingToolsEvent::Dismiss>(o.events[0].value));
    EXPECT_FALSE(o.read().open());
    EXPECT_EQ(o.window->display_list().runs_containing("Local model").size(), 0u);
  }
}

TEST(WritingTools, AnErrorBecomesAMessageThatEnterCloses) {
  Overlay o;
  o.open_menu(note_target("x"));
  o.keys("enter");
  o.reply(0, Kind::Text, "part");
  o.reply(0, Kind::Error, "The local model is busy. Try again in a moment.");
  // An Error replaces a partly shown answer with a message. Enter on a message closes it the same
  // way Escape does.
  EXPECT_EQ(o.state(), (State{State::Message{"The local model is busy. Try again in a moment."}}));
  EXPECT_EQ(o.shown("Esc closes"), 1u);
  o.keys("enter");
  ASSERT_EQ(o.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<WritingToolsEvent::Dismiss>(o.events[0].value));
}

// Reopening keeps the earlier request's loop. Its Text replies are ignored because the state is no
// longer an Answer, but an Error still turns the menu into a message.
TEST(WritingTools, ARunningToolAfterReopeningOnlyReachesTheOverlayWithAnError) {
  Overlay o;
  o.open_menu(note_target("x"));
  o.keys("enter");
  o.open_menu(note_target("y"));
  o.reply(0, Kind::Text, "stale");
  EXPECT_EQ(o.state(), (State{State::Menu{0}}));
  o.reply(0, Kind::Error, "The local model declined to answer that.");
  EXPECT_EQ(o.state(), (State{State::Message{"The local model declined to answer that."}}));
}

TEST(WritingTools, AnAnswerCutShortByANewerRequestKeepsWaiting) {
  Overlay o;
  o.open_menu(note_target("x"));
  o.keys("enter");
  o.reply(0, Kind::Text, "half");
  // The reply stream ends without Done, so the answer stays unfinished: Enter does nothing and
  // only Escape closes.
  o.end(0);
  EXPECT_EQ(o.state(), (State{State::Answer{"Tidy up", "half", false}}));
  o.keys("enter");
  EXPECT_TRUE(o.events.empty());
  o.keys("escape");
  EXPECT_EQ(o.events.size(), 1u);
}

// Every reply passes through `ai::note_reply` before the overlay sees it, so an Error becomes the
// client's remembered problem.
TEST(WritingTools, RepliesPassThroughTheClientsProblemMemory) {
  Overlay o;
  o.open_menu(note_target("x"));
  o.keys("enter");
  o.reply(0, Kind::Error, "Set TAVLIN_AI_URL to a local model server to use this.");
  EXPECT_EQ(ai::problem(o.t.app()), "Set TAVLIN_AI_URL to a local model server to use this.");
}

TEST(WritingTools, ARememberedProblemIsCheckedAgainAndGivesWayToTheMenu) {
  Overlay o;
  o.t.app().global<ai::Ai>().problem = "The local model isn't available.";
  o.tools.update(o.t.app(), [&](WritingTools& w, ui::Context<WritingTools>& cx) {
    // `open_problem` shows the message and at once sends a Check request with empty text; that is
    // request 0 here.
    w.open_problem(note_target("x"), "The local model isn't available.", *o.window, cx);
  });
  o.t.run_until_parked();
  EXPECT_EQ(o.state(), (State{State::Message{"The local model isn't available."}}));
  ASSERT_EQ(o.sent.size(), 1u);
  EXPECT_EQ(o.sent[0].task, AiTask::Check);
  // The server has come up meanwhile.
  o.reply(0, Kind::Done, "available");
  // Done on the check replaces the message with the menu, and the remembered problem is cleared.
  EXPECT_EQ(o.state(), (State{State::Menu{0}}));
  EXPECT_EQ(ai::problem(o.t.app()), std::nullopt);

  // Still down: the message stays (with the newest text); Enter closes it.
  o.tools.update(o.t.app(), [&](WritingTools& w, ui::Context<WritingTools>& cx) {
    w.open_problem(note_target("x"), "old text", *o.window, cx);
  });
  // The second check is request 1. Its Error replaces the message's text, which is why "old text"
  // is no longer shown.
  o.reply(1, Kind::Error, "The local model is still loading. Try again in a while.");
  EXPECT_EQ(o.state(),
            (State{State::Message{"The local model is still loading. Try again in a while."}}));
  o.keys("enter");
  EXPECT_FALSE(o.read().open());
}

TEST(WritingTools, AMessageOpenedByTheNotepadRunsNothing) {
  Overlay o;
  o.tools.update(o.t.app(), [&](WritingTools& w, ui::Context<WritingTools>& cx) {
    w.open_message(note_target(""), "Write something first, or select the text to work on.",
                   *o.window, cx);
  });
  o.t.run_until_parked();
  EXPECT_EQ(o.shown("Write something first, or select the text to work on."), 1u);
  EXPECT_EQ(o.shown("Local model"), 1u);
  // Down does nothing outside the menu, and Enter on a message only dismisses, so no request is
  // sent.
  o.keys("down enter");
  EXPECT_TRUE(o.sent.empty());
  ASSERT_EQ(o.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<WritingToolsEvent::Dismiss>(o.events[0].value));
}

}  // namespace
}  // namespace tavlin::accessories::writing_tools
