// Tavlin on a real X server with a window manager (run under xvfb-run): keys reach the
// panel, switching accessories is saved, Escape hides the panel, SIGTERM quits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/main/tests/program.h"
#include "store/database.h"
#include "store/queries.h"
#include "testing/temp_dir.h"

namespace {

using tavlin::testing::Program;

// The command's standard output, trimmed.
std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Polls `done` until it holds or 20 s have passed; a wait, not a speed check.
template <class F>
bool eventually(F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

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

struct WindowManager {
  pid_t pid = fork();
  WindowManager() {
    if (pid == 0) {
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    eventually([] {
      return !run("timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK | grep -v 'not found'").empty();
    });
  }
  ~WindowManager() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

TEST(TavlinOnX11, KeysSwitchAccessoriesAndEscapeHides) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;

  // Shown at launch while nothing else can open it, or by the hot key when there is one.
  std::string id =
      run("timeout 10 xdotool search --sync --onlyvisible --name '^Tavlin$' | head -1");
  if (id.empty()) {
    run("timeout 10 xdotool key alt+space");
    id = run("timeout 10 xdotool search --sync --onlyvisible --name '^Tavlin$' | head -1");
  }
  ASSERT_FALSE(id.empty()) << tavlin.err_text;
  run("timeout 10 xdotool windowactivate --sync " + id);

  run("timeout 10 xdotool key ctrl+2");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "calculator"; }));
  run("timeout 10 xdotool key ctrl+9");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "contacts"; }));
  run("timeout 10 xdotool key ctrl+Tab");
  EXPECT_TRUE(eventually([&] { return stored_setting(dir.path(), "accessory") == "notepad"; }));

  run("timeout 10 xdotool key Escape");
  EXPECT_TRUE(eventually(
      [&] { return run("timeout 10 xdotool search --onlyvisible --name '^Tavlin$'").empty(); }));

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

TEST(TavlinOnX11, FocusLossHidesThePanelUnlessTurnedOff) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  for (bool hide_on_blur : {true, false}) {
    tavlin_testing::TempDir dir;
    if (!hide_on_blur) {
      auto db = tavlin_store::open(dir.path());
      ASSERT_FALSE(db.execute_batch("INSERT INTO settings VALUES ('hide_on_blur', '0');"));
    }
    Program tavlin(dir.path(), {}, "xcb");
    ASSERT_TRUE(tavlin.wait_for_err("tavlin: neither a tray nor the hot key")) << tavlin.err_text;
    std::string panel = run("timeout 10 xdotool search --sync --onlyvisible --name '^Tavlin$'");
    ASSERT_FALSE(panel.empty());
    run("timeout 10 xdotool windowactivate --sync " + panel);

    pid_t other = fork();
    if (other == 0) {
      execlp("xmessage", "xmessage", "-title", "Other", "another program",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string window = run("timeout 10 xdotool search --sync --onlyvisible --name '^Other$'");
    run("timeout 10 xdotool windowactivate --sync " + window);
    auto visible = [&] {
      return !run("timeout 10 xdotool search --onlyvisible --name '^Tavlin$'").empty();
    };
    if (hide_on_blur) {
      EXPECT_TRUE(eventually([&] { return !visible(); }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_TRUE(visible());
    }
    kill(other, SIGTERM);
    waitpid(other, nullptr, 0);
    kill(tavlin.pid, SIGTERM);
    EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
  }
}

}  // namespace
