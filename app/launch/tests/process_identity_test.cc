/*
 * Tests the one text spelling of a process name (process id plus start time), the parsing of /proc
 * stat lines, and whether a named process still runs and as which user. A name matches only while
 * a process with both that id and that start time runs.
 */
#include "app/launch/process_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/files.h"

namespace tavlin {
namespace {

TEST(ProcessIdentity, ANameIsTextOfOneSpellingOnly) {
  EXPECT_EQ(process_id_text({4242, 17}), "4242 17");
  EXPECT_EQ(parse_process_id("4242 17"), (ProcessId{4242, 17}));
  EXPECT_EQ(parse_process_id("1 0"), (ProcessId{1, 0}));
  // Leading zeros, signs, extra or trailing whitespace, a zero process id and numbers too large
  // for their fields are all refused, while a zero start time is accepted.
  for (const char* text : {"", "1", "4242", "4242 ", " 4242 17", "4242  17", "4242 17 ",
                           "4242 17\n", "0 17", "-1 17", "+4242 17", "4242 +17", "04242 17",
                           "4242 017", "4242 x", "99999999999 17", "4242 99999999999999999999"})
    EXPECT_EQ(parse_process_id(text), std::nullopt) << '"' << text << '"';
}

TEST(ProcessIdentity, TheStartTimeIsReadPastAnyProgramName) {
  // The state is the 3rd field, the start time the 22nd.
  const std::string after = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 314159 20 21\n";
  struct Case {
    const char* stat;
    std::optional<char> state;
  } cases[] = {
      {"4242 (Tavlin) S", 'S'}, {"4242 (a) (b) Z", 'Z'},  // a name with parentheses and spaces
      {"4242 () R", 'R'},       {"4242 (Tavlin)S", std::nullopt}, {"4242 Tavlin S", std::nullopt},
  };
  for (const auto& c : cases) {
    auto stat = parse_process_stat(c.stat + after);
    ASSERT_EQ(stat.has_value(), c.state.has_value()) << c.stat;
    if (!stat) continue;
    EXPECT_EQ(stat->state, *c.state) << c.stat;
    EXPECT_EQ(stat->start, 314159u) << c.stat;
  }
  EXPECT_EQ(parse_process_stat("4242 (Tavlin) S 1 2"), std::nullopt);
}

TEST(ProcessIdentity, ANameCountsOnlyWhileItsProcessRuns) {
  auto self = this_process();
  ASSERT_TRUE(self);
  EXPECT_EQ(self->pid, ::getpid());
  EXPECT_EQ(running_user(*self), ::geteuid());
  // The same id with another start time: a later process that was given it.
  EXPECT_EQ(running_user({self->pid, self->start + 1}), std::nullopt);
  EXPECT_EQ(running_user({0, self->start}), std::nullopt);

  int end[2];
  // The child blocks on read until the parent closes the write end; it closes its own copy so that
  // close brings end of file.
  ASSERT_EQ(::pipe2(end, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(end[1]);
    char byte;
    (void)::read(end[0], &byte, 1);
    ::_exit(0);
  }
  ::close(end[0]);
  auto stat = parse_process_stat(
      tavlin_base::read_file("/proc/" + std::to_string(child) + "/stat", 4096).value_or(""));
  ASSERT_TRUE(stat);
  const ProcessId named{child, stat->start};
  EXPECT_EQ(running_user(named), ::geteuid());

  std::thread waiting([named] { wait_until_ended(named); });
  ::close(end[1]);
  waiting.join();
  // Ended, though not yet reaped.
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so running_user must already report it as ended.
  ASSERT_EQ(::waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(running_user(named), std::nullopt);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(running_user(named), std::nullopt);
  // One that has ended is not waited for.
  wait_until_ended(named);
}

}  // namespace
}  // namespace tavlin
