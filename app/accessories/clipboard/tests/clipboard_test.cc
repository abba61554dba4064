#include "app/accessories/clipboard/clipboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/actions/key_bindings.h"
#include "app/clipboard/tests/stand_in_pasteboard.h"
#include "app/panel/panel_bridge.h"
#include "app/panel_command/panel_command.h"
#include "core/theme/theme.h"
#include "testing/mac_texts.h"
#include "ui/window_detail.h"

namespace tavlin::accessories::clipboard {
namespace {

using tavlin::clipboard::ClipboardHistory;
using tavlin::clipboard::Source;
using tavlin::clipboard::testing::HistoryApp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const Source kKate{"org.kde.kate", "Kate", false};
// The clip is on the clipboard alone, which a terminal pastes on Ctrl+Shift+V (its Ctrl+V
// quotes the next key: foot typed "^[[200~clip~" for it).
constexpr std::string_view kCopiedStatus = "Copied. Paste with Ctrl+V, or Ctrl+Shift+V in a terminal";

// The accessory in a window on the test backend, entered with its search field focused.
struct ClipboardFixture : HistoryApp {
  ui::Entity<Clipboard> view;
  ui::Window* window = nullptr;
  std::optional<ui::Receiver<PanelCommand>> commands;

  explicit ClipboardFixture(const std::string& seed_sql = "") : HistoryApp(seed_sql) {
    app().set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                     tavlin_core::theme::Appearance::Light));
    auto [tx, rx] = ui::channel<PanelCommand>();
    app().set_global(PanelCommands{tx});
    commands.emplace(std::move(rx));
    install_key_bindings(app());
    shown_over("Kate");
    view = Clipboard::create(app());
    // Wide enough that the help line and the empty text stay on one line each.
    window = &t.open_window({.bounds = ui::Bounds{{0, 0}, {1600, 480}}},
                            [&](ui::Window& w, ui::App&) { w.set_root(view); });
    enter();
  }
  // The panel was shown over a window of the program named so, or over none.
  void shown_over(std::optional<std::string> program) {
    PendingAppWindow window = [program]() -> std::optional<AppWindow> {
      if (!program) return std::nullopt;
      return 0x4200001;
    };
    app().set_global(PasteTarget(window, [program](AppWindow) { return program; }));
  }
  void enter() {
    view.update(app(), [&](Clipboard& c, ui::Context<Clipboard>& cx) { c.on_enter(*window, cx); });
    view.read(app()).focus_target(app()).focus(*window);
    t.run_until_parked();
  }
  const Clipboard& clipboard() { return view.read(app()); }
  std::vector<std::string> visible() {
    std::vector<std::string> out;
    for (const auto& clip : clipboard().visible) out.push_back(clip.text);
    return out;
  }
  void keys(std::string_view keystrokes) { t.simulate_keystrokes(*window, keystrokes); }
  void type(std::string_view text) { t.simulate_input(*window, text); }
  std::string status() { return clipboard().status.value_or(""); }
  bool shows(std::string_view text) {
    t.run_until_parked();
    return !window->display_list().runs_containing(text).empty();
  }
  std::vector<PanelCommand> sent() {
    std::vector<PanelCommand> out;
    while (auto command = commands->try_recv()) out.push_back(*command);
    return out;
  }
};

TEST(ClipboardAccessory, ShowsTheHistoryNewestFirstWithTheHelpLine) {
  ClipboardFixture f;
  EXPECT_TRUE(
      f.shows("Nothing copied yet. Text you copy in any app shows up here; passwords "
              "from password managers never do."));
  f.copied("first", kKate);
  f.copied("second", kKate);
  f.t.run_until_parked();
  EXPECT_THAT(f.visible(), ElementsAre("second", "first"));
  EXPECT_TRUE(f.shows("Kate \u00b7 now \u00b7 6 characters"));
  f.enter();
  EXPECT_TRUE(f.shows("Enter pastes into Kate \u00b7 Ctrl+C copies \u00b7 Ctrl+Backspace deletes"));
  EXPECT_TRUE(f.shows("Ctrl+I ignores the app \u00b7 Ctrl+P pauses"));  // the second row
  f.shown_over(std::nullopt);
  f.enter();
  EXPECT_TRUE(f.shows("Enter pastes \u00b7 Ctrl+C copies"));
}

