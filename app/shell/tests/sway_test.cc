// Tavlin in a Wayland session: sway, headless, with XWayland, a native Wayland window
// holding the keyboard, and wl-clipboard's wl-copy and wl-paste as the other programs. The
// Clipboard history sees what Wayland programs copy at once, through the compositor's data
// control (without it, only as sway hands their copies to X11), and Enter puts a clip where
// they paste from. Skipped, with the reason, where sway cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/tests/sway_pointer.h"
#include "testing/sway_session.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

using tavlin::testing::eventually;
using tavlin::testing::stored;
using tavlin::testing::stored_clips;
using tavlin::testing::SwaySession;

// When the clip was stored as copied, in milliseconds since the epoch; -1 when it is not.
int64_t stored_time(const std::filesystem::path& folder, const std::string& text) {
  sqlite3* db = nullptr;
  int64_t copied = -1;
  if (sqlite3_open_v2((folder / "tavlin.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT copied FROM clips WHERE text = ?1", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) copied = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return copied;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct TavlinInSway : ::testing::Test {
  void SetUp() override {
    if (!sway.running()) GTEST_SKIP() << sway.failure();
    data = sway.dir() / "data";
    tavlin::testing::seed(data);
    sway.give(data);
    auto window_log = sway.dir() / "window.log";
    sway.start({sway.reachable(WAYLAND_WINDOW), "Wayland window"}, {}, window_log);
    ASSERT_TRUE(SwaySession::wait_for_text(window_log, "shown"));
    if (!copied_before_start.empty()) {
      ASSERT_EQ(sway.run("wl-copy '" + copied_before_start + "'"), 0);
    }
    program = sway.reachable(TAVLIN_PROGRAM);
    std::vector<std::string> command{program};
    // As where the compositor offers no data control: Tavlin finds none, its Wayland display
    // naming no compositor, and sees Wayland copies only as sway hands them to XWayland.
    if (!data_control) command = {"env", "WAYLAND_DISPLAY=no-compositor-here", program};
    if (session_bus) {
      // The session's own bus, which the bar's tray finds too.
      ASSERT_TRUE(sway.start_session_bus());
      tavlin = sway.start(command, environment(), log);
    } else {
      // On a session bus of its own, as on a desktop (see the X tests).
      tavlin = sway.start(sway.on_private_bus(command), environment(), log);
    }
    ASSERT_TRUE(SwaySession::wait_for_text(log, "tavlin: ready in")) << read(log);
    // With no tray and no global shortcut from sway, the first start shows the panel; hidden
    // again, it leaves the keyboard to the native Wayland program.
    ASSERT_TRUE(SwaySession::wait_for_text(log, "so the panel is shown now")) << read(log);
    ASSERT_TRUE(eventually([&] { return panel_shown(); })) << read(log);
    ASSERT_EQ(sway.run(toggle_command()), 0);
    ASSERT_TRUE(eventually([&] { return !panel_shown(); })) << read(log);
    ASSERT_EQ(sway.run("swaymsg '[title=\"^Wayland window$\"] focus'"), 0);
  }

  void TearDown() override {
    if (tavlin <= 0) return;
    ::kill(-tavlin, SIGTERM);
    SwaySession::wait(tavlin, std::chrono::seconds(30));
    std::string said = read(log);
    EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    EXPECT_EQ(said.find("runtime error"), std::string::npos) << said;
  }

  std::vector<std::string> environment() const {
    return {"TAVLIN_DATA_DIR=" + data.string(), "QT_QPA_PLATFORM=xcb"};
  }
  static std::string read(const std::filesystem::path& file) {
    return tavlin_testing::read_file(file);
  }
  std::string toggle_command() const {
    return "TAVLIN_DATA_DIR='" + data.string() + "' '" + program + "' --toggle";
  }
  bool panel_shown() {
    return !sway.output("xdotool search --onlyvisible --name '^Tavlin$'").empty();
  }
  // Once XWayland's clipboard has no owner (the compositor's bridge gives it up when the
  // Wayland clipboard goes empty), copies each text with wl-copy, and waits until it is kept.
  void copy_once_the_clipboard_is_empty(std::initializer_list<const char*> texts) {
    ASSERT_TRUE(eventually([&] {
      return sway.run("xclip -selection clipboard -o -t TARGETS >/dev/null 2>&1") != 0;
    }));
    for (const char* text : texts) {
      ASSERT_EQ(sway.run(std::string("wl-copy ") + text), 0);
      ASSERT_TRUE(eventually([&] { return stored(data, text + std::string("|")); }))
          << text << "\n"
          << testing::PrintToString(stored_clips(data)) << read(log);
    }
  }
  // Shows the panel, as the desktop's shortcut for "Tavlin --toggle" would.
  bool show_panel() {
    if (sway.run(toggle_command()) != 0) return false;
    return eventually([&] { return panel_shown(); });
  }

  SwaySession sway;
  bool session_bus = false;  // Tavlin on the session's bus, else on one of its own
  bool data_control = true;  // Tavlin watches the Wayland clipboard
  std::string copied_before_start;  // by wl-copy, when not empty
  std::filesystem::path data;
  std::string program;  // Tavlin, where the session's user can run it
  std::filesystem::path log = sway.dir() / "tavlin.log";
  pid_t tavlin = -1;
};

// Copied while a Wayland window has the keyboard, as no X11 program sees it: a clip at
// once, at its own time, with no program named. An X11 window taking the focus later (the
// panel) adds nothing and changes nothing.
TEST_F(TavlinInSway, ACopyInANativeWaylandWindowIsAClipAtOnceWithNoSource) {
  int64_t before = now_ms();
  ASSERT_EQ(sway.run("wl-copy 'made in Wayland'"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "made in Wayland|"); }))
      << read(log) << "\n"
      << testing::PrintToString(stored_clips(data));
  int64_t copied = stored_time(data, "made in Wayland");
  EXPECT_GE(copied, before);
  EXPECT_LE(copied, now_ms());

  ASSERT_TRUE(show_panel()) << read(log);
  ASSERT_EQ(sway.run("wl-copy 'made later'"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "made later|"); }));
  EXPECT_EQ(stored_clips(data), (std::vector<std::string>{"made later|", "made in Wayland|"}));
  EXPECT_EQ(stored_time(data, "made in Wayland"), copied);
}

