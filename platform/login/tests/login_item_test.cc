/*
 * Tests the autostart login item against a temporary XDG_CONFIG_HOME. It covers turning the item
 * on and off, reading hand-written entries, round-tripping paths full of shell and Desktop Entry
 * special characters, and the refusals and write errors. Autostart ties each test's temporary
 * folder to the environment variable. Where the gio tool is installed, the written entries are
 * also launched for real.
 */
#include "platform/login/login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testing/temp_dir.h"

namespace tavlin_platform {
namespace {

namespace fs = std::filesystem;
using tavlin_testing::ScopedEnv;
using tavlin_testing::TempDir;

struct Autostart {
  TempDir config;
  // This is declared after config, so the folder's path is known when the variable is set. Members
  // are destroyed in reverse order, so this goes before config.
  ScopedEnv env{"XDG_CONFIG_HOME", config.path().c_str()};
  fs::path entry() const { return config / "autostart" / "tavlin.desktop"; }
};

TEST(LoginItem, TurnsOnAndOffInTheAutostartFolder) {
  Autostart a;
  const fs::path program = "/home/a/.local/opt/tavlin/bin/Tavlin";
  EXPECT_EQ(autostart_entry_path(), a.entry());
  // No entry has been written yet, so the item is Disabled. A missing program is NoBundle whatever
  // the entry says.
  EXPECT_EQ(login_item_status(program), LoginItemStatus::Disabled);
  EXPECT_EQ(login_item_status(std::nullopt), LoginItemStatus::NoBundle);

  ASSERT_TRUE(set_open_at_login(program, true));
  EXPECT_EQ(login_item_status(program), LoginItemStatus::Enabled);
  // The entry names one program, so any other path reads as Disabled.
  EXPECT_EQ(login_item_status(fs::path("/opt/other/Tavlin")), LoginItemStatus::Disabled);
  std::string text = tavlin_testing::read_file(a.entry());
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"/home/a/.local/opt/tavlin/bin/Tavlin\"\n"), std::string::npos)
      << text;

  ASSERT_TRUE(set_open_at_login(program, false));
  EXPECT_FALSE(fs::exists(a.entry()));
  EXPECT_EQ(login_item_status(program), LoginItemStatus::Disabled);
  // Turning off what is already off is no failure.
  EXPECT_TRUE(set_open_at_login(program, false));
}

TEST(LoginItem, AHiddenOrForeignEntryIsOff) {
  Autostart a;
  const fs::path program = "/opt/tavlin/bin/Tavlin";
  // The cases cover spaces around '=', a quoted program with a trailing argument and CRLF line
  // ends, Hidden, a name that only begins like the program, a foreign group and a missing Exec.
  struct Case {
    const char* text;
    LoginItemStatus status;
  } cases[] = {
      {"[Desktop Entry]\nExec=/opt/tavlin/bin/Tavlin\n", LoginItemStatus::Enabled},
      {"[Desktop Entry]\nExec = \"/opt/tavlin/bin/Tavlin\" --hidden\r\n", LoginItemStatus::Enabled},
      {"[Desktop Entry]\nExec=/opt/tavlin/bin/Tavlin\nHidden=true\n", LoginItemStatus::Disabled},
      {"[Desktop Entry]\nExec=/opt/tavlin/bin/Tavlin2\n", LoginItemStatus::Disabled},
      {"[Other]\nExec=/opt/tavlin/bin/Tavlin\n", LoginItemStatus::Disabled},
      {"[Desktop Entry]\nName=Tavlin\n", LoginItemStatus::Disabled},
  };
  // Each case overwrites the same entry file, so no case sees an earlier one's text.
  for (const auto& c : cases) {
    tavlin_testing::write_file(a.entry(), c.text);
    EXPECT_EQ(login_item_status(program), c.status) << c.text;
  }
}

