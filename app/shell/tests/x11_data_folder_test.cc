// The data folder in the real program on an X server (run under xvfb-run, with openbox): a
// folder of another user's is refused before anything is written there.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/shell/tests/program.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

using tavlin::testing::Program;
using tavlin::testing::WindowManager;
namespace fs = std::filesystem;

constexpr const char* kReady = "tavlin: ready in ";

// An entry of a folder with its type, mode, owner and, for a regular file, its size and a hash
// of its bytes; "missing" when it is not there.
std::string entry(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
  if (S_ISREG(st.st_mode)) {
    const std::string bytes = tavlin_testing::read_file(path);
    what += " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return what;
}

// Every entry of a folder, as above.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    out[e.path().filename().string()] = entry(e.path());
  return out;
}

// A start that names a folder of another user's, open to everyone in a folder everyone may
// write (/tmp's kind), ends at once with the reason and writes nothing there: as root, with
// the folder and database of the user nobody; as nobody, with root's.
TEST(TavlinOnX11, AnotherUsersDataFolderIsRefusedAndLeftAsItIs) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody || !::getgrnam("nogroup") ||
      !tavlin_testing::find_program("setpriv"))
    GTEST_SKIP() << "needs root, the user nobody and setpriv to start a process of another user";
  WindowManager wm;
  tavlin_testing::TempDir shared;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  // The display's key, for nobody too.
  std::vector<Program::EnvChange> as_nobody_env;
  if (const char* xauthority = std::getenv("XAUTHORITY")) {
    const auto copy = shared / "xauthority";
    fs::copy_file(xauthority, copy);
    ASSERT_EQ(::chown(copy.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    as_nobody_env.push_back({"XAUTHORITY", copy.string()});
  }
  const struct {
    const char* name;
    bool run_as_nobody;
    uid_t owner;
    gid_t group;
  } cases[] = {
      {"root, with nobody's folder", false, nobody->pw_uid, nobody->pw_gid},
      {"nobody, with root's folder", true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tv = shared / (c.run_as_nobody ? "tv-root" : "tv-nobody");
    {
      auto db = tavlin_store::open(tv);
      ASSERT_TRUE(db.execute_batch("INSERT INTO clips (text, copied) VALUES ('theirs', 1);"));
    }
    ASSERT_EQ(::chmod(tv.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((tv / "tavlin.db").c_str(), 0666), 0);
    for (const auto& path : {tv, tv / "tavlin.db"})
      ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    const auto before = snapshot(tv);

    std::vector<std::string> command{TAVLIN_PROGRAM};
    if (c.run_as_nobody)
      command = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", TAVLIN_PROGRAM};
    Program tavlin(tv, {}, "xcb", c.run_as_nobody ? as_nobody_env : std::vector<Program::EnvChange>{},
                   command);
    ASSERT_FALSE(tavlin.wait_for_err(kReady)) << tavlin.err_text;
    EXPECT_EQ(tavlin.wait_exit(), 1);
    EXPECT_EQ(tavlin.err_text, "tavlin: won't use the data folder " + tv.string() +
                                   ": it is another user's (user id " + std::to_string(c.owner) +
                                   ")\n");
    EXPECT_EQ(snapshot(tv), before);
  }
}

}  // namespace
