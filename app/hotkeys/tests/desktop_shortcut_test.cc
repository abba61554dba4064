#include "app/hotkeys/desktop_shortcut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace tavlin::hotkeys {
namespace {

namespace fs = std::filesystem;

TEST(PortalTrigger, TheSettingInTheFreedesktopShortcutsFormat) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"alt+Space", "ALT+space"},
      {"ctrl+alt+KeyJ", "CTRL+ALT+j"},
      {"cmd+KeyK", "LOGO+k"},
      {"shift+super+Digit1", "SHIFT+LOGO+1"},
      {"alt + Space", "ALT+space"},
      {"ALT+keyk", "ALT+k"},
      {"F5", "F5"},
      {"shift+F12", "SHIFT+F12"},
      {"ctrl+ArrowUp", "CTRL+Up"},
      {"ctrl+Enter", "CTRL+Return"},
      {"alt+BracketLeft", "ALT+bracketleft"},
      {"ctrl+Backquote", "CTRL+grave"},
      {"ctrl+PageDown", "CTRL+Page_Down"},
      {"alt+Numpad7", "ALT+KP_7"},
      {"MediaTrackPrevious", "XF86AudioPrev"},
      {"alt+IntlRo", std::nullopt},  // no keysym of its own
      {"opt+KeyK", std::nullopt},    // does not parse
      {"", std::nullopt},
  };
  for (const auto& [text, trigger] : cases) EXPECT_EQ(portal_trigger(text), trigger) << text;
}