TEST(ClipboardAccessory, SearchWordsMatchInAnyCaseAndOrder) {
  ClipboardFixture f;
  for (const char* text : {"Hello World", "world peace", "hello there", "WORLD, HELLO", "Ærlig"})
    f.copied(text, kKate);
  f.type("hello   WORLD");
  EXPECT_THAT(f.visible(), ElementsAre("WORLD, HELLO", "Hello World"));
  f.keys("cmd-a backspace");
  f.type("æR");
  EXPECT_THAT(f.visible(), ElementsAre("\u00c6rlig"));
  f.keys("cmd-a backspace");
  f.type("nowhere");
  EXPECT_THAT(f.visible(), IsEmpty());
  EXPECT_TRUE(f.shows("No clips match"));
  f.keys("enter");  // nothing to paste
  EXPECT_THAT(f.sent(), IsEmpty());
  EXPECT_EQ(f.board->count, f.history().change_count);
}

TEST(ClipboardAccessory, UpAndDownMoveTheSelectionWithinTheList) {
  ClipboardFixture f;
  for (const char* text : {"a", "b", "c"}) f.copied(text, kKate);
  f.keys("down down down");
  EXPECT_EQ(f.clipboard().selected, 2u);
  f.keys("up");
  EXPECT_EQ(f.clipboard().selected, 1u);
  f.type("b");  // a change of the search selects the first row
  EXPECT_EQ(f.clipboard().selected, 0u);
}

TEST(ClipboardAccessory, EnterPutsTheClipOnTheClipboardAndAsksThePanelToPaste) {
  ClipboardFixture f;
  f.copied("old", kKate);
  f.copied("new", kKate);
  f.type("ol");
  f.keys("enter");
  EXPECT_EQ(f.board->text, "old");
  EXPECT_THAT(f.sent(), ElementsAre(PanelCommand::paste()));
  EXPECT_EQ(f.status(), "");
  EXPECT_EQ(field_text(f.app(), f.clipboard().search), "");
  EXPECT_THAT(f.history().clips[0].text, "old");  // moved to the front
  EXPECT_THAT(f.visible(), ElementsAre("old", "new"));
  EXPECT_THAT(f.board->prompts, ElementsAre(false));
  // Where a terminal pastes from on the paste key.
  EXPECT_EQ(f.board->primary, "old");
}

// Typed, the paste key would paste the old primary selection into a terminal: the clip is
// left on the clipboard for the user to paste, and it is one clip still.
TEST(ClipboardAccessory, AClipThePrimarySelectionRefusesIsCopiedNotPasted) {
  ClipboardFixture f;
  f.copied("old", kKate);
  f.copied("new", kKate);
  f.board->primary_works = false;
  f.keys("down enter");
  EXPECT_THAT(f.sent(), IsEmpty());
  EXPECT_EQ(f.board->text, "old");
  EXPECT_EQ(f.status(), kCopiedStatus);
  EXPECT_TRUE(f.shows(kCopiedStatus));
  tavlin::clipboard::watch_tick(f.app());
  EXPECT_THAT(f.visible(), ElementsAre("old", "new"));
  EXPECT_THAT(f.rows(), ElementsAre("old", "new"));
  EXPECT_EQ(f.history().clips[0].bundle, "org.kde.kate");
}

