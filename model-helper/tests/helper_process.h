// Runs the built tavlin-ai as a child with pipes on standard input and output and its
// standard error captured; every read and wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavlin_ai::testing {

using namespace std::chrono_literals;

class HelperProcess {
 public:
  // Starts the program with the inherited environment, less every TAVLIN_AI_ variable,
  // plus `environment`.
  explicit HelperProcess(const std::vector<std::pair<std::string, std::string>>& environment);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void write(std::string_view bytes);
  void close_input();
  // Waits until the child has read everything written to it.
  bool wait_input_drained(std::chrono::milliseconds timeout = 10s);
  // The next reply line without its line feed; nothing at end of output or on timeout.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = 10s);
  // Everything up to the end of output (lines without their line feeds).
  std::vector<std::string> read_to_end(std::chrono::milliseconds timeout = 10s);
  // The exit status, or -1 when the child did not end within `timeout`.
  int wait_exit(std::chrono::milliseconds timeout = 10s);
  // What the child wrote to standard error (complete once it has exited).
  std::string error_output();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string pending_;
  bool output_ended_ = false;
  std::optional<int> status_;
};

}  // namespace tavlin_ai::testing
