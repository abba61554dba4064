// Tavlin on an X server with openbox and a tray host (trayer), driven through its tray icon
// as a user would: the menu's "Show Tavlin" and "Quit Tavlin", and SIGTERM. Run under
// xvfb-run; with a tray host the process ends with the tray item and the panel's native
// side, which is where teardown once went wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "app/main/tests/program.h"
#include "app/main/tests/x11_session.h"
#include "store/database.h"
#include "testing/temp_dir.h"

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
    XWindow w{id};
    std::istringstream shell(run("timeout 10 xdotool getwindowgeometry --shell " + id));
    for (std::string line; std::getline(shell, line);) {
      if (line.rfind("WIDTH=", 0) == 0) w.width = std::atoi(line.c_str() + 6);
      if (line.rfind("HEIGHT=", 0) == 0) w.height = std::atoi(line.c_str() + 7);
    }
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

// Opens the tray menu with a click on the icon and picks an item with the keyboard, as the
// menu has it: Down for the first item, "Show Tavlin", Up for the last, "Quit Tavlin".
::testing::AssertionResult choose_from_tray_menu(const char* keys) {
  std::optional<XWindow> icon;
  if (!eventually([&] { return (icon = find(is_icon)).has_value(); }))
    return ::testing::AssertionFailure() << "no tray icon";
  // A press right after the pointer arrives can reach the tray before the icon knows it.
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
  TrayProgram() {
    // A free hot key: openbox keeps alt+space for its window menu.
    auto db = tavlin_store::open(dir.path());
    EXPECT_TRUE(db.execute_batch("INSERT INTO settings VALUES ('hotkey', 'ctrl+alt+KeyJ');"));
    program.emplace(dir.path(), std::vector<std::string>{}, "xcb");
    EXPECT_TRUE(program->wait_for_err("tavlin: ready in ")) << program->err_text;
    EXPECT_EQ(program->err_text.find("neither a tray"), std::string::npos) << program->err_text;
  }
};

// Every quit ends the process with status 0 and a silent sanitizer, whether by SIGTERM or
// by the menu, with the panel shown first or never.
TEST(TavlinWithTray, QuitsCleanlyFiftyTimesInARow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  tavlin::testing::WindowManager wm;
  tavlin::testing::Tray tray;
  for (int round = 0; round < 50; ++round) {
    const bool by_menu = round % 2 == 1;
    const bool show_first = round / 2 % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (by_menu ? ", Quit Tavlin" : ", SIGTERM") +
                 (show_first ? ", panel shown first" : ""));
    TrayProgram tavlin;
    Program& p = *tavlin.program;
    if (show_first) {
      // By the hot key; showing from the menu has its own test below.
      run("timeout 10 xdotool key ctrl+alt+j");
      ASSERT_TRUE(eventually(panel_visible)) << p.err_text;
    }
    if (by_menu) {
      // A click on the tray icon takes the focus from the panel, whose hiding can close the
      // menu again at once; a user would see the same. Hidden first, the menu stays.
      if (show_first) {
        run("timeout 10 xdotool key Escape");
        ASSERT_TRUE(eventually([] { return !panel_visible(); }));
      }
      ASSERT_TRUE(choose_from_tray_menu(kQuit));
    } else
      kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.err_text;
    EXPECT_EQ(p.err_text.find("Sanitizer"), std::string::npos) << p.err_text;
    EXPECT_TRUE(std::filesystem::exists(tavlin.dir.path() / "tavlin.db"));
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
    for (int show = 0; show < 2; ++show) {
      SCOPED_TRACE("show " + std::to_string(show));
      ASSERT_TRUE(choose_from_tray_menu(kShow));
      ASSERT_TRUE(eventually(panel_visible)) << p.err_text;
      for (int i = 0; i < 15; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!panel_visible()) {
          kill(p.pid, SIGTERM);
          p.wait_exit();
          FAIL() << "hidden again after " << (i + 1) * 100 << " ms\n" << p.err_text;
        }
      }
      run("timeout 10 xdotool key Escape");
      ASSERT_TRUE(eventually([] { return !panel_visible(); }));
    }
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.err_text;
  }
}

}  // namespace
