// The real Tavlin on Xvfb with openbox, driven with xdotool: a note typed into the panel
// lands on disk under its title and is found again by the search.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/tests/program.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

namespace fs = std::filesystem;
using tavlin::testing::eventually;
using tavlin::testing::Program;
using tavlin::testing::run;
using tavlin::testing::seed;
using tavlin::testing::show_panel;
using tavlin::testing::WindowManager;

// Keys and text 40 ms apart.
void key(const std::string& keys) { tavlin::testing::key(keys, 40); }
void type(const std::string& text) { tavlin::testing::type(text, 40); }

TEST(NotepadOnX11, ATypedNoteIsSavedUnderItsTitleAndFoundBySearch) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(seed(dir.path()));
  const fs::path notes = dir / "Notes";
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  EXPECT_TRUE(fs::is_regular_file(notes / "Scratch.md"));

  std::string id = show_panel();
  ASSERT_FALSE(id.empty()) << tavlin.err_text;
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
  // The text with no pause after Enter, as a fast typist's.
  run("timeout 10 xdotool key --delay 0 Return M y space");
  EXPECT_TRUE(eventually([&] {
    return tavlin_testing::read_file(notes / "Shopping list.md") ==
           "My Shopping list\neggs and flour";
  })) << tavlin_testing::read_file(notes / "Shopping list.md");
  if (const char* shot = std::getenv("TAVLIN_SCREENSHOT"))
    run("import -window root " + std::string(shot));

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// The lines of a note as saved.
std::vector<std::string> lines_of(const fs::path& note) {
  std::vector<std::string> lines;
  std::istringstream in(tavlin_testing::read_file(note));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Page Down moves the cursor by the rows on screen: the second page lands as far below the
// first as the first below the top.
TEST(NotepadOnX11, PageDownMovesTheCursorByAPage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(seed(dir.path()));
  const fs::path notes = dir / "Notes";
  fs::create_directories(notes);
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + (i < 200 ? "\n" : "");
  tavlin_testing::write_file(notes / "Scratch.md", text);
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  std::string id = show_panel();
  ASSERT_FALSE(id.empty()) << tavlin.err_text;

  key("Next");
  type("X");
  key("Next");
  type("Y");
  ASSERT_TRUE(eventually([&] {
    return tavlin_testing::read_file(notes / "Scratch.md").find('Y') != std::string::npos;
  })) << tavlin.err_text;
  const auto lines = lines_of(notes / "Scratch.md");
  ASSERT_EQ(lines.size(), 200u);
  size_t x = 0, y = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find('X') != std::string::npos) x = i;
    if (lines[i].find('Y') != std::string::npos) y = i;
  }
  EXPECT_EQ(lines[x], "Xline " + std::to_string(x + 1));
  EXPECT_GE(x, 5u);  // a page of the panel's rows, not one row
  EXPECT_EQ(y, 2 * x);
  if (const char* shot = std::getenv("TAVLIN_SCREENSHOT")) {
    std::string path = shot;
    run("import -window root " + path.insert(path.rfind('.'), "-page"));
  }

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// Text selected with the keys or a triple click is the primary selection other programs read;
// a middle click pastes another program's primary selection where it is clicked, not at the
// cursor.
TEST(NotepadOnX11, SelectedTextIsThePrimarySelectionAndAMiddleClickPastesIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(seed(dir.path()));
  const fs::path notes = dir / "Notes";
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  std::string id = show_panel();
  ASSERT_FALSE(id.empty()) << tavlin.err_text;

  type("hello world");
  key("shift+ctrl+Left");
  EXPECT_TRUE(eventually([] {
    return run("timeout 5 xclip -o -selection primary 2>/dev/null") == "world";
  })) << run("timeout 5 xclip -o -selection primary 2>/dev/null");

  // A triple click on the line (the note's first row, right of the note list) selects it.
  run("timeout 10 xdotool mousemove --window " + id + " 450 64 click --repeat 3 --delay 80 1");
  EXPECT_TRUE(eventually([] {
    return run("timeout 5 xclip -o -selection primary 2>/dev/null") == "hello world";
  })) << run("timeout 5 xclip -o -selection primary 2>/dev/null");

  // Another program selects text; the cursor goes to the note's start, and the middle click
  // lands right of the text, below it: at its end.
  // xclip stays to serve it: its output must not be read (run() would wait for it).
  std::FILE* xclip = popen("timeout 30 xclip -selection primary -i", "w");
  ASSERT_TRUE(xclip);
  std::fputs(" and more", xclip);
  pclose(xclip);
  ASSERT_TRUE(eventually(
      [] { return run("timeout 5 xclip -o -selection primary 2>/dev/null") == " and more"; }));
  key("ctrl+Home");
  run("timeout 10 xdotool mousemove --window " + id + " 600 400 click 2");
  EXPECT_TRUE(eventually([&] {
    return tavlin_testing::read_file(notes / "Scratch.md") == "hello world and more";
  })) << tavlin_testing::read_file(notes / "Scratch.md");

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

}  // namespace
