/*
 * Starts a program with posix_spawnp after building three things: a SpawnSetup that clears the
 * child's signal mask, resets every signal's action and lists descriptor copies; a null-terminated
 * argument array pointing into the caller's strings; and, only when extra variables are given, a
 * merged environment. SpawnSetup hands out pointers to its own members, so it has to live until
 * posix_spawnp returns, which it does as a local of spawn. A failing step returns a
 * generic-category error code instead of a pid.
 */
#include "platform/spawn/spawn.h"

#include <signal.h>
#include <spawn.h>

#include <algorithm>
#include <string_view>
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
  // Copying is deleted because the destructor destroys the two posix objects, and two copies would
  // destroy them twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0, or the error number of the step that failed.
  int prepare(std::span<const Redirect> redirects) {
    sigset_t none;
    sigemptyset(&none);
    // SIGKILL and SIGSTOP cannot be changed and are always at their default.
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    // The empty mask leaves the child with no blocked signals, and `all` resets every other signal
    // to its default action, ignored ones included. Neither takes effect unless its flag is set in
    // the next step.
    if (int error = posix_spawnattr_setsigmask(&attributes_, &none)) return error;
    if (int error = posix_spawnattr_setsigdefault(&attributes_, &all)) return error;
    if (int error =
            posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))
      return error;
    // Each redirect becomes a dup2 run in the child in the order given, so a later redirect onto
    // the same child descriptor replaces an earlier one.
    for (const Redirect& r : redirects)
      if (int error = posix_spawn_file_actions_adddup2(&actions_, r.parent, r.child)) return error;
    return 0;
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

tavlin_base::Expected<pid_t, std::error_code> spawn(
    std::span<const std::string> argv, std::span<const Redirect> redirects,
    std::span<const std::string> extra_environment) {
  // Without this check args[0] would be the terminating null pointer, and there would be no
  // program name to look up.
  if (argv.empty()) return std::make_error_code(std::errc::invalid_argument);
  SpawnSetup setup;
  if (const int error = setup.prepare(redirects); error != 0)
    return std::error_code(error, std::generic_category());
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // posix_spawnp takes non-const pointers. These point into the caller's strings, which stay alive
  // for the whole call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> environment;
  // With no extra variables the vector stays empty, and the call below passes environ unchanged.
  if (!extra_environment.empty()) {
    // Compares only the names before the first '='. For "PATH=/bin" against "PATH=/usr/bin", both
    // give "PATH", so they match. A variable with no '=' uses its whole text as the name.
    const auto named = [](std::string_view entry, std::string_view variable) {
      const size_t name_end = variable.find('=');
      return entry.substr(0, entry.find('=')) == variable.substr(0, name_end);
    };
    // Inherited entries whose name appears in extra_environment are dropped and the rest keep
    // their order. The extra entries are appended after them, so a name given twice there is
    // passed twice.
    for (char** e = environ; *e; ++e) {
      const bool replaced = std::any_of(extra_environment.begin(), extra_environment.end(),
                                        [&](const std::string& v) { return named(*e, v); });
      if (!replaced) environment.push_back(*e);
    }
    for (const std::string& v : extra_environment)
      environment.push_back(const_cast<char*>(v.c_str()));
    environment.push_back(nullptr);
  }
  pid_t pid = 0;
  // posix_spawnp returns an error number rather than setting errno, so that number becomes the
  // error code.
  if (const int error =
          posix_spawnp(&pid, args[0], setup.actions(), setup.attributes(), args.data(),
                       environment.empty() ? environ : environment.data());
      error != 0)
    return std::error_code(error, std::generic_category());
  return pid;
}

}  // namespace tavlin_platform