// Cleared, the Wayland clipboard leaves XWayland's without an owner. That change is no copy,
// and the copies after it are kept.
TEST_F(TavlinInSway, TheCopiesAfterTheClipboardWasClearedAreKept) {
  ASSERT_EQ(sway.run("wl-copy a"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "a|"); })) << read(log);
  ASSERT_EQ(sway.run("wl-copy --clear"), 0);
  copy_once_the_clipboard_is_empty({"b", "c"});
  EXPECT_EQ(stored_clips(data), (std::vector<std::string>{"c|", "b|", "a|"}));
}

// A program that owned the clipboard quits, as when the window copied from is closed: the
// clipboard goes empty, and the next copy is kept.
TEST_F(TavlinInSway, TheCopyAfterTheClipboardsOwnerQuitIsKept) {
  auto offer = sway.dir() / "offer.log";
  const pid_t owner =
      sway.start({sway.reachable(WL_OFFER), "from a window", "text/plain;charset=utf-8"}, {}, offer);
  ASSERT_TRUE(SwaySession::wait_for_text(offer, "offered"));
  ASSERT_TRUE(eventually([&] { return stored(data, "from a window|"); })) << read(log);
  ::kill(owner, SIGTERM);
  copy_once_the_clipboard_is_empty({"next", "second"});
  EXPECT_EQ(stored_clips(data), (std::vector<std::string>{"second|", "next|", "from a window|"}));
}

