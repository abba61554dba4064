// Tavlin on an X server with openbox and a tray host (trayer), driven through its tray icon
// as a user would: the menu's "Show Tavlin" and "Quit Tavlin", and SIGTERM. Run under
// xvfb-run; with a tray host the process ends with the tray item and the panel's native
// side, which is where teardown once went wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "app/shell/tests/program.h"
#include "store/database.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

using tavlin::testing::eventually;
using tavlin::testing::Program;
using tavlin::testing::run;

struct XWindow {
  std::string id;
  int width = 0, height = 0;
};

// The program's mapped windows: the tray icon, the panel, the open menu.
std::vector<XWindow> visible_windows() {
  std::vector<XWindow> out;
  std::istringstream ids(run("timeout 10 xdotool search --onlyvisible --class '^Tavlin$'"));
  for (std::string id; std::getline(ids, id);) {
    const tavlin::testing::WindowGeometry geometry = tavlin::testing::window_geometry(id);
    XWindow w{id, geometry.width, geometry.height};
    if (w.width > 0) out.push_back(w);
  }
  return out;
}

bool is_icon(const XWindow& w) { return w.width <= 64 && w.height <= 64; }
bool is_panel(const XWindow& w) { return w.width == 720 && w.height == 480; }

std::optional<XWindow> find(bool (*what)(const XWindow&)) {
  for (const XWindow& w : visible_windows())
    if (what(w)) return w;
  return std::nullopt;
}

bool panel_visible() { return find(is_panel).has_value(); }

// Whether that window is mapped and shown.
bool viewable(const std::string& id) {
  return run("timeout 10 xwininfo -id " + id).find("IsViewable") != std::string::npos;
}

// Opens the tray menu with a click on the icon and picks an item with the keyboard, as the
// menu has it: Down for the first item, "Show Tavlin", Up for the last, "Quit Tavlin".
::testing::AssertionResult choose_from_tray_menu(const char* keys) {
  std::optional<XWindow> icon;
  if (!eventually([&] { return (icon = find(is_icon)).has_value(); }))
    return ::testing::AssertionFailure() << "no tray icon";
  // A press right after the pointer arrives can reach the tray before the icon knows it, so
  // the move is waited for; --sync waits for the pointer to change place, hence first away.
  run("timeout 10 xdotool mousemove --sync 3 3");
  run("timeout 10 xdotool mousemove --sync --window " + icon->id + " 8 8");
  run("timeout 10 xdotool click 1");
  auto menu_open = [] {
    for (const XWindow& w : visible_windows())
      if (!is_icon(w) && !is_panel(w)) return true;
    return false;
  };
  if (!eventually(menu_open)) return ::testing::AssertionFailure() << "the menu did not open";
  run(std::string("timeout 10 xdotool key ") + keys);
  return ::testing::AssertionSuccess();
}

constexpr const char* kShow = "Down Return";
constexpr const char* kQuit = "Up Return";

// Started with the tray host running, so the program finds the tray and puts its icon there.
struct TrayProgram {
  tavlin_testing::TempDir dir;
  std::optional<Program> program;
  // A free hot key: openbox keeps alt+space for its window menu. `hotkey` is the setting,
  // `keys` the same for xdotool.
  explicit TrayProgram(const char* hotkey = tavlin::testing::kHotkey,
                       const char* keys = tavlin::testing::kHotkeyKeys)
      : keys(keys) {
    auto db = tavlin_store::open(dir.path());
    std::string sql = std::string("INSERT INTO settings VALUES ('hotkey', '") + hotkey + "');";
    EXPECT_TRUE(db.execute_batch(sql.c_str()));
    program.emplace(dir.path(), std::vector<std::string>{}, "xcb");
  }
  // Waits for the ready line; the start runs meanwhile.
  void wait_ready() {
    EXPECT_TRUE(program->wait_for_err("tavlin: ready in ")) << program->err_text;
    EXPECT_EQ(program->err_text.find("neither a tray"), std::string::npos) << program->err_text;
    EXPECT_EQ(program->err_text.find("can't register"), std::string::npos) << program->err_text;
  }
  std::string keys;
};

