// The real Tavlin on Xvfb with openbox, driven with xdotool: a note typed into the panel
// lands on disk under its title and is found again by the search.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/main/tests/program.h"
#include "store/database.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tavlin::testing::Program;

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

// openbox keeps alt+space for its window menu.
constexpr const char* kHotkey = "ctrl+alt+KeyJ";
constexpr const char* kHotkeyKeys = "ctrl+alt+j";

void key(const std::string& keys) { run("timeout 10 xdotool key --delay 40 " + keys); }
void type(const std::string& text) { run("timeout 10 xdotool type --delay 40 '" + text + "'"); }

TEST(NotepadOnX11, ATypedNoteIsSavedUnderItsTitleAndFoundBySearch) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  {
    auto db = tavlin_store::open(dir.path());
    std::string sql = std::string("INSERT INTO settings VALUES ('hotkey', '") + kHotkey +
                      "'), ('fetch_rates', '0');";
    ASSERT_TRUE(db.execute_batch(sql.c_str()));
  }
  const fs::path notes = dir / "Notes";
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  EXPECT_TRUE(fs::is_regular_file(notes / "Scratch.md"));

  key(kHotkeyKeys);
  std::string id = run("timeout 10 xdotool search --sync --onlyvisible --name '^Tavlin$'");
  ASSERT_FALSE(id.empty()) << tavlin.err_text;
  run("timeout 10 xdotool windowactivate --sync " + id);
  key("ctrl+1 ctrl+n");
  ASSERT_TRUE(eventually([&] { return fs::exists(notes / "Untitled.md"); })) << tavlin.err_text;
  type("Shopping list");
  key("Return");
  type("eggs and flour");
  // Saved as typed, under the first free name; the title names it once the note is left.
  EXPECT_TRUE(eventually([&] {
    return tavlin_testing::read_file(notes / "Untitled.md") == "Shopping list\neggs and flour";
  }));
  key("ctrl+2");
  EXPECT_TRUE(eventually([&] { return fs::exists(notes / "Shopping list.md"); }))
      << tavlin.err_text;
  EXPECT_FALSE(fs::exists(notes / "Untitled.md"));

  // Back on the scratch note, the search finds the note and Enter opens it.
  key("ctrl+1 ctrl+Prior");
  type("scratch");
  EXPECT_TRUE(
      eventually([&] { return tavlin_testing::read_file(notes / "Scratch.md") == "scratch"; }));
  key("ctrl+f");
  type("flou");
  key("Return");
  type("My ");
  EXPECT_TRUE(eventually([&] {
    return tavlin_testing::read_file(notes / "Shopping list.md") ==
           "My Shopping list\neggs and flour";
  })) << tavlin_testing::read_file(notes / "Shopping list.md");
  if (const char* shot = std::getenv("TAVLIN_SCREENSHOT"))
    run("import -window root " + std::string(shot));

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

}  // namespace