// Each copy comes as soon as Tavlin has asked for the one before, while that one is still
// being read. A copy replaced before anyone asked for it cannot be read at all (the compositor
// drops its offer), so that much is waited for, and no more.
TEST_F(TavlinInSway, CopiesInQuickSuccessionAreClipsInOrder) {
  std::vector<std::string> expected;
  for (int i = 1; i <= 10; ++i) {
    const std::string text = "copy " + std::to_string(i);
    auto offer = sway.dir() / ("offer-" + std::to_string(i) + ".log");
    sway.start({sway.reachable(WL_OFFER), text, "text/plain;charset=utf-8"}, {}, offer);
    ASSERT_TRUE(SwaySession::wait_for_text(offer, "sent")) << read(log);
    expected.insert(expected.begin(), text + "|");
  }
  EXPECT_TRUE(eventually([&] { return stored_clips(data).size() >= 10; }))
      << testing::PrintToString(stored_clips(data));
  EXPECT_EQ(stored_clips(data), expected);
}

TEST_F(TavlinInSway, ACopyCarryingThePasswordManagersHintIsNotKept) {
  auto offer = sway.dir() / "offer.log";
  sway.start({sway.reachable(WL_OFFER), "hunter2", "text/plain;charset=utf-8",
              "x-kde-passwordManagerHint"},
             {}, offer);
  ASSERT_TRUE(SwaySession::wait_for_text(offer, "offered"));
  // The copy after it is kept: by then the first one has been looked at.
  ASSERT_EQ(sway.run("wl-copy 'after the password'"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "after the password|"); }));
  EXPECT_EQ(stored_clips(data), std::vector<std::string>{"after the password|"});
  EXPECT_EQ(read(offer).find("sent"), std::string::npos) << "the password was asked for";
}

TEST_F(TavlinInSway, ASourceThatNeverWritesLeavesTavlinAnsweringAndTheNextCopyKept) {
  auto offer = sway.dir() / "offer.log";
  sway.start({sway.reachable(WL_OFFER), "--never-write", "stuck", "text/plain;charset=utf-8"}, {},
             offer);
  ASSERT_TRUE(SwaySession::wait_for_text(offer, "sent"));  // asked, and never answering
  ASSERT_TRUE(show_panel()) << read(log);
  ASSERT_EQ(sway.run("wl-copy 'the next copy'"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "the next copy|"); })) << read(log);
  EXPECT_EQ(stored_clips(data), std::vector<std::string>{"the next copy|"});
}

// A copy made while a slow source's text is still being read does not wait for it.
TEST_F(TavlinInSway, ACopyMadeWhileASlowSourceIsReadIsAClipBeforeThatSourceIsHalfDone) {
  auto offer = sway.dir() / "offer.log";
  sway.start({sway.reachable(WL_OFFER), "--slow", "slow ", "text/plain;charset=utf-8"}, {}, offer);
  ASSERT_TRUE(SwaySession::wait_for_text(offer, "writing"));
  ASSERT_EQ(sway.run("wl-copy NEW"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "NEW|"); })) << read(log);
  EXPECT_EQ(read(offer).find("half written"), std::string::npos) << read(offer);
  EXPECT_EQ(stored_clips(data), std::vector<std::string>{"NEW|"});
}

// Over a native Wayland window no typed key can paste: Enter copies, and a Wayland program
// pastes the clip at once.
TEST_F(TavlinInSway, EnterOnAClipMakesWlPasteReturnIt) {
  ASSERT_EQ(sway.run("wl-copy 'the older clip'"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "the older clip|"); }));
  ASSERT_EQ(sway.run("wl-copy 'the newer clip'"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "the newer clip|"); }));

  ASSERT_TRUE(show_panel()) << read(log);
  ASSERT_EQ(sway.run("xdotool key --delay 50 ctrl+4"), 0);
  EXPECT_TRUE(eventually(
      [&] { return tavlin::testing::stored_setting(data, "accessory") == "clipboard"; }));
  ASSERT_EQ(sway.run("xdotool key --delay 50 Down Return"), 0);
  EXPECT_TRUE(eventually([&] { return sway.output("wl-paste --no-newline") == "the older clip"; }))
      << sway.output("wl-paste --no-newline") << "\n"
      << read(log);
  // Moved to the front, not stored again; the panel stays, saying what happened.
  EXPECT_TRUE(eventually([&] {
    return stored_clips(data) == std::vector<std::string>{"the older clip|", "the newer clip|"};
  }));
  EXPECT_FALSE(sway.output("xdotool search --onlyvisible --name '^Tavlin$'").empty()) << read(log);
}

