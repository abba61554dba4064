#include "platform/spawn/spawn.h"

#include <signal.h>
#include <spawn.h>

#include <vector>

extern char** environ;

namespace tavlin_platform {

namespace {

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool prepare(std::span<const Redirect> redirects) {
    sigset_t none;
    sigemptyset(&none);
    // SIGKILL and SIGSTOP cannot be changed and are always at their default.
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (posix_spawnattr_setsigmask(&attributes_, &none) != 0 ||
        posix_spawnattr_setsigdefault(&attributes_, &all) != 0 ||
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
      return false;
    for (const Redirect& r : redirects)
      if (posix_spawn_file_actions_adddup2(&actions_, r.parent, r.child) != 0) return false;
    return true;
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

std::optional<pid_t> spawn(std::span<const std::string> argv, std::span<const Redirect> redirects) {
  if (argv.empty()) return std::nullopt;
  SpawnSetup setup;
  if (!setup.prepare(redirects)) return std::nullopt;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], setup.actions(), setup.attributes(), args.data(), environ) != 0)
    return std::nullopt;
  return pid;
}

}  // namespace tavlin_platform
