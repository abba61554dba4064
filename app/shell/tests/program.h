// Runs the program Tavlin as a child process and reads what it writes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavlin::testing {

struct Program {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string out_text, err_text;

  // A change to the environment: the variable set to the value, or unset without one.
  using EnvChange = std::pair<std::string, std::optional<std::string>>;

  // `platform` is the Qt platform plugin: "offscreen", or "xcb" on a display; nullptr
  // leaves QT_QPA_PLATFORM unset, for the program to choose. `command` is what runs, with
  // `args` after it: the program, or a program that runs it (strace, setpriv), looked up in
  // PATH when it names no folder.
  Program(const std::filesystem::path& data, std::vector<std::string> args,
          const char* platform = "offscreen", const std::vector<EnvChange>& env = {},
          std::vector<std::string> command = {TAVLIN_PROGRAM}) {
    int out_pipe[2], err_pipe[2];
    EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
    pid = fork();
    if (pid == 0) {
      dup2(out_pipe[1], 1);
      dup2(err_pipe[1], 2);
      setenv("TAVLIN_DATA_DIR", data.c_str(), 1);
      if (platform)
        setenv("QT_QPA_PLATFORM", platform, 1);
      else
        unsetenv("QT_QPA_PLATFORM");
      for (const auto& [name, value] : env) {
        if (value)
          setenv(name.c_str(), value->c_str(), 1);
        else
          unsetenv(name.c_str());
      }
      std::vector<char*> argv;
      for (auto& word : command) argv.push_back(word.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    out = out_pipe[0];
    err = err_pipe[0];
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(out);
    close(err);
  }

  // Reads standard error until it holds `needle`; false when the program closes it first or
  // `limit` passes, so that a hung start fails its test rather than the whole run's timeout.
  bool wait_for_err(const std::string& needle,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (err_text.find(needle) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{err, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return false;
      ssize_t n = read(err, buffer, sizeof buffer);
      if (n <= 0) return false;
      err_text.append(buffer, size_t(n));
    }
    return true;
  }
  // Waits for the end of the process; its exit status, or -1 when a signal ended it.
  int wait_exit() {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out, buffer, sizeof buffer)) > 0) out_text.append(buffer, size_t(n));
    while ((n = read(err, buffer, sizeof buffer)) > 0) err_text.append(buffer, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // wait_exit, or -2 when the program has not closed its output within `limit` (the
  // destructor then kills it).
  int wait_exit_within(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* texts[] = {&out_text, &err_text};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(fds, 2, int(left.count())) <= 0) return -2;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0)
          texts[i]->append(buffer, size_t(n));
        else
          fds[i].fd = -1;
      }
    }
    return wait_exit();
  }
};

// The command that Tavlin's note on standard error asks to bind in the desktop's keyboard
// settings; empty when it gives none.
inline std::string command_to_bind(const std::string& err) {
  const std::string before = "bind \"", after = "\" to a key in the desktop's keyboard shortcuts";
  const size_t start = err.find(before);
  const size_t end = err.find(after);
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  return err.substr(start + before.size(), end - start - before.size());
}

}  // namespace tavlin::testing