// A terminal on XWayland pastes the primary selection on the paste key: the compositor
// hands it the one Tavlin sets through data control, the chosen clip.
TEST_F(TavlinInSway, EnterPastesTheChosenClipIntoAnX11Terminal) {
  auto pasted = sway.dir() / "pasted";
  sway.start({"xterm", "-T", "xterm paste target", "-e", "sh", "-c",
              "stty raw -echo && exec cat > '" + pasted.string() + "'"});
  // Its reader has started once the file is there.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pasted); })) << read(log);
  ASSERT_EQ(sway.run("swaymsg '[title=\"^xterm paste target$\"] focus'"), 0);
  for (const char* text : {"the older clip \u00e6", "the newer clip"}) {
    ASSERT_EQ(sway.run(std::string("wl-copy '") + text + "'"), 0);
    ASSERT_TRUE(eventually([&] { return stored(data, text + std::string("|")); })) << text;
  }

  ASSERT_TRUE(show_panel()) << read(log);
  ASSERT_EQ(sway.run("xdotool key --delay 50 ctrl+4"), 0);
  EXPECT_TRUE(eventually(
      [&] { return tavlin::testing::stored_setting(data, "accessory") == "clipboard"; }));
  ASSERT_EQ(sway.run("xdotool key --delay 50 Down Return"), 0);
  EXPECT_TRUE(eventually([&] { return read(pasted) == "the older clip \u00e6"; }))
      << testing::PrintToString(read(pasted)) << "\n"
      << read(log);
  EXPECT_EQ(sway.output("wl-paste --no-newline"), "the older clip \u00e6");
}

// An X11 program's copy reaches Tavlin twice, from X11 and through the compositor's bridge
// to the Wayland clipboard: one clip, naming the program.
TEST_F(TavlinInSway, TheSameTextCopiedByAnX11ProgramIsOneClip) {
  auto pasted = sway.dir() / "pasted";
  sway.start({sway.reachable(PASTE_TARGET), pasted.string()}, {"QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(eventually([&] {
    return !sway.output("xdotool search --onlyvisible --name '^Paste target$'").empty();
  }));
  ASSERT_EQ(sway.run("swaymsg '[title=\"^Paste target$\"] focus'"), 0);
  ASSERT_EQ(sway.run("xdotool type --delay 20 'from X11' && xdotool key ctrl+a ctrl+c"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "from X11|PasteTarget"); }))
      << testing::PrintToString(stored_clips(data)) << read(log);
  // Whatever came of the bridge has come by the time a later copy is kept.
  ASSERT_EQ(sway.run("wl-copy 'a later copy'"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "a later copy|"); }));
  EXPECT_EQ(stored_clips(data),
            (std::vector<std::string>{"a later copy|", "from X11|PasteTarget"}));

  // Over an X11 window Enter pastes: the compositor hands our copy on to X11.
  ASSERT_EQ(sway.run("swaymsg '[title=\"^Paste target$\"] focus'"), 0);
  ASSERT_TRUE(show_panel()) << read(log);
  ASSERT_EQ(sway.run("xdotool key --delay 50 ctrl+4"), 0);
  EXPECT_TRUE(eventually(
      [&] { return tavlin::testing::stored_setting(data, "accessory") == "clipboard"; }));
  ASSERT_EQ(sway.run("xdotool key --delay 50 Return"), 0);
  EXPECT_TRUE(eventually([&] { return read(pasted) == "a later copy"; })) << read(pasted) << "\n"
                                                                          << read(log);
  EXPECT_EQ(stored_clips(data),
            (std::vector<std::string>{"a later copy|", "from X11|PasteTarget"}));
}

