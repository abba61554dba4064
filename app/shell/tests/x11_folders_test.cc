// Folders as the desktop names them, in the real program on an X server: a new user's notes
// go into the documents folder of the desktop's language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
using tavlin::testing::stored_setting;
using tavlin::testing::WindowManager;

// A home of the test's own, in which the desktop keeps documents in ~/Dokumenter, and the
// program started in it as a user would start it: no TAVLIN_DATA_DIR.
struct NorwegianHome {
  tavlin_testing::TempDir dir;
  fs::path home = dir / "home";
  fs::path data = home / ".local/share/tavlin";

  NorwegianHome() {
    tavlin_testing::write_file(home / ".config/user-dirs.dirs",
                               "# This file is written by xdg-user-dirs-update\n"
                               "XDG_DESKTOP_DIR=\"$HOME/Skrivebord\"\n"
                               "XDG_DOCUMENTS_DIR=\"$HOME/Dokumenter\"\n");
    // The free hot key, in the data folder the program will find.
    fs::create_directories(data);
    seed(data);
  }
  std::vector<Program::EnvChange> env() const {
    return {{"TAVLIN_DATA_DIR", std::nullopt},
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt}};
  }
};

TEST(TavlinOnX11, ANewUsersNotesGoIntoTheDesktopsDocumentsFolder) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  NorwegianHome user;
  const fs::path notes = user.home / "Dokumenter/Tavlin";
  {
    Program tavlin(user.data, {}, "xcb", user.env());
    ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
    EXPECT_TRUE(fs::is_regular_file(notes / "Scratch.md")) << tavlin.err_text;
    EXPECT_FALSE(fs::exists(user.home / "Documents"));
    EXPECT_EQ(stored_setting(user.data, "notes_folder"), notes.string());

    // What the user types lands in that folder.
    ASSERT_FALSE(show_panel().empty()) << tavlin.err_text;
    run("timeout 10 xdotool key ctrl+1");
    tavlin::testing::type("Handleliste");
    EXPECT_TRUE(eventually([&] {
      return tavlin_testing::read_file(notes / "Scratch.md") == "Handleliste";
    })) << tavlin_testing::read_file(notes / "Scratch.md");
    kill(tavlin.pid, SIGTERM);
    EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
  }

  // The desktop renames its folders later: the notes stay where they were made.
  tavlin_testing::write_file(user.home / ".config/user-dirs.dirs",
                             "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  Program again(user.data, {}, "xcb", user.env());
  ASSERT_TRUE(again.wait_for_err("tavlin: ready in ")) << again.err_text;
  EXPECT_EQ(stored_setting(user.data, "notes_folder"), notes.string());
  EXPECT_FALSE(fs::exists(user.home / "Documents"));
  kill(again.pid, SIGTERM);
  EXPECT_EQ(again.wait_exit(), 0) << again.err_text;
}

TEST(TavlinOnX11, NotesAlreadyInDocumentsNeverMove) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  NorwegianHome user;
  const fs::path notes = user.home / "Documents/Tavlin";
  tavlin_testing::write_file(notes / "Plan.md", "# Plan\n");
  Program tavlin(user.data, {}, "xcb", user.env());
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  EXPECT_TRUE(fs::is_regular_file(notes / "Scratch.md")) << tavlin.err_text;
  EXPECT_FALSE(fs::exists(user.home / "Dokumenter"));
  EXPECT_EQ(stored_setting(user.data, "notes_folder"), std::nullopt);
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

}  // namespace
