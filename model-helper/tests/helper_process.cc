/*
 * Runs the built program, whose path is given by TAVLIN_AI_PROGRAM, as a child process. Its
 * standard input and output are pipes, and its standard error goes into an in-memory file. write
 * and close_input feed the child. read_line and read_to_end split its output at line feeds through
 * the shared pending_ buffer. wait_exit reaps the child once and caches the status, and every wait
 * runs against a steady_clock deadline.
 */
#include "model-helper/tests/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace tavlin_ai::testing {

HelperProcess::HelperProcess(const std::vector<std::pair<std::string, std::string>>& environment) {
  int in_pipe[2], out_pipe[2];
  // Both pipes are close-on-exec, so the child keeps only the copies that dup2 places on 0, 1 and
  // 2. An inherited write end of the input pipe would stop the child from ever seeing end of
  // input.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return;
  errors_ = ::memfd_create("tavlin-ai-stderr", MFD_CLOEXEC);

  std::vector<std::string> entries;
  // Drops each inherited variable that starts with the ten characters TAVLIN_AI_, so only the
  // caller's settings, appended next, reach the child.
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "TAVLIN_AI_", 10) != 0) entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once entries is complete, since further push_back calls could move the
  // strings and leave envp dangling.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errors_, 2);
  char program[] = TAVLIN_AI_PROGRAM;
  char* argv[] = {program, nullptr};
  // On failure pid_ becomes -1, which started() reports and which the destructor and wait_exit
  // skip.
  if (posix_spawn(&pid_, program, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);

  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The child-side ends were closed just above. So the child's exit gives end of file on output_,
  // and close_input gives the child end of input.
  input_ = in_pipe[1];
  output_ = out_pipe[0];
}

HelperProcess::~HelperProcess() {
  close_input();
  // A cached status means the child was already reaped. Otherwise it gets five seconds after end
  // of input before SIGKILL, and waitpid then reaps it.
  if (pid_ > 0 && !status_ && wait_exit(5s) < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
  if (errors_ >= 0) ::close(errors_);
}

void HelperProcess::write(std::string_view bytes) {
  // Loops over partial writes and blocks while the pipe is full. A write that returns zero, or
  // fails with anything but EINTR, drops the rest.
  while (!bytes.empty() && input_ >= 0) {
    ssize_t written = ::write(input_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void HelperProcess::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

bool HelperProcess::wait_input_drained(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int queued = 0;
    // FIONREAD gives the bytes still queued in the pipe. Zero, or an ioctl failure such as after
    // close_input, counts as drained.
    if (::ioctl(input_, FIONREAD, &queued) != 0 || queued == 0) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

std::optional<std::string> HelperProcess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (output_ended_) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{output_, POLLIN, 0};
    // The time left is truncated to whole milliseconds, so 0.9 ms left counts as expired. A poll
    // timeout or error returns nothing.
    if (left <= 0ms || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    char buffer[4096];
    ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // End of file or a read error marks the end, and the loop returns to hand out any complete
    // lines still buffered. A trailing fragment stays in pending_.
    if (got <= 0) {
      output_ended_ = true;
      continue;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::vector<std::string> HelperProcess::read_to_end(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> lines;
  // All lines share one deadline; reading stops at end of output or when time runs out.
  while (auto line = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
             deadline - std::chrono::steady_clock::now()))) {
    lines.push_back(*line);
  }
  // A last fragment without a line feed is reported with a marker so a test sees it.
  if (!pending_.empty()) lines.push_back(pending_ + " (no line feed)");
  return lines;
}

int HelperProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    // Polls every 5 ms without blocking. The deadline is checked after the first attempt, so a
    // zero timeout still checks once.
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Death by a signal maps to 128 plus its number, so SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return *status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(5ms);
  }
  return -1;
}

std::string HelperProcess::error_output() {
  std::string text;
  if (errors_ < 0) return text;
  char buffer[4096];
  ssize_t got;
  off_t at = 0;
  // pread from offset 0 reads everything written so far. It does not move the file offset shared
  // with the child's standard error, so the child's later writes still append.
  while ((got = ::pread(errors_, buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

}  // namespace tavlin_ai::testing