// Without data control, Tavlin sees Wayland copies only as sway hands them to X11: from the
// first time an X11 window took the focus on, and again at every such focus. sway lets an X11
// program read them only while an X11 window has the focus.
struct TavlinWithoutDataControl : TavlinInSway {
  TavlinWithoutDataControl() {
    data_control = false;
    copied_before_start = "copied before the start";
  }
};

// The panel's first show hands X11 the copy made before the start: it is no clip. Nor does
// showing the panel again move the latest clip to now.
TEST_F(TavlinWithoutDataControl, TheCopyMadeBeforeTheStartIsNoClip) {
  ASSERT_TRUE(show_panel()) << read(log);
  ASSERT_EQ(sway.run("wl-copy 'copied after the start'"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "copied after the start|"); })) << read(log);
  EXPECT_EQ(stored_clips(data), std::vector<std::string>{"copied after the start|"});

  const int64_t copied = stored_time(data, "copied after the start");
  ASSERT_EQ(sway.run(toggle_command()), 0);
  ASSERT_TRUE(eventually([&] { return !panel_shown(); })) << read(log);
  ASSERT_TRUE(show_panel()) << read(log);
  ASSERT_EQ(sway.run("wl-copy 'copied later'"), 0);
  ASSERT_TRUE(eventually([&] { return stored(data, "copied later|"); })) << read(log);
  EXPECT_EQ(stored_clips(data),
            (std::vector<std::string>{"copied later|", "copied after the start|"}));
  EXPECT_EQ(stored_time(data, "copied after the start"), copied);
}

// Esc, then the desktop's shortcut for "Tavlin --toggle" at once: the panel comes back with
// the keyboard, and a click on another window hides it again, as "Close when focus moves
// elsewhere" says.
TEST_F(TavlinInSway, AfterAQuickHideAndShowAClickElsewhereHidesThePanel) {
  tavlin::testing::SwayPointer pointer(sway);
  ASSERT_TRUE(pointer.start()) << pointer.log();
  auto focused_panel = [&] {
    const std::string panel = sway.output("xdotool search --onlyvisible --name '^Tavlin$'");
    return !panel.empty() && sway.output("xdotool getwindowfocus") == panel;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(show_panel()) << read(log);
    ASSERT_TRUE(eventually(focused_panel)) << read(log);
    // The shortcut as a user presses it: once Esc has hidden the panel. The toggle comes by
    // another way than the key, and one handled first would hide the panel itself.
    ASSERT_EQ(sway.run("xdotool key Escape && timeout 20 sh -c 'while xdotool search "
                       "--onlyvisible --name \"^Tavlin$\" >/dev/null; do :; done' && " +
                       toggle_command()),
              0);
    ASSERT_TRUE(eventually(focused_panel)) << read(log);
    ASSERT_TRUE(pointer.click(100, 400));  // on the Wayland window, beside the panel
    EXPECT_TRUE(eventually([&] { return !panel_shown(); })) << read(log);
  }
}

// Tavlin started, as at a login, before the desktop's bar: sway with no bar, then a bar with
// a tray (swaybar, the tray's StatusNotifierWatcher and host) on the session's bus.
struct TavlinBeforeItsTray : TavlinInSway {
  TavlinBeforeItsTray() { session_bus = true; }

