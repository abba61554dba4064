// A second start whose instance does not answer, and an update's relaunch whose old instance
// is slow to quit: the real program, stopped or held up by its process id, on Qt's offscreen
// platform.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/launch/instance_lock.h"
#include "app/launch/process_identity.h"
#include "app/shell/tests/program.h"
#include "base/descriptor.h"
#include "testing/temp_dir.h"

namespace {

using tavlin::testing::Program;
using Programs = std::vector<std::unique_ptr<Program>>;

constexpr const char* kReady = "tavlin: ready in ";

Programs start_toggles(const std::filesystem::path& data, int count) {
  Programs started;
  for (int i = 0; i < count; ++i)
    started.push_back(std::make_unique<Program>(data, std::vector<std::string>{"--toggle"}));
  return started;
}

// Whether the program has ended; it is left to be reaped by wait_exit.
bool ended(const Program& program) {
  siginfo_t info{};
  return ::waitid(P_PID, program.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == program.pid;
}

// Reads the programs' standard error until each has ended or said `needle`. Those that said
// it, by index; `statuses` gets the others' exit statuses.
std::vector<size_t> wait_until_ended_or_said(Programs& programs, const std::string& needle,
                                             std::vector<int>& statuses) {
  statuses.assign(programs.size(), -1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::vector<bool> done(programs.size(), false);
  std::vector<size_t> said;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    for (size_t i = 0; i < programs.size(); ++i) {
      if (done[i]) continue;
      fds.push_back({programs[i]->err, POLLIN, 0});
      which.push_back(i);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (fds.empty() || left.count() <= 0 || ::poll(fds.data(), fds.size(), int(left.count())) <= 0)
      return said;
    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      Program& program = *programs[which[k]];
      char buffer[4096];
      const ssize_t n = ::read(program.err, buffer, sizeof buffer);
      if (n > 0) program.err_text.append(buffer, size_t(n));
      if (program.err_text.find(needle) != std::string::npos) {
        said.push_back(which[k]);
        done[which[k]] = true;
      } else if (n <= 0) {
        statuses[which[k]] = program.wait_exit();
        done[which[k]] = true;
      }
    }
  }
}

// The connections waiting in the queue of the listening socket at `path`, unaccepted.
int queued_connections(const std::filesystem::path& path) {
  int queued = 0;
  std::istringstream table(tavlin_testing::read_file("/proc/net/unix"));
  for (std::string line; std::getline(table, line);) {
    // "Num RefCount Protocol Flags Type St Inode Path": the listener's flags are 00010000.
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, socket_path;
    fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> socket_path;
    if (socket_path == path.string() && flags != "00010000") ++queued;
  }
  return queued;
}

std::string process_id_of(pid_t pid) {
  auto stat = tavlin::parse_process_stat(
      tavlin_testing::read_file("/proc/" + std::to_string(pid) + "/stat"));
  EXPECT_TRUE(stat) << pid;
  return tavlin::process_id_text({pid, stat ? stat->start : 0});
}

// The instance stopped (SIGSTOP) answers nothing: every waiting start names it. Once it is
// killed, the starts still waiting on it race: exactly one becomes the instance, and every
// other one hands its request to it.
TEST(SecondStart, AStoppedInstanceIsNamedAndAfterItsEndOneNewInstanceTakesEveryWaitingStart) {
  tavlin_testing::TempDir dir;
  auto stuck = std::make_unique<Program>(dir.path(), std::vector<std::string>{});
  ASSERT_TRUE(stuck->wait_for_err(kReady)) << stuck->err_text;
  ASSERT_EQ(::kill(stuck->pid, SIGSTOP), 0);
  const std::string not_answering = "tavlin: Tavlin (process " + std::to_string(stuck->pid) +
                                    ") is running with the data folder " + dir.path().string() +
                                    " but is not answering\n";
  for (auto& start : start_toggles(dir.path(), 6)) {
    EXPECT_EQ(start->wait_exit(), 1);
    EXPECT_EQ(start->err_text, not_answering);
  }

  // Kill it while some wait for its answer, their requests in its socket's queue.
  const auto socket = dir / "tavlin.socket";
  const int queued_before = queued_connections(socket);
  Programs waiting = start_toggles(dir.path(), 20);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (queued_connections(socket) == queued_before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(queued_connections(socket), queued_before);
  std::vector<bool> gave_up;
  for (const auto& start : waiting) gave_up.push_back(ended(*start));
  ASSERT_EQ(::kill(stuck->pid, SIGKILL), 0);
  stuck->wait_exit();

  std::vector<int> statuses;
  const std::vector<size_t> instances = wait_until_ended_or_said(waiting, kReady, statuses);
  ASSERT_EQ(instances.size(), 1u);
  for (size_t i = 0; i < waiting.size(); ++i) {
    if (i == instances[0]) continue;
    // A start that had given up before the kill may only have said so.
    if (gave_up[i]) {
      EXPECT_EQ(waiting[i]->err_text, not_answering) << i;
      continue;
    }
    EXPECT_EQ(statuses[i], 0) << i << ": " << waiting[i]->err_text;
    EXPECT_EQ(waiting[i]->err_text, "") << i;
  }
  Program& instance = *waiting[instances[0]];
  Program later(dir.path(), {"--toggle"});
  EXPECT_EQ(later.wait_exit(), 0) << later.err_text;
  ::kill(instance.pid, SIGTERM);
  EXPECT_EQ(instance.wait_exit(), 0) << instance.err_text;
}

// A process of this user listens at the socket's path, but no instance holds the lock: a
// start becomes the instance, takes the socket's path over, and answers the next start.
TEST(SecondStart, AListenerWithoutTheLockIsNoInstance) {
  struct Case {
    const char* what;
    bool hangs_up;            // closes each connection unanswered, or never takes it
    const char* lock_record;  // the lock file, free; none without one
  } cases[] = {
      {"a silent listener, no lock file", false, nullptr},
      {"a listener that hangs up, a lock file left by an ended instance", true, "999999999 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tavlin_testing::TempDir dir;
    if (c.lock_record) tavlin_testing::write_file(dir / "tavlin.lock", c.lock_record);
    tavlin_base::Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (dir / "tavlin.socket").c_str());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 16), 0);
    std::thread hanging_up;
    if (c.hangs_up)
      hanging_up = std::thread([fd = listener.get()] {
        // Ends when the socket is shut down.
        for (int accepted; (accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
          ::close(accepted);
      });

    Program first(dir.path(), {"--toggle"});
    ASSERT_TRUE(first.wait_for_err(kReady)) << first.err_text;
    Program second(dir.path(), {"--toggle"});
    EXPECT_EQ(second.wait_exit(), 0) << second.err_text;
    EXPECT_EQ(second.err_text, "");
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(first.wait_exit(), 0) << first.err_text;
    ::shutdown(listener.get(), SHUT_RDWR);
    if (hanging_up.joinable()) hanging_up.join();
  }
}

// The lock holder, named in the lock file, runs as another user: that is said at once, not
// that Tavlin runs and does not answer.
TEST(SecondStart, ALockHeldByAnotherUserSaysSo) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody || !::getgrnam("nogroup") ||
      !tavlin_testing::find_program("setpriv"))
    GTEST_SKIP() << "needs root, the user nobody and setpriv to start a process of another user";
  tavlin_testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // The data folder is nobody's, and nobody's instance holds its lock.
  const auto data = dir / "data";
  std::filesystem::create_directory(data);
  ASSERT_EQ(::chown(data.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  Program theirs(
      data, {}, "offscreen", {},
      {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", TAVLIN_PROGRAM});
  ASSERT_TRUE(theirs.wait_for_err(kReady)) << theirs.err_text;
  const std::string in_use = "tavlin: the data folder " + data.string() +
                             " is in use by another user's process (process " +
                             std::to_string(theirs.pid) + ", user id " +
                             std::to_string(nobody->pw_uid) + ")\n";
  {
    Program second(data, {"--toggle"});
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_EQ(second.err_text, in_use);
  }

  // A process of this user's own listens at the socket's path instead, and never answers: it
  // is not the holder, so it is sent nothing, and the start does not wait for its answer.
  int said_fds[2];
  ASSERT_EQ(::pipe2(said_fds, O_CLOEXEC), 0);
  tavlin_base::Descriptor said(said_fds[0]), telling(said_fds[1]);
  const pid_t stand_in = ::fork();
  if (stand_in == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (data / "tavlin.socket").c_str());
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 || ::write(telling.get(), "+", 1) != 1)
      ::_exit(101);
    // What each connection sent before its end, then a zero byte.
    for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0; ::close(c)) {
      char buffer[256];
      for (ssize_t n; (n = ::read(c, buffer, sizeof buffer)) > 0;)
        if (::write(telling.get(), buffer, size_t(n)) != n) ::_exit(102);
      if (::write(telling.get(), "", 1) != 1) ::_exit(103);
    }
    ::_exit(0);
  }
  (void)telling.close();
  char ready = 0;
  ASSERT_EQ(::read(said.get(), &ready, 1), 1);
  {
    Program second(data, {"--toggle"});
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_EQ(second.err_text, in_use);
  }
  ::kill(stand_in, SIGKILL);
  ::waitpid(stand_in, nullptr, 0);
  std::string sent;
  for (char c; ::read(said.get(), &c, 1) == 1 && c != '\0';) sent.push_back(c);
  EXPECT_EQ(sent, "");

  ::kill(theirs.pid, SIGTERM);
  EXPECT_EQ(theirs.wait_exit(), 0) << theirs.err_text;
}

// An update's relaunch names the quitting instance: the new program waits as long as that
// process lives, here held up (stopped) for longer than any fixed wait would allow, and
// starts once it has quit.
TEST(SecondStart, ARelaunchWaitsUntilTheOldInstanceHasQuit) {
  tavlin_testing::TempDir dir;
  Program old(dir.path(), {});
  ASSERT_TRUE(old.wait_for_err(kReady)) << old.err_text;
  const std::string old_id = process_id_of(old.pid);
  // Asked to quit, and slow to get to it.
  ASSERT_EQ(::kill(old.pid, SIGSTOP), 0);
  ASSERT_EQ(::kill(old.pid, SIGTERM), 0);
  Program relaunched(dir.path(), {}, "offscreen", {{tavlin::kRelaunchVariable, old_id}});
  EXPECT_EQ(relaunched.wait_exit_within(std::chrono::seconds(8)), -2) << relaunched.err_text;
  EXPECT_EQ(relaunched.err_text, "");

  ASSERT_EQ(::kill(old.pid, SIGCONT), 0);
  EXPECT_EQ(old.wait_exit(), 0) << old.err_text;
  ASSERT_TRUE(relaunched.wait_for_err(kReady)) << relaunched.err_text;
  Program second(dir.path(), {"--toggle"});
  EXPECT_EQ(second.wait_exit(), 0) << second.err_text;
  ::kill(relaunched.pid, SIGTERM);
  EXPECT_EQ(relaunched.wait_exit(), 0) << relaunched.err_text;
}

// A name whose id now belongs to a later process (here this test, with another start time)
// is not waited for.
TEST(SecondStart, ARelaunchDoesNotWaitForALaterProcessWithTheSameId) {
  tavlin_testing::TempDir dir;
  auto self = tavlin::this_process();
  ASSERT_TRUE(self);
  const std::string reused = tavlin::process_id_text({self->pid, self->start + 1});
  Program relaunched(dir.path(), {}, "offscreen", {{tavlin::kRelaunchVariable, reused}});
  ASSERT_TRUE(relaunched.wait_for_err(kReady)) << relaunched.err_text;
  ::kill(relaunched.pid, SIGTERM);
  EXPECT_EQ(relaunched.wait_exit(), 0) << relaunched.err_text;
}

}  // namespace
