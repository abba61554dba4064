// Processes known by their id across programs: the instance that holds the lock (named in
// its lock file) and the instance an update's relaunch replaces (named to the new program).
//
// An id alone is not enough: once its process has ended, the system may give the same id to
// any later process. So a process is named by its id and the time it started, and a name
// counts only while a process with that id and that start time runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

struct ProcessId {
  pid_t pid = 0;
  // When it started, in clock ticks since the boot (the 22nd field of /proc/PID/stat).
  uint64_t start = 0;
  friend bool operator==(const ProcessId&, const ProcessId&) = default;
};

// This process; nothing without /proc.
std::optional<ProcessId> this_process();

// The effective user id of `process` while it runs; nothing once it has ended (also when it
// waits to be reaped), when its id names a later process, or when /proc does not show it.
std::optional<uid_t> running_user(const ProcessId& process);

// Returns once `process` has ended: at once when it does not run now.
void wait_until_ended(const ProcessId& process);

// "{pid} {start}", and back: nothing unless `text` is exactly that, with a positive id.
std::string process_id_text(const ProcessId& process);
std::optional<ProcessId> parse_process_id(std::string_view text);

// The state letter and the start time in the text of /proc/PID/stat, whose second field
// (the program's name, in parentheses) may hold any character.
struct ProcessStat {
  char state = 0;
  uint64_t start = 0;
};
std::optional<ProcessStat> parse_process_stat(std::string_view text);

}  // namespace tavlin
