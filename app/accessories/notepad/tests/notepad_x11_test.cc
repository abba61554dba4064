// The real Tavlin on Xvfb with openbox, driven with xdotool: a note typed into the panel
// lands on disk under its title and is found again by the search.
#include <gtest/gtest.h>

#include <cstdlib>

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