  struct Window {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
  };
  // Tavlin's mapped X11 windows: the panel (720 × 480), the menu, and the clear window that
  // takes clicks beside the menu.
  std::vector<Window> windows() {
    std::istringstream lines(
        sway.output("for w in $(xdotool search --onlyvisible --class '^Tavlin$'); do "
                    "xdotool getwindowgeometry --shell $w; done"));
    std::vector<Window> out;
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "WINDOW") out.push_back({value});
      if (out.empty()) continue;
      const int n = std::atoi(value.c_str());
      if (key == "X") out.back().x = n;
      if (key == "Y") out.back().y = n;
      if (key == "WIDTH") out.back().width = n;
      if (key == "HEIGHT") out.back().height = n;
    }
    return out;
  }
  static std::string described(const std::vector<Window>& all) {
    std::string out;
    for (const Window& w : all)
      out += w.id + " " + std::to_string(w.x) + "," + std::to_string(w.y) + " " +
             std::to_string(w.width) + "x" + std::to_string(w.height) + "\n";
    return out;
  }
  std::optional<Window> menu() {
    for (const Window& w : windows())
      if (w.width > 0 && w.width < 400 && w.height < 200) return w;
    return std::nullopt;
  }
  std::optional<Window> panel() {
    for (const Window& w : windows())
      if (w.width == 720 && w.height == 480) return w;
    return std::nullopt;
  }

  // What the tray's watcher lists in RegisteredStatusNotifierItems.
  std::string registered_items() {
    return sway.output(
        "dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher "
        "/StatusNotifierWatcher org.freedesktop.DBus.Properties.Get "
        "string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems");
  }
  bool tavlin_registered() {
    return registered_items().find("org.kde.StatusNotifierItem-" + std::to_string(tavlin) + "-") !=
           std::string::npos;
  }

  // Where the bird is drawn in the bar, from a screenshot of the output: the middle of its
  // light body's pixels at the top right. With TAVLIN_SCREENSHOT set, the picture is kept
  // there.
  std::optional<std::pair<int, int>> bird_in_the_bar() {
    const auto shot = sway.dir() / "shot.ppm";
    if (sway.run("grim -t ppm '" + shot.string() + "'") != 0) return std::nullopt;
    std::ifstream in(shot, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0) return std::nullopt;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    long sx = 0, sy = 0, count = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = width - 120; x < width; ++x) {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        if (p[0] >= 0xe8 && p[1] >= 0xe8 && p[2] >= 0xe8) sx += x, sy += y, ++count;
      }
    if (count < 8) return std::nullopt;
    keep_screenshot("");
    return std::make_pair(int(sx / count), int(sy / count));
  }
  // With TAVLIN_SCREENSHOT set, a picture of the output there, its name ending in `suffix`.
  void keep_screenshot(const std::string& suffix) {
    const char* keep = std::getenv("TAVLIN_SCREENSHOT");
    if (!keep) return;
    const auto png = sway.dir() / "shot.png";
    sway.run("grim '" + png.string() + "'");
    std::filesystem::path to = keep;
    to.replace_filename(to.stem().string() + suffix + to.extension().string());
    std::error_code ignored;
    std::filesystem::copy_file(png, to, std::filesystem::copy_options::overwrite_existing, ignored);
  }

  // The pointer, then a bar with a tray, which gets the bird: where the bird is drawn.
  void add_the_tray(std::pair<int, int>& bird) {
    ASSERT_TRUE(pointer.start()) << pointer.log();
    ASSERT_TRUE(sway.add_bar_with_tray());
    ASSERT_TRUE(eventually([&] { return tavlin_registered(); })) << registered_items() << "\n"
                                                                 << read(log);
    std::optional<std::pair<int, int>> drawn;
    ASSERT_TRUE(eventually([&] { return (drawn = bird_in_the_bar()).has_value(); })) << read(log);
    bird = *drawn;
  }
  // A click on the bird shows the panel with the keyboard, and Escape hides it.
  void show_by_the_bird_then_escape(int x, int y) {
    ASSERT_TRUE(pointer.click(x, y));
    std::optional<Window> shown;
    ASSERT_TRUE(eventually([&] { return (shown = panel()).has_value(); })) << read(log);
    EXPECT_TRUE(eventually([&] { return sway.output("xdotool getwindowfocus") == shown->id; }))
        << sway.output("xdotool getwindowfocus") << " " << shown->id;
    ASSERT_EQ(sway.run("xdotool key Escape"), 0);
    ASSERT_TRUE(eventually([&] { return !panel().has_value(); })) << read(log);
  }

  tavlin::testing::SwayPointer pointer{sway};
};

