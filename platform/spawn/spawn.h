// Starting other programs (xdg-open, tavlin-ai).
//
// A child starts with an empty signal mask and every signal at its default action,
// whatever this process blocks or ignores: Tavlin blocks SIGTERM and SIGINT in all its
// threads (a signal thread takes them), and a child that inherited that could be stopped
// only with SIGKILL; one that inherited an ignored SIGPIPE would not end on a closed pipe.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <system_error>

#include "base/expected.h"

namespace tavlin_platform {

// One of the child's descriptors: `child` becomes a copy of this process's `parent`.
struct Redirect {
  int parent = -1;
  int child = -1;
};

// Starts the program argv[0] (looked up on PATH when it holds no "/") with `argv` and
// this process's environment, without a shell and without waiting. Descriptors not
// redirected are inherited as they are (open them close-on-exec). The child's id, to
// be reaped by the caller, or why it could not be started (the system's error for a
// program missing or not executable; std::errc::invalid_argument for an empty argv).
// `extra_environment` ("NAME=value") joins the child's environment, replacing a
// variable of the same name.
tavlin_base::Expected<pid_t, std::error_code> spawn(
    std::span<const std::string> argv, std::span<const Redirect> redirects = {},
    std::span<const std::string> extra_environment = {});

}  // namespace tavlin_platform