// Every quit ends the process with status 0 and a silent sanitizer, whether by SIGTERM or
// by the menu, with the panel shown first or never. With the panel showing, the menu opens
// over it and stays open for the pick. Each program starts while the one before it quits,
// on a hot key of its own, which halves the wait.
TEST(TavlinWithTray, QuitsCleanlyEveryTime) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  tavlin::testing::WindowManager wm;
  tavlin::testing::Tray tray;
  constexpr int kRounds = 24;
  auto start = [](int round) {
    return round % 2 == 0 ? std::make_unique<TrayProgram>("ctrl+alt+KeyJ", "ctrl+alt+j")
                          : std::make_unique<TrayProgram>("ctrl+alt+KeyK", "ctrl+alt+k");
  };
  std::unique_ptr<TrayProgram> next = start(0);
  for (int round = 0; round < kRounds; ++round) {
    const bool by_menu = round % 2 == 1;
    const bool show_first = round / 2 % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (by_menu ? ", Quit Tavlin" : ", SIGTERM") +
                 (show_first ? ", panel shown first" : ""));
    std::unique_ptr<TrayProgram> tavlin = std::move(next);
    Program& p = *tavlin->program;
    tavlin->wait_ready();
    if (show_first) {
      // By the hot key; showing from the menu has its own test below.
      run("timeout 10 xdotool key " + tavlin->keys);
      ASSERT_TRUE(eventually(panel_visible)) << p.err_text;
    }
    if (by_menu)
      ASSERT_TRUE(choose_from_tray_menu(kQuit)) << p.err_text;
    else
      kill(p.pid, SIGTERM);
    if (round + 1 < kRounds) next = start(round + 1);
    // -2: still running after the wait, as when the menu closed before the pick.
    EXPECT_EQ(p.wait_exit_within(std::chrono::seconds(20)), 0) << p.err_text;
    EXPECT_EQ(p.err_text.find("Sanitizer"), std::string::npos) << p.err_text;
    EXPECT_TRUE(std::filesystem::exists(tavlin->dir.path() / "tavlin.db"));
    if (::testing::Test::HasFailure()) break;
  }
}

// The menu closing and the focus going back where it was must not hide the panel the menu
// has just shown: the menu's ungrab took Qt's focus away for a moment just before the
// panel's own focus-in, and that moment alone once hid it again.
TEST(TavlinWithTray, ShowFromTheMenuStaysShown) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  tavlin::testing::WindowManager wm;
  tavlin::testing::Tray tray;
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    TrayProgram tavlin;
    Program& p = *tavlin.program;
    tavlin.wait_ready();
    for (int show = 0; show < 2; ++show) {
      SCOPED_TRACE("show " + std::to_string(show));
      ASSERT_TRUE(choose_from_tray_menu(kShow));
      std::optional<XWindow> panel;
      ASSERT_TRUE(eventually([&] { return (panel = find(is_panel)).has_value(); })) << p.err_text;
      // Watched for 1.5 s, through the one window, so that a slow machine still looks often.
      auto shown = std::chrono::steady_clock::now();
      for (auto now = shown; now - shown < std::chrono::milliseconds(1500);
           now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!viewable(panel->id)) {
          kill(p.pid, SIGTERM);
          p.wait_exit_within(std::chrono::seconds(20));
          FAIL() << "hidden again within 1.5 s\n" << p.err_text;
        }
      }
      run("timeout 10 xdotool key Escape");
      ASSERT_TRUE(eventually([] { return !panel_visible(); }));
    }
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit_within(std::chrono::seconds(20)), 0) << p.err_text;
  }
}

// A tray that starts after Tavlin, as a desktop's panel may at login, still gets the icon,
// and its menu shows the panel.
TEST(TavlinWithTray, ATrayThatStartsLaterGetsTheIcon) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  tavlin::testing::WindowManager wm;
  TrayProgram tavlin;
  Program& p = *tavlin.program;
  tavlin.wait_ready();
  tavlin::testing::Tray tray;
  ASSERT_TRUE(choose_from_tray_menu(kShow)) << p.err_text;
  EXPECT_TRUE(eventually(panel_visible)) << p.err_text;
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit_within(std::chrono::seconds(20)), 0) << p.err_text;
}

}  // namespace
