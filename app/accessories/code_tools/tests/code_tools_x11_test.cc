// The code tools in the real program on an X server with a window manager (run under
// xvfb-run): texts pasted from the X clipboard, tools switched with the keys, results
// copied back to the X clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/shell/tests/program.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

using tavlin::testing::eventually;
using tavlin::testing::key;
using tavlin::testing::Program;
using tavlin::testing::run;
using tavlin::testing::seed;
using tavlin::testing::show_panel;
using tavlin::testing::stored_state;
using tavlin::testing::WindowManager;

// Puts `text` on the CLIPBOARD selection; xclip stays to serve it until the next copy.
std::string x_clipboard() { return run("timeout 5 xclip -selection clipboard -o 2>/dev/null"); }

// Another program copies `text`. xclip returns before its background copy owns the
// selection: a paste right after could still get the previous owner's text.
void copy_to_x(const std::string& text) {
  std::FILE* p = popen("timeout 30 xclip -selection clipboard -i", "w");
  ASSERT_TRUE(p);
  std::fwrite(text.data(), 1, text.size(), p);
  pclose(p);
  ASSERT_TRUE(eventually([&] { return x_clipboard() == text; })) << x_clipboard();
}

TEST(CodeToolsOnX11, PastesSwitchesToolsAndCopiesResults) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(
      seed(dir.path(), "INSERT INTO settings VALUES ('accessory', 'code-tools');"));
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  std::string panel = show_panel();
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;

  // JSON is the first tool: paste a text into it and copy the formatted form.
  copy_to_x("{\"name\":\"Tavlin\",\"tools\":[1,2]}");
  key("ctrl+v");  // read from the clipboard before the next key is handled
  key("ctrl+Return");
  const std::string formatted = "{\n  \"name\": \"Tavlin\",\n  \"tools\": [\n    1,\n    2\n  ]\n}";
  EXPECT_TRUE(eventually([&] { return x_clipboard() == formatted; })) << x_clipboard();

  // ctrl+PageDown moves on to Base64 (ctrl+alt+Down is openbox's), which keeps its own text.
  key("ctrl+Next");
  EXPECT_TRUE(eventually([&] { return stored_state(dir.path(), "code_tools_tool") == "base64"; }));
  copy_to_x("aGVsbG8sIHdvcmxk");
  key("ctrl+v");  // read from the clipboard before the next key is handled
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

// Every part of the Regex tester is reached from the keyboard, forwards and back: Tab and
// Enter go on from the pattern to the text, Shift+Tab comes back, and Ctrl+Down goes on from
// the text (where Tab indents) to the result, which Enter copies.
TEST(CodeToolsOnX11, TheRegexTesterIsFilledFromTheKeyboardAlone) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(seed(dir.path(),
                               "INSERT INTO settings VALUES ('accessory', 'code-tools');"
                               "INSERT INTO state VALUES ('code_tools_tool', 'regex');"));
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  std::string panel = show_panel();
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;

  // The pattern field has the focus while it is empty.
  tavlin::testing::type("a");
  key("Tab");
  tavlin::testing::type("banana");
  key("shift+Tab");
  tavlin::testing::type("n");  // the pattern is "an" now
  key("Return");
  tavlin::testing::type("s");  // the text is "bananas"
  key("ctrl+Down Return");
  EXPECT_TRUE(eventually([&] { return x_clipboard() == "1: an\n2: an"; })) << x_clipboard();

  if (const char* shot = std::getenv("TAVLIN_SCREENSHOT")) {
    std::string path = shot;
    run("import -window root " + path.insert(path.rfind('.'), "-regex"));
  }
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

}  // namespace