TEST(ClipboardAccessory, WithoutPermissionToTypeThePasteStaysACopy) {
  ClipboardFixture f;
  f.board->trusted = false;
  f.copied("text", kKate);
  f.keys("enter");
  EXPECT_EQ(f.board->text, "text");
  EXPECT_THAT(f.sent(), IsEmpty());
  EXPECT_EQ(f.status(), kPermissionStatus);
  EXPECT_TRUE(f.shows("paste with Ctrl+V, or Ctrl+Shift+V in a terminal."));
  EXPECT_THAT(f.board->prompts, ElementsAre(false, true));
  EXPECT_EQ(f.board->primary, std::nullopt);  // no key typed: the user's selection stays
}

// No synthetic key reaches a native Wayland window: Enter copies there, and says so.
TEST(ClipboardAccessory, OverANativeWaylandWindowEnterCopiesAndSaysSo) {
  ClipboardFixture f;
  f.copied("old", kKate);
  f.copied("new", kKate);
  f.board->paste_reaches_front = false;
  f.shown_over(std::nullopt);
  f.enter();
  EXPECT_TRUE(f.shows("Enter or Ctrl+C copies \u00b7 Ctrl+Backspace deletes"));
  EXPECT_FALSE(f.shows("pastes"));
  f.keys("down enter");
  EXPECT_EQ(f.board->text, "old");
  EXPECT_THAT(f.sent(), IsEmpty());
  EXPECT_EQ(f.status(), kCopiedStatus);
  EXPECT_TRUE(f.shows(kCopiedStatus));
  EXPECT_THAT(f.board->prompts, IsEmpty());  // nothing to ask of the X server
  EXPECT_THAT(f.visible(), ElementsAre("old", "new"));

  EXPECT_EQ(f.board->primary, std::nullopt);

  // Shown over an X11 window again, Enter pastes.
  f.board->paste_reaches_front = true;
  f.enter();
  f.keys("enter");
  EXPECT_THAT(f.sent(), ElementsAre(PanelCommand::paste()));
  EXPECT_EQ(f.board->primary, "old");
}

TEST(ClipboardAccessory, IgnoringIsOfferedOnlyForAClipWhoseProgramIsKnown) {
  ClipboardFixture f;
  f.copied("from nobody known", Source{});
  f.copied("from kate", kKate);
  f.enter();
  EXPECT_TRUE(f.shows("Ctrl+I ignores the app \u00b7 Ctrl+P pauses"));
  f.keys("down");
  EXPECT_FALSE(f.shows("Ctrl+I"));
  EXPECT_TRUE(f.shows("Ctrl+P pauses"));
}

// Where the compositor lets no clipboard manager watch, copies in Wayland programs arrive
// only through its bridge to X11: the accessory says so, once.
TEST(ClipboardAccessory, WhereWaylandCopiesComeOnlyThroughTheBridgeItSaysSoOnce) {
  ClipboardFixture f;
  f.set_wayland(tavlin::clipboard::WaylandReach::Bridged);
  f.enter();
  EXPECT_EQ(f.status(), kBridgedNotice);
  EXPECT_TRUE(f.shows(kBridgedNotice));
  f.enter();
  EXPECT_EQ(f.status(), "");

  ClipboardFixture watched;
  watched.set_wayland(tavlin::clipboard::WaylandReach::Watched);
  watched.enter();
  EXPECT_EQ(watched.status(), "");
}

TEST(ClipboardAccessory, AClipTheClipboardRefusesIsNeitherPastedNorSaidToBeCopied) {
  ClipboardFixture f;
  f.copied("text", kKate);
  f.board->write_works = false;
  f.keys("enter");
  EXPECT_THAT(f.sent(), IsEmpty());
  EXPECT_EQ(f.status(), kCopyFailedStatus);
  f.keys("cmd-c");
  EXPECT_EQ(f.status(), kCopyFailedStatus);
}

