// The real program on Qt's offscreen platform: no tray, no hot key, one instance.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

struct Program {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string out_text, err_text;

  Program(const std::filesystem::path& data, std::vector<std::string> args) {
    int out_pipe[2], err_pipe[2];
    EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
    pid = fork();
    if (pid == 0) {
      dup2(out_pipe[1], 1);
      dup2(err_pipe[1], 2);
      setenv("TAVLIN_DATA_DIR", data.c_str(), 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      std::vector<char*> argv{const_cast<char*>(TAVLIN_PROGRAM)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TAVLIN_PROGRAM, argv.data());
      _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    out = out_pipe[0];
    err = err_pipe[0];
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(out);
    close(err);
  }

  // Reads standard error until it holds `needle` or the program closes it.
  bool wait_for_err(const std::string& needle) {
    char buffer[4096];
    while (err_text.find(needle) == std::string::npos) {
      ssize_t n = read(err, buffer, sizeof buffer);
      if (n <= 0) return false;
      err_text.append(buffer, size_t(n));
    }
    return true;
  }
  // Waits for the end of the process; its exit status, or -1 when a signal ended it.
  int wait_exit() {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out, buffer, sizeof buffer)) > 0) out_text.append(buffer, size_t(n));
    while ((n = read(err, buffer, sizeof buffer)) > 0) err_text.append(buffer, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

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
