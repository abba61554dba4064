#include "app/launch/quit_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <thread>

namespace tavlin {
namespace {

sigset_t quit_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

struct Forwarding {
  std::mutex mutex;
  std::optional<ui::Sender<PanelCommand>> commands;
};

// Never destroyed: the signal thread may still use it while the process exits.
Forwarding& forwarding() {
  static Forwarding* state = new Forwarding;
  return *state;
}

}  // namespace

void watch_quit_signals() {
  sigset_t set = quit_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  Forwarding& state = forwarding();
  std::thread([&state] {
    sigset_t set = quit_set();
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      std::lock_guard lock(state.mutex);
      // Still launching: no command task to quit through.
      if (!state.commands) ::_exit(128 + signal);
      if (!state.commands->send(PanelCommand::quit())) return;
    }
  }).detach();
}

void forward_quit_signals(ui::Sender<PanelCommand> commands) {
  Forwarding& state = forwarding();
  std::lock_guard lock(state.mutex);
  state.commands = std::move(commands);
}

}  // namespace tavlin
