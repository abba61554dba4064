// The code tools in the real program on an X server with a window manager (run under
// xvfb-run): texts pasted from the X clipboard, tools switched with the keys, results
// copied back to the X clipboard.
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

// The command's standard output, trimmed of trailing line feeds and spaces.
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

std::optional<std::string> stored_state(const std::filesystem::path& folder, std::string_view key) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((folder / "tavlin.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  tavlin_store::Connection connection(db);
  return tavlin_store::get_state(connection, key);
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

// Puts `text` on the CLIPBOARD selection; xclip stays to serve it until the next copy.
void copy_to_x(const std::string& text) {
  std::FILE* p = popen("timeout 30 xclip -selection clipboard -i", "w");
  ASSERT_TRUE(p);
  std::fwrite(text.data(), 1, text.size(), p);
  pclose(p);
}

std::string x_clipboard() { return run("timeout 5 xclip -selection clipboard -o 2>/dev/null"); }

void key(const std::string& keys) { run("timeout 10 xdotool key --delay 30 " + keys); }

TEST(CodeToolsOnX11, PastesSwitchesToolsAndCopiesResults) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  {
    auto db = tavlin_store::open(dir.path());
    // openbox keeps alt+space for its window menu.
    ASSERT_TRUE(db.execute_batch(
        "INSERT INTO settings VALUES ('hotkey', 'ctrl+alt+KeyJ'), ('accessory', 'code-tools'), "
        "('fetch_rates', '0');"));
  }
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  key("ctrl+alt+j");
  std::string panel = run("timeout 10 xdotool search --sync --onlyvisible --name '^Tavlin$'");
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;
  run("timeout 10 xdotool windowactivate --sync " + panel);

  // JSON is the first tool: paste a text into it and copy the formatted form.
  copy_to_x("{\"name\":\"Tavlin\",\"tools\":[1,2]}");
  key("ctrl+v");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  key("ctrl+Return");
  const std::string formatted = "{\n  \"name\": \"Tavlin\",\n  \"tools\": [\n    1,\n    2\n  ]\n}";
  EXPECT_TRUE(eventually([&] { return x_clipboard() == formatted; })) << x_clipboard();

  // ctrl+PageDown moves on to Base64 (ctrl+alt+Down is openbox's), which keeps its own text.
  key("ctrl+Next");
  EXPECT_TRUE(eventually([&] { return stored_state(dir.path(), "code_tools_tool") == "base64"; }));
  copy_to_x("aGVsbG8sIHdvcmxk");
  key("ctrl+v");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  key("ctrl+Return");
  EXPECT_TRUE(eventually([&] { return x_clipboard() == "hello, world"; })) << x_clipboard();

  // Back to JSON: its text is still there and is copied again.
  key("ctrl+Prior");
  EXPECT_TRUE(eventually([&] { return stored_state(dir.path(), "code_tools_tool") == "json"; }));
  key("ctrl+Return");
  EXPECT_TRUE(eventually([&] { return x_clipboard() == formatted; })) << x_clipboard();

  if (const char* shot = std::getenv("TAVLIN_SCREENSHOT"))
    run(std::string("import -window root ") + shot);

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

}  // namespace
