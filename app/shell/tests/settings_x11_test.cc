// The Settings page in the real program on an X server: ctrl+comma opens it, Tab moves to
// the theme row, Enter picks the next theme, which is stored and drawn. And the panel
// dragged by its header, whose place the Settings store keeps.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/shell/tests/panel_window.h"
#include "app/shell/tests/program.h"
#include "platform/x11/connection.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

using tavlin::testing::eventually;
using tavlin::testing::pixel;
using tavlin::testing::Program;
using tavlin::testing::run;
using tavlin::testing::seed;
using tavlin::testing::show_panel;
using tavlin::testing::stored_setting;
using tavlin::testing::wait_for_window;
using tavlin::testing::window_geometry;
using tavlin::testing::WindowGeometry;
using tavlin::testing::WindowManager;

TEST(TavlinOnX11, SettingsThemeRowStoresAndDrawsTheNextTheme) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(seed(dir.path()));
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  std::string id = show_panel();
  ASSERT_FALSE(id.empty()) << tavlin.err_text;
  uint32_t window = static_cast<uint32_t>(std::stoul(id));
  // A spot of the header that no text covers.
  constexpr int16_t kX = 400, kY = 4;
  constexpr uint32_t kTokyoNight = 0x1a1b26;
  EXPECT_TRUE(eventually([&] { return pixel(window, kX, kY).has_value(); }));
  EXPECT_NE(pixel(window, kX, kY), kTokyoNight);

  run("timeout 10 xdotool key ctrl+comma");
  run("timeout 10 xdotool key Tab");
  run("timeout 10 xdotool key Return");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "theme") == "tokyo-night"; }))
      << tavlin.err_text;
  EXPECT_TRUE(eventually([&] { return pixel(window, kX, kY) == kTokyoNight; }))
      << std::hex << pixel(window, kX, kY).value_or(0);
  if (const char* shot = std::getenv("TAVLIN_SCREENSHOT")) run("import -window " + id + " " + shot);

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// Tab walks all twelve rows, those scrolled out of view too, and wraps at the ends of the
// list: Tab from the hotkey row eleven times reaches the last row, whose Enter toggles its
// switch, and the next Tab is the first row again (a Tab more, then Enter, turns the theme).
TEST(TavlinOnX11, SettingsTabReachesTheLastRowAndWrapsToTheFirst) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(seed(dir.path()));
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  std::string id = show_panel();
  ASSERT_FALSE(id.empty()) << tavlin.err_text;

  run("timeout 10 xdotool key ctrl+comma");
  tavlin::testing::key("Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab");
  tavlin::testing::key("Return");  // the model's switch, on by default
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "apple_intelligence") == "0"; }))
      << tavlin.err_text;
  if (const char* shot = std::getenv("TAVLIN_SCREENSHOT")) {
    std::string path = shot;
    run("import -window " + id + " " + path.insert(path.rfind('.'), "-last-row"));
  }
  tavlin::testing::key("Tab Tab Return");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "theme") == "tokyo-night"; }))
      << tavlin.err_text;
  // Shift+Tab from the first row wraps to the last.
  tavlin::testing::key("shift+Tab shift+Tab Return");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "apple_intelligence") == "1"; }))
      << tavlin.err_text;

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// A drag on the header moves the panel, which stays shown through the window manager's
// grab; the hide stores where it went.
TEST(TavlinOnX11, DraggingTheHeaderMovesThePanelWhichStaysShown) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(seed(dir.path()));
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  std::string id = show_panel();
  ASSERT_FALSE(id.empty()) << tavlin.err_text;
  const WindowGeometry before = window_geometry(id);
  ASSERT_GT(before.width, 0);

  // The panel asks the window manager to move it (_NET_WM_MOVERESIZE, sent to the root);
  // the pointer moves once it has.
  auto conn = tavlin_platform::x11::Connection::open();
  ASSERT_TRUE(conn);
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(conn->get(), conn->root(), XCB_CW_EVENT_MASK, &mask);
  conn->sync();
  const xcb_atom_t move = conn->atom("_NET_WM_MOVERESIZE");
  run("timeout 10 xdotool mousemove --window " + id + " 400 12 mousedown 1");
  bool asked = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!asked && std::chrono::steady_clock::now() < deadline) {
    xcb_generic_event_t* e = conn->wait_for_event(std::chrono::milliseconds(100));
    if (!e) continue;
    asked = (e->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<xcb_client_message_event_t*>(e)->type == move;
    std::free(e);
  }
  ASSERT_TRUE(asked) << tavlin.err_text;
  for (int step = 0; step < 10; ++step)
    run("timeout 10 xdotool mousemove_relative 10 5 sleep 0.03");
  run("timeout 10 xdotool sleep 0.1 mouseup 1 sleep 0.6");
  EXPECT_EQ(wait_for_window("^Tavlin$"), id) << "the drag hid the panel";
  EXPECT_TRUE(eventually([&] {
    const WindowGeometry now = window_geometry(id);
    return now.x == before.x + 100 && now.y == before.y + 50;
  })) << window_geometry(id).x
      << "," << window_geometry(id).y;

  run(std::string("timeout 10 xdotool key ") + tavlin::testing::kHotkeyKeys);
  EXPECT_TRUE(eventually([&] {
    return stored_setting(dir.path(), "panel_origin") ==
           std::to_string(before.x + 100) + "," + std::to_string(before.y + 50);
  })) << stored_setting(dir.path(), "panel_origin").value_or("none");

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

}  // namespace
