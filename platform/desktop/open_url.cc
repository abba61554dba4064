/*
 * Checks that a text is an absolute URL, then starts a launcher with it as its only argument and
 * its output sent to /dev/null. A detached thread reaps the launcher, and unless it exits with
 * status 0, prints one diagnostic line and calls the failure callback.
 */
#include "platform/desktop/open_url.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/descriptor.h"
#include "base/diagnostic.h"
#include "platform/spawn/spawn.h"

namespace tavlin_platform {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool is_openable_url(std::string_view text) {
  size_t colon = text.find(':');
  // The scheme must be non-empty and start with a letter, so '-e:foo' and ':foo' are refused and
  // no option-like text reaches the launcher.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return false;
  for (char c : text.substr(1, colon - 1))
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  std::string_view rest = text.substr(colon + 1);
  if (rest.empty()) return false;
  // Any byte at or below space (blanks, newlines, controls) or DEL rejects the text; '%' needs two
  // hex digits after it, so a trailing '%4' and '%zz' both fail.
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (c <= 0x20 || c == 0x7f) return false;
    if (c == '%' && (i + 2 >= rest.size() || !is_hex(rest[i + 1]) || !is_hex(rest[i + 2])))
      return false;
  }
  return true;
}

bool open_url_with(const char* program, std::string_view text,
                   std::function<void(OpenFailure)> failed) {
  if (!is_openable_url(text)) return false;
  const std::string argv[] = {program, std::string(text)};
  tavlin_base::Descriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::vector<Redirect> quiet;
  // When /dev/null cannot be opened, no redirects are given and the launcher writes where the
  // caller does.
  if (null.get() >= 0) quiet = {{null.get(), STDOUT_FILENO}, {null.get(), STDERR_FILENO}};
  auto started = spawn(argv, quiet);
  if (!started) return false;
  pid_t pid = *started;
  // Reap the launcher without holding up the caller. xdg-open may wait for the browser it
  // starts, so its verdict can come late.
  std::thread([pid, name = std::filesystem::path(program).filename().string(),
               scheme = std::string(text.substr(0, text.find(':'))),
               failed = std::move(failed)] {
    int status = 0;
    // Retries on EINTR; any other waitpid error ends the thread with no report and no callback.
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    const std::string how = WIFEXITED(status)
                                ? "exit status " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status));
    // Names the program's file name and the scheme only, e.g. "xdg-open could not open the https:
    // link (exit status 3)".
    tavlin_base::print_diagnostic(name + " could not open the " + scheme + ": link (" + how +
                                  ")");
    if (failed)
      failed(WIFEXITED(status) && WEXITSTATUS(status) == 3 ? OpenFailure::NoApplication
                                                            : OpenFailure::Failed);
  }).detach();
  return true;
}

}  // namespace tavlin_platform