TEST(ClipboardAccessory, CmdCCopiesTheClipOrTheSelectedSearchText) {
  ClipboardFixture f;
  f.copied("a clip", kKate);
  f.keys("cmd-c");
  EXPECT_EQ(f.board->text, "a clip");
  EXPECT_EQ(f.status(), "Copied");
  // What the user selected elsewhere stays the primary selection, for a middle click.
  EXPECT_EQ(f.board->primary, std::nullopt);

  f.type("clip");
  f.enter();  // the search text is selected now
  f.keys("cmd-c");
  EXPECT_EQ(f.t.platform().read_from_clipboard(), "clip");
  EXPECT_EQ(f.status(), "");
}

TEST(ClipboardAccessory, CtrlBackspaceDeletesTheSelectedClipWhenTheFieldHasNothingToDelete) {
  ClipboardFixture f;
  for (const char* text : {"a", "b", "c"}) f.copied(text, kKate);
  f.keys("down down ctrl-backspace");
  EXPECT_THAT(f.visible(), ElementsAre("c", "b"));
  EXPECT_EQ(f.clipboard().selected, 1u);  // clamped to the shorter list
  EXPECT_EQ(f.rows().size(), 2u);
  // The search text goes first, a word at a time; only then the clip.
  f.type("c c");
  f.keys("ctrl-backspace");
  EXPECT_EQ(field_text(f.app(), f.clipboard().search), "c ");
  f.keys("ctrl-backspace");
  EXPECT_EQ(field_text(f.app(), f.clipboard().search), "");
  EXPECT_THAT(f.visible(), ElementsAre("c", "b"));
  f.keys("ctrl-backspace");  // the search changed, so the first clip is the selected one
  EXPECT_THAT(f.visible(), ElementsAre("b"));
  EXPECT_EQ(f.rows().size(), 1u);
}

TEST(ClipboardAccessory, ClearingTakesTwoPressesWithinThreeSeconds) {
  ClipboardFixture f;
  f.copied("a", kKate);
  f.keys("cmd-shift-backspace");
  EXPECT_EQ(f.status(), "Press Ctrl+Shift+Backspace again to clear the whole history");
  f.t.advance_clock(std::chrono::seconds(4));
  f.keys("cmd-shift-backspace");  // too late: armed again
  EXPECT_THAT(f.visible(), ElementsAre("a"));
  f.t.advance_clock(std::chrono::milliseconds(2999));
  f.keys("cmd-shift-backspace");
  EXPECT_EQ(f.status(), "History cleared");
  EXPECT_THAT(f.visible(), IsEmpty());
  EXPECT_THAT(f.rows(), IsEmpty());
  EXPECT_FALSE(f.clipboard().clear_armed_at);
}

TEST(ClipboardAccessory, CmdIIgnoresTheClipsProgram) {
  ClipboardFixture f;
  f.copied("ours", Source{std::nullopt, std::nullopt, true});
  f.keys("cmd-i");
  const auto& ignored = tavlin_core::settings::global_settings(f.app()).clipboard_ignored;
  EXPECT_EQ(ignored.back(), "no.vemra.tavlin");
  EXPECT_EQ(f.status(), "New clips from Tavlin won't be kept (Settings to undo)");
  size_t count = ignored.size();
  f.keys("cmd-i");  // already there
  EXPECT_EQ(tavlin_core::settings::global_settings(f.app()).clipboard_ignored.size(), count);

  f.copied("no name", Source{"org.example.Tool", std::nullopt, false});
  f.keys("cmd-i");
  EXPECT_EQ(f.status(), "New clips from org.example.Tool won't be kept (Settings to undo)");
  f.copied("anonymous", Source{});
  f.keys("cmd-i");  // no program: nothing happens
  EXPECT_EQ(f.status(), "New clips from org.example.Tool won't be kept (Settings to undo)");
}

TEST(ClipboardAccessory, CmdPPausesAndResumes) {
  ClipboardFixture f;
  f.keys("cmd-p");
  EXPECT_FALSE(tavlin_core::settings::global_settings(f.app()).clipboard_history);
  EXPECT_TRUE(f.shows("Paused: new clips aren't kept. Ctrl+P to resume."));
  f.keys("cmd-p");
  EXPECT_TRUE(tavlin_core::settings::global_settings(f.app()).clipboard_history);
  EXPECT_FALSE(f.shows("Paused: new clips aren't kept. Ctrl+P to resume."));
}

