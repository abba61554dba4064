// The real program on Qt's offscreen platform: no tray, no hot key, one instance.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main/tests/program.h"
#include "testing/temp_dir.h"

namespace {

using tavlin::testing::Program;

// Each signal gets a fresh data folder. A second instance on that folder must exit 1 with the one
// line, and the first must then exit 0 on the signal and leave tavlin.db behind.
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

// Zero runs gives no report on standard output and exit status 1.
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
  // Both 0 and 1 are accepted; what is checked is the report's text, which begins with the run
  // count and p50 and says how many of the 3 runs came in under 50 ms.
  EXPECT_TRUE(status == 0 || status == 1) << status;
  EXPECT_EQ(bench.out_text.rfind("hotkey to first frame, 3 runs: p50 ", 0), 0u) << bench.out_text;
  EXPECT_NE(bench.out_text.find(" of 3 under 50 ms\n"), std::string::npos) << bench.out_text;
}

}  // namespace
