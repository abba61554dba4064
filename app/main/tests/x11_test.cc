// Tavlin on a real X server with a window manager (run under xvfb-run): the hot key toggles
// the panel, keys reach it, switching accessories is saved, Escape and focus loss hide it,
// SIGTERM quits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/main/tests/program.h"
#include "app/main/tests/x11_session.h"
#include "store/database.h"
#include "store/queries.h"
#include "testing/temp_dir.h"

namespace {

using tavlin::testing::eventually;
using tavlin::testing::Program;
using tavlin::testing::run;
using tavlin::testing::WindowManager;

std::optional<std::string> stored_setting(const std::filesystem::path& folder,
                                          std::string_view key) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((folder / "tavlin.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  tavlin_store::Connection connection(db);
  return tavlin_store::get_setting(connection, key);
}

// A free hot key: openbox keeps alt+space for its window menu.
constexpr const char* kHotkey = "ctrl+alt+KeyJ";
constexpr const char* kHotkeyKeys = "ctrl+alt+j";

// A data folder whose settings name the hot key, plus `sql`.
void seed(const std::filesystem::path& folder, const std::string& sql = "") {
  auto db = tavlin_store::open(folder);
  // No rate fetches: the calculator's sample sheet names a currency.
  std::string all = std::string("INSERT INTO settings VALUES ('hotkey', '") + kHotkey +
                    "'), ('fetch_rates', '0');" + sql;
  ASSERT_TRUE(db.execute_batch(all.c_str()));
}

std::string visible_panel() {
  return run("timeout 10 xdotool search --onlyvisible --name '^Tavlin$'");
}

TEST(TavlinOnX11, HotKeyTogglesKeysSwitchAccessoriesAndEscapeHides) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  seed(dir.path());
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  EXPECT_EQ(tavlin.err_text.find("can't register"), std::string::npos) << tavlin.err_text;
  EXPECT_TRUE(visible_panel().empty());  // launch ends with the panel hidden

  run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
  std::string id = run("timeout 10 xdotool search --sync --onlyvisible --name '^Tavlin$'");
  ASSERT_FALSE(id.empty()) << tavlin.err_text;
  run("timeout 10 xdotool windowactivate --sync " + id);

  run("timeout 10 xdotool key ctrl+2");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "calculator"; }));
  run("timeout 10 xdotool key ctrl+9");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "contacts"; }));
  run("timeout 10 xdotool key ctrl+Tab");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "notepad"; }));

  run("timeout 10 xdotool key Escape");
  EXPECT_TRUE(eventually([&] { return visible_panel().empty(); }));

  // The hot key shows it again and then hides it.
  run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
  EXPECT_TRUE(eventually([&] { return !visible_panel().empty(); }));
  run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
  EXPECT_TRUE(eventually([&] { return visible_panel().empty(); }));

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// Shown at launch (no tray under Xvfb, and openbox holds alt+space) and again from the hot
// key: another window taking focus hides the panel, unless hide_on_blur is off.
TEST(TavlinOnX11, FocusLossHidesThePanelUnlessTurnedOff) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  // Started once the first panel is up: a window mapped while openbox is still starting
  // can stay unmanaged and unmapped.
  pid_t other = -1;
  std::string window;
  auto other_window = [&] {
    if (other < 0) {
      other = fork();
      if (other == 0) {
        execlp("xmessage", "xmessage", "-title", "Other", "another program",
               static_cast<char*>(nullptr));
        _exit(127);
      }
      window = run("timeout 10 xdotool search --sync --onlyvisible --name '^Other$'");
    }
    return window;
  };

  for (bool hide_on_blur : {true, false}) {
    SCOPED_TRACE(hide_on_blur ? "hide_on_blur on" : "hide_on_blur off");
    tavlin_testing::TempDir dir;
    if (!hide_on_blur) {
      auto db = tavlin_store::open(dir.path());
      ASSERT_TRUE(db.execute_batch("INSERT INTO settings VALUES ('hide_on_blur', '0');"));
    }
    Program tavlin(dir.path(), {}, "xcb");
    ASSERT_TRUE(tavlin.wait_for_err("tavlin: neither a tray nor the hot key")) << tavlin.err_text;
    std::string panel = run("timeout 10 xdotool search --sync --onlyvisible --name '^Tavlin$'");
    ASSERT_FALSE(panel.empty()) << tavlin.err_text;
    EXPECT_TRUE(eventually([&] { return run("timeout 10 xdotool getactivewindow") == panel; }));

    ASSERT_FALSE(other_window().empty());
    run("timeout 10 xdotool windowactivate --sync " + window);
    if (hide_on_blur) {
      EXPECT_TRUE(eventually([&] { return visible_panel().empty(); }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_FALSE(visible_panel().empty());
    }
    kill(tavlin.pid, SIGTERM);
    EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
  }

  // Shown from the hot key, over the other window, three times in a row.
  tavlin_testing::TempDir dir;
  seed(dir.path());
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    run("timeout 10 xdotool windowactivate --sync " + other_window());
    run(std::string("timeout 10 xdotool key ") + kHotkeyKeys);
    std::string panel = run("timeout 10 xdotool search --sync --onlyvisible --name '^Tavlin$'");
    ASSERT_FALSE(panel.empty()) << tavlin.err_text;
    EXPECT_TRUE(eventually([&] { return run("timeout 10 xdotool getactivewindow") == panel; }));
    run("timeout 10 xdotool windowactivate --sync " + other_window());
    EXPECT_TRUE(eventually([&] { return visible_panel().empty(); }));
  }
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
  kill(other, SIGTERM);
  waitpid(other, nullptr, 0);
}

}  // namespace