TEST(ClipboardAccessory, NoTextSpeaksToAMacUser) {
  ClipboardFixture f;
  std::vector<std::string> found;
  auto look = [&](const std::string& state) {
    f.t.run_until_parked();
    for (auto& text : tavlin_testing::mac_texts(f.window->display_list()))
      found.push_back(state + ": " + text);
  };
  look("empty");
  f.copied("a clip", kKate);
  f.enter();
  look("a clip, Kate in front");
  f.keys("cmd-p");
  look("paused");
  f.keys("cmd-p cmd-shift-backspace");
  look("clearing armed");
  f.t.advance_clock(std::chrono::seconds(4));
  f.board->trusted = false;
  f.keys("enter");
  look("no XTEST");
  EXPECT_EQ(f.status(), kPermissionStatus);
  f.board->write_works = false;
  f.keys("enter");
  look("copy refused");
  f.board->write_works = true;
  f.board->paste_reaches_front = false;
  f.set_wayland(tavlin::clipboard::WaylandReach::Bridged);
  f.enter();
  look("Wayland session, no data control");
  f.keys("enter");
  look("over a Wayland window");
  EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(ClipboardAccessory, PreviewShowsFourThousandCharactersAndCountsThemAll) {
  ClipboardFixture f;
  std::string long_text;
  for (int i = 0; i < 5000; ++i) long_text += i % 2 ? "\u00e6" : "b";
  f.copied(long_text, Source{});
  EXPECT_EQ(preview_text(long_text).size(), 6000u);  // 4,000 characters, half of two bytes
  EXPECT_TRUE(f.shows("now \u00b7 5000 characters"));
  f.copied("x", kKate);
  EXPECT_TRUE(f.shows("Kate \u00b7 now \u00b7 1 character"));
}

TEST(ClipboardAccessory, DoubleClickPastesTheRow) {
  ClipboardFixture f;
  f.copied("a", kKate);
  f.copied("b", kKate);
  f.t.run_until_parked();
  ASSERT_TRUE(f.t.click_on(*f.window, "clip1"));
  EXPECT_EQ(f.clipboard().selected, 1u);
  EXPECT_THAT(f.sent(), IsEmpty());
  auto bounds = f.window->element_bounds("clip1");
  ASSERT_TRUE(bounds);
  ui::Point centre{bounds->origin.x + bounds->size.width / 2,
                   bounds->origin.y + bounds->size.height / 2};
  // The second click of a double click.
  ui::detail::WindowBackend::events(*f.window).on_mouse_down(
      {ui::MouseButton::Left, centre, {}, 2});
  ui::detail::WindowBackend::events(*f.window).on_mouse_up({ui::MouseButton::Left, centre, {}, 2});
  f.t.run_until_parked();
  EXPECT_THAT(f.sent(), ElementsAre(PanelCommand::paste()));
  EXPECT_EQ(f.board->text, "a");
  EXPECT_EQ(f.board->primary, "a");  // pasted as Enter pastes
}

TEST(ClipboardAccessory, AWatcherTickThatChangesNothingCopiesNothing) {
  ClipboardFixture f;
  f.copied("a", kKate);
  // Marks the shown copy: a refresh would replace it with the history's clip again.
  f.view.update(f.app(), [](Clipboard& c, auto&) { c.visible[0].text = "mark"; });
  tavlin::clipboard::watch_tick(f.app());
  EXPECT_THAT(f.visible(), ElementsAre("mark"));
  f.copied("b", kKate);
  EXPECT_THAT(f.visible(), ElementsAre("b", "a"));
}

}  // namespace
}  // namespace tavlin::accessories::clipboard
