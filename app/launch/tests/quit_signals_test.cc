#include "app/launch/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tavlin {
namespace {

using namespace std::chrono_literals;

// Signal state is per process and the signal thread stays, so each case runs in a child.
// Its wait status, or nothing when it did not end within `limit` (it is then killed).
std::optional<int> run_in_child(void (*body)(), std::chrono::milliseconds limit = 10s) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
  return status;
}

template <int Signal>
void signal_during_a_launch_that_never_ends() {
  watch_quit_signals();
  ::kill(::getpid(), Signal);
  for (;;) ::pause();
}

TEST(QuitSignals, DuringLaunchASignalEndsTheProcessAtOnce) {
  for (auto [signal, body] : {std::pair{SIGTERM, &signal_during_a_launch_that_never_ends<SIGTERM>},
                              std::pair{SIGINT, &signal_during_a_launch_that_never_ends<SIGINT>}}) {
    std::optional<int> status = run_in_child(body);
    ASSERT_TRUE(status) << "still running after signal " << signal;
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 128 + signal);
  }
}

// Exits 0 once both signals have come back as Quit, and the process is still there.
void signals_after_launch() {
  watch_quit_signals();
  auto [commands, receiver] = ui::channel<PanelCommand>();
  forward_quit_signals(commands);
  ::kill(::getpid(), SIGTERM);
  ::kill(::getpid(), SIGINT);
  int quits = 0;
  while (quits < 2) {
    if (auto command = receiver.try_recv()) {
      if (*command != PanelCommand::quit()) ::_exit(2);
      ++quits;
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
}

TEST(QuitSignals, AfterLaunchEachSignalAsksToQuit) {
  std::optional<int> status = run_in_child(&signals_after_launch);
  ASSERT_TRUE(status) << "the quit commands never came";
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace tavlin
