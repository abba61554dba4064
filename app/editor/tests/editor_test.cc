// The editing core: replace_range, history and coalescing, set_text, selection steps.
#include "app/editor/editor.h"

#include <gtest/gtest.h>

#include "app/editor/tests/editor_fixture.h"

namespace tavlin::editor {
namespace {

using testing::EditorFixture;

// A step of a typing session: wait, then insert text at the cursor as typed text.
struct Typed {
  int wait_ms;
  const char* text;
};

// Undoes until no undo step is left and records the text after each one, so the last entry is the
// text before the oldest kept step; the redo side is left filled.
std::vector<std::string> undo_all(EditorFixture& f) {
  std::vector<std::string> seen;
  while (f.e().undo_steps() != 0) {
    f.update([](Editor& e, Editor::Cx& cx) { e.undo(cx); });
    seen.push_back(f.e().text());
  }
  return seen;
}

// The waits are gaps between insertions: 900 and 999 ms gaps join one step, while a 1000 ms gap
// before "c" opens a new one, so undo gives "ab" then "". Four letters 800 ms apart stay one step
// although they span 2.4 s.
TEST(EditorHistory, TypingCoalescesWithinWholeSeconds) {
  struct Case {
    const char* name;
    std::vector<Typed> typed;
    std::vector<std::string> after_each_undo;
  };
  const Case cases[] = {
      {"pauses under a second", {{0, "a"}, {900, "b"}, {999, "c"}}, {""}},
      {"a second before the third", {{0, "a"}, {500, "b"}, {1000, "c"}}, {"ab", ""}},
      {"line feed opens a step", {{0, "a"}, {10, "b"}, {10, "\n"}, {10, "c"}}, {"ab", ""}},
      {"long run stays one step", {{0, "a"}, {800, "b"}, {800, "c"}, {800, "d"}}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorFixture f;
    for (const Typed& t : c.typed) {
      f.wait_ms(t.wait_ms);
      // A null range inserts at the cursor as typed text, the path that coalesces.
      f.update([&](Editor& e, Editor::Cx& cx) { e.ime_replace_text(std::nullopt, t.text, cx); });
    }
    EXPECT_EQ(undo_all(f), c.after_each_undo);
  }
}

TEST(EditorHistory, EditingActionsAreStepsOfTheirOwn) {
  EditorFixture f;
  f.set_text("abcd");
  f.select(4, 4);
  // Tab inserts four spaces and enter a line feed; each key and each backspace is its own step,
  // which is why undo walks back through four texts.
  f.keys("backspace backspace tab enter");
  EXPECT_EQ(f.e().text(), "ab    \n");
  EXPECT_EQ(undo_all(f), (std::vector<std::string>{"ab    ", "ab", "abc", "abcd"}));
  // Typing right after a non-coalescing edit starts its own step.
  f.type("x");
  // "x" and "y" join each other, so one undo brings back "abcd".
  f.type("y");
  EXPECT_EQ(undo_all(f), (std::vector<std::string>{"abcd"}));
}

// 201 appends against a limit of 200: the oldest step is dropped, so undoing everything ends at
// "x" rather than at the empty text.
TEST(EditorHistory, TwoHundredStepsAreKept) {
  EditorFixture f;
  for (int i = 0; i < 201; ++i)
    f.update([](Editor& e, Editor::Cx& cx) {
      e.replace_range(e.text().size(), e.text().size(), "x", false, cx);
    });
  EXPECT_EQ(f.e().undo_steps(), Editor::kUndoLimit);
  auto seen = undo_all(f);
  ASSERT_EQ(seen.size(), 200u);
  EXPECT_EQ(seen.back(), "x");  // the state after the first edit
  // An undo with no step left changes nothing, and no step is lost between the two sides.
  f.update([](Editor& e, Editor::Cx& cx) { e.undo(cx); });
  EXPECT_EQ(f.e().text(), "x");
  EXPECT_EQ(f.e().undo_steps() + f.e().redo_steps(), 200u);
}

// With a 10,000-byte bound each 3,000-byte snapshot counts fully; after 20 replacements the text
// is 'a'+19 repeated, and one undo gives 'a'+18.
TEST(EditorHistory, SnapshotMemoryIsBounded) {
  EditorFixture f;
  f.update([](Editor& e, Editor::Cx&) { e.undo_byte_limit = 10'000; });
  for (char c = 'a'; c < 'a' + 20; ++c)
    f.update([&](Editor& e, Editor::Cx& cx) {
      e.replace_range(0, e.text().size(), std::string(3'000, c), false, cx);
    });
  ASSERT_EQ(f.e().undo_steps(), 3u);  // 3 × 3,000 bytes fit, a fourth would not
  f.update([](Editor& e, Editor::Cx& cx) { e.undo(cx); });
  EXPECT_EQ(f.e().text(), std::string(3'000, 'a' + 18));
  // The redo side is bounded too: together they hold at most the bound.
  f.update([](Editor& e, Editor::Cx& cx) {
    // Only two undo steps remain, so the third undo does nothing: the text ends at 'a'+16 with
    // three redo steps.
    e.undo(cx);
    e.undo(cx);
    e.undo(cx);
  });
  EXPECT_EQ(f.e().text(), std::string(3'000, 'a' + 16));
  EXPECT_EQ(f.e().undo_steps(), 0u);
  EXPECT_EQ(f.e().redo_steps(), 3u);

  // The newest step stays even when it alone passes the bound.
  f.update([&](Editor& e, Editor::Cx& cx) {
    // The 50,000-byte text becomes the snapshot of the "z" edit, which alone exceeds the bound yet
    // is kept while the older step is dropped.
    e.replace_range(0, e.text().size(), std::string(50'000, 'q'), false, cx);
    e.replace_range(0, 0, "z", false, cx);
  });
  EXPECT_EQ(f.e().undo_steps(), 1u);
  f.update([](Editor& e, Editor::Cx& cx) { e.undo(cx); });
  EXPECT_EQ(f.e().text(), std::string(50'000, 'q'));
}

TEST(EditorHistory, UndoRedoMoveOneStepAndNewEditsDropRedo) {
  EditorFixture f;
  f.set_text("hello");
  // The reversed selection covers "ell"; undo brings it back as a forward selection.
  f.select(1, 4, /*reversed=*/true);
  f.keys("backspace");
  EXPECT_EQ(f.e().text(), "ho");
  f.keys("cmd-z");
  EXPECT_EQ(f.e().text(), "hello");
  EXPECT_EQ(f.e().selection(), (Selection{1, 4, false}));  // restored forward
  f.keys("cmd-shift-z");
  EXPECT_EQ(f.e().text(), "ho");
  f.keys("cmd-z");
  // After undo the selection is again "ell", so "!" replaces it, and this new edit empties the
  // redo side.
  f.type("!");
  f.keys("cmd-shift-z");
  EXPECT_EQ(f.e().text(), "h!o");
  EXPECT_EQ(f.e().redo_steps(), 0u);
}

// "aé" is three bytes: 2..2 and 0..2 cut é's bytes, 0..4 and 7..9 pass the end, and 2..1 is
// reversed. Each is refused with no change, no step, no event and one stderr line.
TEST(EditorCore, ReplaceRangeRefusesBadRanges) {
  struct Case {
    size_t start, end;
  };
  // "aé" is a, then é in two bytes.
  const Case cases[] = {{2, 2}, {0, 2}, {0, 4}, {2, 1}, {7, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end);
    EditorFixture f;
    f.set_text("a\xC3\xA9");
    f.events.clear();
    ::testing::internal::CaptureStderr();
    bool ok = f.update(
        [&](Editor& e, Editor::Cx& cx) { return e.replace_range(c.start, c.end, "x", false, cx); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Parking before the checks lets any deferred event arrive, so an empty list means none was
    // emitted.
    f.t.run_until_parked();
    EXPECT_FALSE(ok);
    EXPECT_EQ(f.e().text(), "a\xC3\xA9");
    EXPECT_EQ(f.e().undo_steps(), 0u);
    EXPECT_TRUE(f.events.empty());
    EXPECT_TRUE(err.starts_with("tavlin: editor: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  }
}

TEST(EditorCore, ReplaceRangePlacesCursorAndEmitsChanged) {
  EditorFixture f;
  f.set_text("abcdef");
  f.update([](Editor& e, Editor::Cx& cx) {
    EditorTestAccess::goal_x(e) = 30;
    EditorTestAccess::marked_range(e) = ByteRange{1, 2};
    // "bc" becomes "XYZ", so the cursor lands at 1 + 3 = 4, and the marked range and goal column
    // are cleared by the edit.
    e.replace_range(1, 3, "XYZ", false, cx);
  });
  f.t.run_until_parked();
  EXPECT_EQ(f.e().text(), "aXYZdef");
  EXPECT_EQ(f.e().selection(), (Selection{4, 4, false}));
  EXPECT_FALSE(f.e().marked_range());
  EXPECT_FALSE(EditorTestAccess::goal_x(f.e()));
  EXPECT_EQ(f.events, (std::vector<EditorEvent>{{EditorEvent::Changed}}));
}

// set_text resets selection, scroll, history and the last-edit record, and neither it nor clear
// emits an event.
TEST(EditorCore, SetTextAndClearLeaveNoHistoryAndNoEvent) {
  EditorFixture f;
  f.type("abc");
  f.update([](Editor& e, Editor::Cx&) { EditorTestAccess::scroll_y(e) = 40; });
  f.events.clear();
  f.set_text("new");
  EXPECT_EQ(f.e().text(), "new");
  EXPECT_EQ(f.e().selection(), (Selection{0, 0, false}));
  EXPECT_EQ(f.e().scroll_y(), 0);
  EXPECT_EQ(f.e().undo_steps(), 0u);
  EXPECT_FALSE(EditorTestAccess::last_edit(f.e()));
  f.update([](Editor& e, Editor::Cx& cx) { e.clear(cx); });
  f.t.run_until_parked();
  EXPECT_EQ(f.e().text(), "");
  EXPECT_TRUE(f.events.empty());
}

// The anchor stays and the head moves: from {1,4,true} the head is 1 and the anchor 4, so moving
// to 6 gives {4,6,false}.
TEST(EditorCore, SelectToMovesTheHeadAndFlips) {
  struct Case {
    Selection from;
    size_t to;
    Selection want;
  };
  const Case cases[] = {
      {{2, 2, false}, 5, {2, 5, false}}, {{2, 2, false}, 0, {0, 2, true}},
      {{2, 5, false}, 1, {1, 2, true}},  {{1, 4, true}, 6, {4, 6, false}},
      {{1, 4, true}, 4, {4, 4, true}},  // meeting keeps the direction
  };
  for (const Case& c : cases) {
    // A bare editor has no app or window, so its text and selection are set directly.
    Editor e;
    EditorTestAccess::text(e) = "abcdefgh";
    EditorTestAccess::selection(e) = c.from;
    e.select_to(c.to);
    EXPECT_EQ(e.selection(), c.want) << c.to;
  }
}

}  // namespace
}  // namespace tavlin::editor
