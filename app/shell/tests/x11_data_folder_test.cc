// The data folder and its database in the real program on an X server (run under xvfb-run,
// with openbox): a folder of another user's is refused before anything is written there; a
// database that cannot be opened, or that its owner made read-only, is left as it is, the
// session runs in memory, and the Settings page says that nothing of it is kept.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/shell/tests/panel_window.h"
#include "app/shell/tests/program.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

using tavlin::testing::eventually;
using tavlin::testing::pixel;
using tavlin::testing::pixels;
using tavlin::testing::Program;
using tavlin::testing::run;
using tavlin::testing::seed;
using tavlin::testing::show_panel;
using tavlin::testing::wait_for_window;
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
    what +=
        " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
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

// The database's files: the database and what SQLite keeps beside it.
std::vector<std::string> database_files(const fs::path& folder) {
  std::vector<std::string> out;
  for (const char* name : {"tavlin.db", "tavlin.db-wal", "tavlin.db-shm"})
    out.push_back(std::string(name) + ": " + entry(folder / name));
  return out;
}

// Keeps a screenshot of the window when TAVLIN_SCREENSHOT names a file, `suffix` before its
// extension.
void screenshot(const std::string& window, const std::string& suffix) {
  const char* shot = std::getenv("TAVLIN_SCREENSHOT");
  if (!shot) return;
  std::string path = shot;
  run("import -window " + window + " '" + path.insert(path.rfind('.'), "-" + suffix) + "'");
}

// The notice at the top of the Settings page: its frame, a line of the danger colour across
// the page between the header and the first row.
bool notice_drawn(const std::string& window) {
  constexpr int16_t kLeft = 176, kTop = 38;
  constexpr uint16_t kWidth = 544, kHeight = 80;
  const auto image =
      pixels(static_cast<uint32_t>(std::stoul(window)), kLeft, kTop, kWidth, kHeight);
  for (size_t row = 0; row * kWidth < image.size(); ++row) {
    size_t red = 0;
    for (size_t x = 0; x < kWidth; ++x) {
      const uint32_t c = image[row * kWidth + x];
      const int r = c >> 16, g = (c >> 8) & 0xff, b = c & 0xff;
      red += r >= 150 && r - g >= 100 && r - b >= 100;
    }
    if (red >= 300) return true;
  }
  return false;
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
    Program tavlin(tv, {}, "xcb",
                   c.run_as_nobody ? as_nobody_env : std::vector<Program::EnvChange>{}, command);
    ASSERT_FALSE(tavlin.wait_for_err(kReady)) << tavlin.err_text;
    EXPECT_EQ(tavlin.wait_exit(), 1);
    EXPECT_EQ(tavlin.err_text, "tavlin: won't use the data folder " + tv.string() +
                                   ": it is another user's (user id " + std::to_string(c.owner) +
                                   ")\n");
    EXPECT_EQ(snapshot(tv), before);
  }
}

// A database file that is not one, or a FIFO in its place, is left as it is: the program
// starts on a database in memory, and the Settings page says at its top that the session's
// settings, clips and sheets will not be kept.
TEST(TavlinOnX11, ADatabaseThatCannotBeOpenedIsLeftAsItIsAndThePageSaysSo) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* error;
  } cases[] = {
      {"not-a-database",
       [](const fs::path& file) {
         tavlin_testing::write_file(file, std::string(8192, 'x'));
         ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
       },
       "file is not a database"},
      {"fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "tavlin.db is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavlin_testing::TempDir dir;
    const auto data = dir / "data";
    fs::create_directory(data);
    ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
    c.make(data / "tavlin.db");
    const auto before = database_files(data);

    Program tavlin(data, {}, "xcb");
    ASSERT_TRUE(tavlin.wait_for_err(kReady)) << tavlin.err_text;
    EXPECT_NE(tavlin.err_text.find("tavlin: can't open the database in " + data.string() + ": " +
                                   c.error + "\n"),
              std::string::npos)
        << tavlin.err_text;
    // The hot key is the default one, which openbox keeps: a second start shows the panel.
    Program second(data, {}, "xcb");
    EXPECT_EQ(second.wait_exit(), 0) << second.err_text;
    const std::string panel = wait_for_window("^Tavlin$");
    ASSERT_FALSE(panel.empty()) << tavlin.err_text;
    run("timeout 10 xdotool windowactivate --sync " + panel);
    run("timeout 10 xdotool key ctrl+comma");
    EXPECT_TRUE(eventually([&] { return notice_drawn(panel); }));
    screenshot(panel, c.name);

    kill(tavlin.pid, SIGTERM);
    EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
    EXPECT_EQ(database_files(data), before);
  }
}

// A database its owner made read-only, for everyone or for them alone, stays read-only and
// unchanged (closed to others, as the whole data folder is): the session runs on a copy in
// memory, where a change of the theme still takes effect, and the Settings page says that
// changes will not be kept.
TEST(TavlinOnX11, AReadOnlyDatabaseStaysReadOnlyAndThePageSaysChangesAreNotKept) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  for (auto [mode, closed] : {std::pair<mode_t, mode_t>{0444, 0400}, {0400, 0400}}) {
    SCOPED_TRACE(mode);
    tavlin_testing::TempDir dir;
    const auto data = dir / "data";
    ASSERT_NO_FATAL_FAILURE(seed(data));
    const auto file = data / "tavlin.db";
    ASSERT_EQ(::chmod(file.c_str(), closed), 0);
    const auto before = database_files(data);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);

    Program tavlin(data, {}, "xcb");
    ASSERT_TRUE(tavlin.wait_for_err(kReady)) << tavlin.err_text;
    EXPECT_NE(tavlin.err_text.find("tavlin: " + file.string() +
                                   " is read-only: changes are not kept after this session\n"),
              std::string::npos)
        << tavlin.err_text;
    // The hot key comes from the copy.
    const std::string panel = show_panel();
    ASSERT_FALSE(panel.empty()) << tavlin.err_text;
    run("timeout 10 xdotool key ctrl+comma");
    EXPECT_TRUE(eventually([&] { return notice_drawn(panel); }));
    screenshot(panel, "read-only-" + std::to_string(mode == 0444 ? 444 : 400));

    // The theme row: the next theme is drawn.
    const uint32_t window = static_cast<uint32_t>(std::stoul(panel));
    constexpr uint32_t kTokyoNight = 0x1a1b26;
    run("timeout 10 xdotool key Tab Return");
    EXPECT_TRUE(eventually([&] { return pixel(window, 400, 4) == kTokyoNight; }))
        << std::hex << pixel(window, 400, 4).value_or(0);

    kill(tavlin.pid, SIGTERM);
    EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
    EXPECT_EQ(database_files(data), before);
  }
}

}  // namespace