// The program's path may hold any character; none of them may change what the session
// starts. GLib's own reader (gio launch), where installed, must start exactly the program.
TEST(LoginItem, ExecNamesAnyPathExactly) {
  Autostart a;
  TempDir programs;
  const std::string names[] = {"with space",  "quote\"s and 'single'", "dollar$HOME `tick`",
                               "back\\slash", "per%cent %f %u",        "semi;colon&amp|pipe>x<y",
                               "tab\there",   "line\nbreak",           "#hash ~tilde *?[]()"};
  // Where gio is not installed, only the written line is checked.
  auto gio = tavlin_testing::find_program("gio");
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    fs::path dir = programs / name;
    fs::create_directories(dir);
    fs::path program = dir / "Tavlin";
    fs::path out = programs / "argv";
    // The script records its own path and its argument count. A launch that split or altered the
    // path, or added arguments, shows up in out.
    tavlin_testing::write_file(
        program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" > '" + out.string() + "'\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ASSERT_TRUE(set_open_at_login(program, true));
    EXPECT_EQ(login_item_status(program), LoginItemStatus::Enabled);
    std::string text = tavlin_testing::read_file(a.entry());
    // One line, one argument.
    size_t exec = text.find("\nExec=");
    ASSERT_NE(exec, std::string::npos);
    // This takes the Exec value up to the next newline. A line break in the name is stored as the
    // escape \n, so the value stays on one line.
    std::string line = text.substr(exec + 6, text.find('\n', exec + 1) - exec - 6);
    EXPECT_EQ(line.front(), '"');
    EXPECT_EQ(line.back(), '"');
    // GLib refuses to load an entry whose "%%" it has not yet expanded, and splits its own
    // argv for line feeds: it can only check the other names.
    if (!gio || name.find('%') != std::string::npos || name.find('\n') != std::string::npos)
      continue;
    // The file is removed first, so output left by the previous name cannot end the wait loop.
    fs::remove(out);
    auto launched = tavlin_testing::run_program({*gio, "launch", a.entry().string()});
    EXPECT_EQ(launched.status, 0);
    // gio starts the program and returns: its output comes when it comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tavlin_testing::read_file(out).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Expects exactly the program's path and zero arguments.
    EXPECT_EQ(tavlin_testing::read_file(out), program.string() + "\n0\n");
  }
}

TEST(LoginItem, RefusesWhatNoEntryCanNameAndReportsAFailedWrite) {
  Autostart a;
  // A relative path, an invalid UTF-8 byte and a control character are each refused, and no file
  // is written.
  for (const char* bad : {"relative/Tavlin", "/opt/\xff/Tavlin", "/opt/bell\x07/Tavlin"}) {
    auto result = set_open_at_login(fs::path(bad), true);
    ASSERT_FALSE(result) << bad;
    EXPECT_NE(result.error().find("An autostart entry can't name"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(a.entry()));

  // A file where the folder should be.
  tavlin_testing::write_file(a.config / "autostart", "");
  auto in_the_way = set_open_at_login("/opt/tavlin/bin/Tavlin", true);
  ASSERT_FALSE(in_the_way);
  EXPECT_EQ(in_the_way.error(), (a.config / "autostart").string() + ": Not a directory");
  fs::remove(a.config / "autostart");

  // Root writes into a read-only folder.
  if (geteuid() == 0) return;
  fs::create_directories(a.config / "autostart");
  ASSERT_EQ(chmod((a.config / "autostart").c_str(), 0500), 0);
  auto result = set_open_at_login("/opt/tavlin/bin/Tavlin", true);
  // Permissions are restored before asserting, so the folder stays writable for cleanup even when
  // the assertion fails.
  chmod((a.config / "autostart").c_str(), 0700);
  ASSERT_FALSE(result);
  // This time the folder exists and the write itself fails, so the error names the entry file.
  EXPECT_EQ(result.error(), a.entry().string() + ": Permission denied");
}

}  // namespace
}  // namespace tavlin_platform