// The bar comes after Tavlin has started and shown its panel (nothing else could reach it
// then): the tray lists Tavlin's item and draws the bird; a click on the bird shows the
// panel with the keyboard; a right click opens the menu at the bird, and a click on a Wayland
// window closes it.
TEST_F(TavlinBeforeItsTray, TheTrayGetsTheIconAndItsClicksWork) {
  std::pair<int, int> bird;
  ASSERT_NO_FATAL_FAILURE(add_the_tray(bird));
  const auto [x, y] = bird;
  EXPECT_FALSE(panel().has_value());  // the tray only gets the icon
  ASSERT_NO_FATAL_FAILURE(show_by_the_bird_then_escape(x, y));

  // The menu opens where the bar says the click was, never where XWayland saw the pointer
  // last; it may move left to stay on the screen.
  ASSERT_TRUE(pointer.click(x, y, "rightclick"));
  std::optional<Window> menu_shown;
  ASSERT_TRUE(eventually([&] { return (menu_shown = menu()).has_value(); }))
      << read(log) << described(windows());
  EXPECT_EQ(menu_shown->y, y);
  EXPECT_LE(menu_shown->x, x);
  EXPECT_GE(menu_shown->x + menu_shown->width, x);
  keep_screenshot("-menu");
  ASSERT_TRUE(pointer.click(640, 400));  // on the Wayland window
  EXPECT_TRUE(eventually([&] { return !menu().has_value(); })) << read(log);
  EXPECT_FALSE(panel().has_value());
}

// A click on the empty desktop closes the menu without a word to Qt that the menu's window
// lost the keyboard (it only grabbed it), which leaves Qt active with no focus window. The
// next right click opens the menu at once all the same: by the time Tavlin answers the
// tray's ContextMenu, the menu is up. The first right click, just after the panel was
// hidden, still waits until Qt has turned inactive, which would close a menu opened before.
TEST_F(TavlinBeforeItsTray, AfterAClickOnTheEmptyDesktopTheMenuOpensAtOnce) {
  std::pair<int, int> bird;
  ASSERT_NO_FATAL_FAILURE(add_the_tray(bird));
  const auto [x, y] = bird;
  ASSERT_EQ(sway.run("swaymsg '[title=\"^Wayland window$\"] move to workspace 2'"), 0);
  ASSERT_NO_FATAL_FAILURE(show_by_the_bird_then_escape(x, y));

  ASSERT_TRUE(pointer.click(x, y, "rightclick"));
  ASSERT_TRUE(eventually([&] { return menu().has_value(); })) << read(log);
  // A click on the empty desktop closes it, and only closes it.
  auto click_the_desktop = [&] {
    return pointer.move_by(640 - x, 400 - y) && pointer.click_here() &&
           pointer.move_by(x - 640, y - 400);
  };
  ASSERT_TRUE(click_the_desktop());
  ASSERT_TRUE(eventually([&] { return !menu().has_value(); })) << read(log);
  EXPECT_FALSE(panel().has_value());

  // The tray's request for the menu, as swaybar sends it on a right click; the windows
  // mapped once Tavlin has answered it.
  const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(tavlin) + "-1";
  const std::string mapped_on_answer = sway.output(
      "dbus-send --session --print-reply=literal --dest=" + item +
      " /StatusNotifierItem org.kde.StatusNotifierItem.ContextMenu int32:" + std::to_string(x) +
      " int32:" + std::to_string(y) + " && xdotool search --onlyvisible --class '^Tavlin$'");
  std::optional<Window> shown;
  ASSERT_TRUE(eventually([&] { return (shown = menu()).has_value(); })) << read(log);
  EXPECT_NE(mapped_on_answer.find(shown->id), std::string::npos) << mapped_on_answer << "\n"
                                                                 << described(windows());
  ASSERT_TRUE(click_the_desktop());
  EXPECT_TRUE(eventually([&] { return !menu().has_value(); })) << read(log);
  EXPECT_FALSE(panel().has_value());
}

}  // namespace
