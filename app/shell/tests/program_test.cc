// The real program on Qt's offscreen platform: no tray, no hot key, one instance.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/tests/program.h"
#include "base/files.h"
#include "store/database.h"
#include "testing/temp_dir.h"

namespace {

using tavlin::testing::Program;

TEST(TavlinProgram, OneInstanceAndSignalsQuitCleanly) {
  for (int signal : {SIGTERM, SIGINT}) {
    tavlin_testing::TempDir dir;
    Program first(dir.path(), {});
    // Without a tray or a hot key the panel is shown at once, and the reason given.
    ASSERT_TRUE(first.wait_for_err("tavlin: neither a tray nor the hot key is available"))
        << first.err_text;
    EXPECT_NE(first.err_text.find("tavlin: ready in "), std::string::npos) << first.err_text;

    Program second(dir.path(), {});
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_EQ(second.err_text, "tavlin: Tavlin is already running with the data folder " +
                                   dir.path().string() + "\n");

    kill(first.pid, signal);
    EXPECT_EQ(first.wait_exit(), 0) << first.err_text;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tavlin.db"));
  }
}

// A font configuration that never finishes loading holds launch up: fontconfig reads it
// from a pipe whose writer sends nothing.
TEST(TavlinProgram, ASignalDuringASlowLaunchEndsItAtOnce) {
  for (int signal : {SIGTERM, SIGINT}) {
    tavlin_testing::TempDir dir;
    auto fifo = dir / "fonts.conf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    tavlin_testing::ScopedEnv fonts("FONTCONFIG_FILE", fifo.c_str());
    Program slow(dir / "data", {});
    // The writer's end opens once the program has opened the reader's.
    int writer = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(writer, 0) << "the program never read its font configuration";

    kill(slow.pid, signal);
    EXPECT_EQ(slow.wait_exit_within(std::chrono::seconds(20)), 128 + signal) << slow.err_text;
    EXPECT_EQ(slow.err_text.find("tavlin: ready in "), std::string::npos) << slow.err_text;
    ::close(writer);
  }
}

TEST(TavlinProgram, ALockThatCannotBeTakenStopsBeforeTheDatabase) {
  tavlin_testing::TempDir dir;
  // A name that would break the line, were it printed raw.
  auto data = dir / "Tavlin\n\x1b[2J";
  std::filesystem::create_directories(data / "tavlin.lock");
  Program program(data, {});
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.err_text, "tavlin: can't lock " + dir.path().string() +
                                  "/Tavlin\\n\\x1b[2J/tavlin.lock: Is a directory\n");
  EXPECT_FALSE(std::filesystem::exists(data / "tavlin.db"));
}

// No lock is needed when the database cannot be in the folder either.
TEST(TavlinProgram, ADataFolderThatCannotBeMadeRunsOnAMemoryDatabase) {
  tavlin_testing::TempDir dir;
  tavlin_testing::write_file(dir / "file", "a file where the folder should be");
  Program program(dir / "file" / "Tavlin", {});
  ASSERT_TRUE(program.wait_for_err("tavlin: ready in ")) << program.err_text;
  EXPECT_NE(program.err_text.find("tavlin: can't open the database in "), std::string::npos)
      << program.err_text;
  kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << program.err_text;
}

// Downloads, updates, the Hash tool and the Calendar open their libraries when first used:
// a start maps none of them (nor what they link: TLS, Kerberos, LDAP, compressors), also
// once the panel is up. A stale exchange rate would fetch at once, so fetches are off.
TEST(TavlinProgram, StartsWithoutTheLibrariesOfDownloadsUpdatesDigestsAndCalendars) {
  tavlin_testing::TempDir dir;
  ASSERT_TRUE(tavlin_store::open(dir.path())
                  .execute_batch("INSERT INTO settings VALUES ('fetch_rates', '0');"));
  Program program(dir.path(), {});
  ASSERT_TRUE(program.wait_for_err("tavlin: ready in ")) << program.err_text;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto maps = tavlin_base::read_file("/proc/" + std::to_string(program.pid) + "/maps", 1 << 24);
  ASSERT_TRUE(maps);
  for (const char* library :
       {"libcurl", "libssl", "libcrypto", "libgnutls", "libarchive", "libical"})
    EXPECT_EQ(maps->find(library), std::string::npos) << library << " is mapped at start";
  kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << program.err_text;
}

TEST(TavlinProgram, BenchWithZeroRunsPrintsNothingAndFails) {
  tavlin_testing::TempDir dir;
  Program bench(dir.path(), {"--bench", "0"});
  EXPECT_EQ(bench.wait_exit(), 1);
  EXPECT_EQ(bench.out_text, "");
}

TEST(TavlinProgram, BenchReportsItsRuns) {
  tavlin_testing::TempDir dir;
  Program bench(dir.path(), {"--bench", "3"});
  int status = bench.wait_exit();
  EXPECT_TRUE(status == 0 || status == 1) << status;
  EXPECT_EQ(bench.out_text.rfind("hotkey to first frame, 3 runs: p50 ", 0), 0u) << bench.out_text;
  EXPECT_NE(bench.out_text.find(" of 3 under 50 ms\n"), std::string::npos) << bench.out_text;
}

}  // namespace
