// One running `tavlin-ai`: the process, the write end of its standard input, and the
// reader thread that owns its standard output, routes reply lines to their channels
// and, once the output ends, fails what still waits and reaps the process.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/ai/ai.h"

namespace tavlin::ai {

// A started child with pipes on its standard input and output.
struct SpawnedChild {
  pid_t pid = -1;
  int input = -1;   // our write end, non-blocking
  int output = -1;  // our read end
};

// Starts `program` without arguments, with the inherited environment and working folder,
// its standard input and output on close-on-exec pipes, its standard error on /dev/null,
// an empty signal mask and every signal at its default disposition (the app blocks some
// signals in its threads, and blocked or ignored signals survive exec). Returns the
// errno of a failure.
struct SpawnResult {
  SpawnedChild child;
  int error = 0;
};
SpawnResult spawn_with_pipes(const std::filesystem::path& program);

class HelperChild {
 public:
  // Starts the reader thread for a spawned child (`serial` tags its requests in
  // `pending`). On failure closes both pipes, lets the process end and returns the
  // system's error text in `error`.
  static std::unique_ptr<HelperChild> attach(SpawnedChild child, uint64_t serial,
                                             std::shared_ptr<Pending> pending, std::string& error);
  ~HelperChild();
  HelperChild(const HelperChild&) = delete;
  HelperChild& operator=(const HelperChild&) = delete;

  pid_t pid() const { return pid_; }
  uint64_t serial() const { return serial_; }
  // Writes all of `bytes`, waiting at most `timeout` each time the pipe is full. False
  // when the helper is gone or does not read.
  bool write_all(std::string_view bytes, std::chrono::milliseconds timeout);
  // Closes our end of its standard input; the helper then ends by itself.
  void close_input();
  // The reader has stopped and the process was reaped (or given up on).
  bool finished() const { return finished_.load(); }

 private:
  HelperChild(SpawnedChild child, uint64_t serial, std::shared_ptr<Pending> pending, int stop);
  void read_replies();
  void route(std::string_view line);
  void fail_waiting();
  void reap();

  pid_t pid_;
  int input_;
  int output_;
  int stop_;  // an eventfd that ends the reader's waits
  uint64_t serial_;
  std::shared_ptr<Pending> pending_;
  std::atomic<bool> finished_{false};
  bool reaped_ = false;  // reader thread only, then read after join
  std::thread reader_;
};

}  // namespace tavlin::ai
