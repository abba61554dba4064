#include "platform/spawn/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tavlin_platform {
namespace {

// Runs argv with its standard output on a pipe; what it wrote, and its exit status.
std::pair<std::string, int> run(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment = {}) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const Redirect out[] = {{fds[1], 1}};
  auto pid = spawn(argv, std::span<const Redirect>(out), environment);
  ::close(fds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  ::close(fds[0]);
  if (!pid) return {text, -1};
  int status = 0;
  ::waitpid(*pid, &status, 0);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The blocked and the ignored signals in a "SigBlk:" and a "SigIgn:" line of
// /proc/PID/status, leaving out those glibc keeps for itself (below SIGRTMIN): no signal
// set can name them, and glibc's posix_spawn starts every child with them ignored.
std::pair<uint64_t, uint64_t> blocked_and_ignored(const std::string& status_lines) {
  uint64_t reserved = 0;
  for (int s = 32; s < SIGRTMIN; ++s) reserved |= uint64_t{1} << (s - 1);
  auto value = [&](const std::string& key) -> uint64_t {
    size_t at = status_lines.find(key + ":\t");
    if (at == std::string::npos) return ~uint64_t{0};
    return std::stoull(status_lines.substr(at + key.size() + 2, 16), nullptr, 16);
  };
  return {value("SigBlk"), value("SigIgn") & ~reserved};
}

TEST(Spawn, TheChildStartsWithNoBlockedAndNoIgnoredSignals) {
  // What Tavlin's threads have: the quit signals blocked; and what libraries do.
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  for (int s : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&blocked, s);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);
  struct sigaction ignore {
  }, old_pipe{}, old_hup{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGHUP, &ignore, &old_hup);

  auto [text, status] = run({"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"});

  sigaction(SIGHUP, &old_hup, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(blocked_and_ignored(text), std::pair(uint64_t{0}, uint64_t{0})) << text;
}

TEST(Spawn, ArgumentsReachTheProgramAsTheyAre) {
  auto [text, status] = run({"printf", "%s|", "a b", "$(id)", "", "'\""});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, "a b|$(id)||'\"|");
}

TEST(Spawn, AddedVariablesJoinOrReplaceTheInheritedOnes) {
  ::setenv("TAVLIN_SPAWN_KEPT", "kept", 1);
  ::setenv("TAVLIN_SPAWN_REPLACED", "old", 1);
  auto [text, status] =
      run({"sh", "-c",
           "printf '%s|' \"$TAVLIN_SPAWN_KEPT\" \"$TAVLIN_SPAWN_REPLACED\" \"$TAVLIN_SPAWN_NEW\"; "
           "env | grep -c '^TAVLIN_SPAWN_REPLACED='"},
          {"TAVLIN_SPAWN_REPLACED=new", "TAVLIN_SPAWN_NEW=a=b"});
  ::unsetenv("TAVLIN_SPAWN_KEPT");
  ::unsetenv("TAVLIN_SPAWN_REPLACED");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, "kept|new|a=b|1\n");
}

TEST(Spawn, NothingStartsWithoutAProgram) {
  EXPECT_FALSE(spawn(std::vector<std::string>{}));
  EXPECT_FALSE(spawn(std::vector<std::string>{"tavlin-no-such-program"}));
  EXPECT_FALSE(spawn(std::vector<std::string>{"/nonexistent/program", "x"}));
}

}  // namespace
}  // namespace tavlin_platform
