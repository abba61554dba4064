#include "app/launch/quit_signals.h"

#include <pthread.h>
#include <signal.h>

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
}  // namespace

void block_quit_signals() {
  sigset_t set = quit_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void forward_quit_signals(ui::Sender<PanelCommand> commands) {
  std::thread([commands = std::move(commands)] {
    sigset_t set = quit_set();
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (!commands.send(PanelCommand::quit())) return;
    }
  }).detach();
}

}  // namespace tavlin
