// The program Tavlin started from the copy an interrupted update set aside, with nothing at
// the install path: it moves the copy back and runs from there, and when it cannot, or while
// an update installs, it runs where it is.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/shell/tests/program.h"
#include "platform/update/install_folder.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tavlin::testing::Program;

class StartedFromTheCopySetAside : public ::testing::Test {
 protected:
  tavlin_testing::TempDir temp;
  fs::path opt = temp / "opt", installed = opt / "tavlin", aside = opt / ".tavlin.previous";
  // The cache folder, where an install takes its lock.
  Program::EnvChange cache{"XDG_CACHE_HOME", (temp / "cache").string()};

  // The program Tavlin as built, beside a panel program that says where it runs and with
  // which words.
  void SetUp() override { make_copy(); }
  void make_copy() {
    fs::remove_all(opt);
    fs::create_directories(aside / "bin");
    fs::copy_file(TAVLIN_PROGRAM, aside / "bin/Tavlin");
    tavlin_testing::write_file(aside / "bin/tavlin-panel", "#!/bin/sh\necho \"$0|$*\"\n");
    fs::permissions(aside / "bin/tavlin-panel", fs::perms(0755));
    tavlin_testing::write_file(aside / "share/tavlin/manifest.json", "{}");
  }
};

// While an update installs, the install may have moved the install folder aside just as a
// start from it reads where it runs: that start leaves the folder where the install put it.
TEST_F(StartedFromTheCopySetAside, ItMovesBackAndRunsFromThereUnlessAnUpdateInstalls) {
  const struct {
    const char* what;
    bool installing;
    fs::path runs_from;  // where the copy is afterwards
  } cases[] = {
      {"nothing at the install path", false, installed},
      {"while an update installs", true, aside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make_copy();
    namespace update = tavlin_platform::update;
    update::InstallLock installing;
    if (c.installing) {
      auto locked = update::try_lock_install(temp / "cache/tavlin/update");
      ASSERT_TRUE(locked);
      installing = std::move(*locked);
    }
    Program tavlin(temp / "data", {"--toggle"}, "offscreen", {cache},
                   {(aside / "bin/Tavlin").string()});
    EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
    EXPECT_EQ(tavlin.out_text, (c.runs_from / "bin/tavlin-panel").string() + "|--toggle\n");
    EXPECT_EQ(tavlin.err_text, "");
    EXPECT_TRUE(fs::is_regular_file(c.runs_from / "share/tavlin/manifest.json"));
    EXPECT_FALSE(fs::exists(c.runs_from == aside ? installed : aside));
  }
}

TEST_F(StartedFromTheCopySetAside, WhenItCannotMoveItSaysSoAndRunsWhereItIs) {
  std::vector<std::string> command = {(aside / "bin/Tavlin").string()};
  // A folder that the program's user may not change.
  if (::geteuid() == 0) {
    if (!::getpwnam("nobody") || !::getgrnam("nogroup") || !tavlin_testing::find_program("setpriv"))
      GTEST_SKIP() << "as root, needs the user nobody and setpriv";
    fs::permissions(temp.path(), fs::perms(0755));
    command.insert(command.begin(),
                   {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  } else {
    fs::permissions(opt, fs::perms(0555));
  }
  Program tavlin(temp / "data", {}, "offscreen", {cache}, command);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
  fs::permissions(opt, fs::perms(0755));
  EXPECT_EQ(tavlin.out_text, (aside / "bin/tavlin-panel").string() + "|\n");
  EXPECT_EQ(tavlin.err_text, "tavlin: can't put " + aside.string() + " back as " +
                                 installed.string() + ": Permission denied\n");
  EXPECT_TRUE(fs::is_regular_file(aside / "share/tavlin/manifest.json"));
  EXPECT_FALSE(fs::exists(installed));
}

}  // namespace