class ToggleCommand : public ::testing::Test {
 protected:
  fs::path program(const fs::path& folder, mode_t mode = 0755) {
    fs::create_directories(folder);
    const fs::path path = folder / "Tavlin";
    tavlin_testing::write_file(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
    return path;
  }
  tavlin_testing::TempDir dir;
};

TEST_F(ToggleCommand, TheShortNameWhereThePathFindsThisProgram) {
  const fs::path ours = program(dir / "bin");
  const std::string bin = (dir / "bin").string();
  EXPECT_EQ(toggle_command(ours, "/nonexistent:" + bin), "Tavlin --toggle");
  EXPECT_EQ(toggle_command(ours, bin + "/"), "Tavlin --toggle");
  // A file by that name that is no program does not count.
  program(dir / "other", 0644);
  EXPECT_EQ(toggle_command(ours, (dir / "other").string() + ":" + bin), "Tavlin --toggle");
}

TEST_F(ToggleCommand, TheFullPathElsewhere) {
  const fs::path ours = program(dir / "opt" / "tavlin" / "bin");
  const std::string full = ours.string() + " --toggle";
  // Not on PATH, another Tavlin first, or found only through a relative entry (the
  // desktop runs the command from a folder of its own).
  EXPECT_EQ(toggle_command(ours, ""), full);
  EXPECT_EQ(toggle_command(ours, "/usr/bin:/bin"), full);
  program(dir / "first");
  EXPECT_EQ(toggle_command(ours, (dir / "first").string() + ":" + ours.parent_path().string()),
            full);
  const fs::path before = fs::current_path();
  fs::current_path(ours.parent_path());
  EXPECT_EQ(toggle_command(ours, ".:bin"), full);
  fs::current_path(before);
}

TEST_F(ToggleCommand, APathThatASplitterWouldBreakIsQuoted) {
  EXPECT_EQ(toggle_command(program(dir / "my apps"), ""),
            "'" + (dir / "my apps" / "Tavlin").string() + "' --toggle");
  EXPECT_EQ(toggle_command(program(dir / "ada's $HOME"), ""),
            "'" + dir.path().string() + "/ada'\"'\"'s $HOME/Tavlin' --toggle");
}

// Each word the desktop's keyboard settings get reads back, through `sh -c`, as the folder
// and the program it names, whatever the folder's name holds; a relative or empty
// TAVLIN_DATA_DIR is named from the working folder, which the desktop does not share.
TEST_F(ToggleCommand, TheDataFolderIsNamedInFrontQuotedForTheShell) {
  // The program writes the data folder it is given and its words, one a line.
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  const fs::path ours = bin / "Tavlin";
  tavlin_testing::write_file(ours,
                             "#!/bin/sh\nprintf '%s\\n' \"$TAVLIN_DATA_DIR\" \"$@\" > "
                             "\"$TAVLIN_TEST_OUT\"\n");
  ::chmod(ours.c_str(), 0755);
  const fs::path working = dir / "work";
  fs::create_directories(working);
  const struct Case {
    const char* folder;
    std::string word;  // what follows "env "
    fs::path named;    // the folder the program is given
  } cases[] = {
      {"/srv/tavlin-work", "TAVLIN_DATA_DIR=/srv/tavlin-work", "/srv/tavlin-work"},
      {"/home/ada/my data", "TAVLIN_DATA_DIR='/home/ada/my data'", "/home/ada/my data"},
      // An apostrophe double-quoted between single-quoted parts, never '\'' (sway's
      // configuration would read its backslash).
      {"/home/ada/ada's", "TAVLIN_DATA_DIR='/home/ada/ada'\"'\"'s'", "/home/ada/ada's"},
      {"/tmp/$HOME `id` \"q\"", "TAVLIN_DATA_DIR='/tmp/$HOME `id` \"q\"'", "/tmp/$HOME `id` \"q\""},
      {"/tmp/'Ada's' $HOME \"d\"", "TAVLIN_DATA_DIR='/tmp/'\"'\"'Ada'\"'\"'s'\"'\"' $HOME \"d\"'",
       "/tmp/'Ada's' $HOME \"d\""},
      {"/tmp/back\\slash\\", "TAVLIN_DATA_DIR='/tmp/back\\slash\\'", "/tmp/back\\slash\\"},
      {"/home/\xc3\xa5se/Skrivebord", "TAVLIN_DATA_DIR='/home/\xc3\xa5se/Skrivebord'",
       "/home/\xc3\xa5se/Skrivebord"},
      {"/tmp/*?[a]~#;&|<>(){}!%^", "TAVLIN_DATA_DIR='/tmp/*?[a]~#;&|<>(){}!%^'",
       "/tmp/*?[a]~#;&|<>(){}!%^"},
      {"/tmp/a=b:d@e+f", "TAVLIN_DATA_DIR=/tmp/a=b:d@e+f", "/tmp/a=b:d@e+f"},
      // sway separates commands at a comma.
      {"/tmp/a,b", "TAVLIN_DATA_DIR='/tmp/a,b'", "/tmp/a,b"},
      {"data", "TAVLIN_DATA_DIR=" + (working / "data").string(), working / "data"},
      {"", "TAVLIN_DATA_DIR=" + working.string(), working},
  };
  const fs::path before = fs::current_path();
  fs::current_path(working);
  std::vector<std::string> commands;
  for (const Case& c : cases) commands.push_back(toggle_command(ours, bin.string(), c.folder));
  fs::current_path(before);

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(commands[i], "env " + c.word + " Tavlin --toggle");
    const fs::path out = dir / "out";
    fs::remove(out);
    // As a desktop runs it: from another working folder, the program's folder on PATH.
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
      ::setenv("TAVLIN_TEST_OUT", out.c_str(), 1);
      ::unsetenv("TAVLIN_DATA_DIR");
      if (::chdir("/") != 0) ::_exit(126);
      ::execl("/bin/sh", "sh", "-c", commands[i].c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(tavlin_testing::read_file(out), c.named.string() + "\n--toggle\n");
  }
}

// The program's own path, where PATH does not find it, is quoted like the folder.
TEST_F(ToggleCommand, AFullPathAndTheDataFolderAreQuotedEach) {
  const fs::path ours = program(dir / "my apps");
  EXPECT_EQ(toggle_command(ours, "", fs::path("/srv/my data")),
            "env TAVLIN_DATA_DIR='/srv/my data' '" + ours.string() + "' --toggle");
  EXPECT_EQ(toggle_command(ours, "", std::nullopt), "'" + ours.string() + "' --toggle");
}

}  // namespace
}  // namespace tavlin::hotkeys
