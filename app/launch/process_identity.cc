#include "app/launch/process_identity.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>

#include "base/descriptor.h"
#include "base/files.h"

namespace tavlin {

namespace {

using tavlin_base::Descriptor;

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  // Digits only, and no leading zero: one spelling for each number.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The `index`th of the fields that `text` holds, separated by single spaces.
std::string_view field(std::string_view text, size_t index) {
  for (; index > 0; --index) {
    size_t space = text.find(' ');
    if (space == std::string_view::npos) return {};
    text.remove_prefix(space + 1);
  }
  return text.substr(0, text.find_first_of(" \n"));
}

}  // namespace

// Its folder in /proc, once opened, names that one process whatever is later given its id:
// all that is read through it is of one process.
std::optional<uid_t> running_user(const ProcessId& process) {
  if (process.pid <= 0) return std::nullopt;
  const std::string folder = "/proc/" + std::to_string(process.pid);
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::nullopt;
  auto stat_text = tavlin_base::read_file_at(dir.get(), "stat", 4096);
  if (!stat_text) return std::nullopt;
  auto stat = parse_process_stat(*stat_text);
  // A zombie ('Z') or a dying one ('X') holds nothing any more.
  if (!stat || stat->start != process.start || stat->state == 'Z' || stat->state == 'X')
    return std::nullopt;
  auto status = tavlin_base::read_file_at(dir.get(), "status", 64 * 1024);
  if (!status) return std::nullopt;
  // "Uid:\t{real}\t{effective}\t{saved}\t{file system}"
  const size_t line = status->find("\nUid:\t");
  if (line == std::string::npos) return std::nullopt;
  std::string_view ids = std::string_view(*status).substr(line + 6);
  ids = ids.substr(0, ids.find('\n'));
  const size_t tab = ids.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  ids.remove_prefix(tab + 1);
  return parse_number<uid_t>(ids.substr(0, ids.find('\t')));
}

std::optional<ProcessStat> parse_process_stat(std::string_view text) {
  // "{pid} ({name}) {state} {ppid} … {start} …": the name ends at the last parenthesis.
  const size_t name_end = text.rfind(')');
  if (name_end == std::string_view::npos || text.substr(name_end + 1, 1) != " ")
    return std::nullopt;
  const std::string_view rest = text.substr(name_end + 2);
  const std::string_view state = field(rest, 0);
  // The start time is the 22nd field, the state the 3rd.
  auto start = parse_number<uint64_t>(field(rest, 22 - 3));
  if (state.size() != 1 || !start) return std::nullopt;
  return ProcessStat{state.front(), *start};
}

std::optional<ProcessId> this_process() {
  auto text = tavlin_base::read_file("/proc/self/stat", 4096);
  auto stat = text ? parse_process_stat(*text) : std::nullopt;
  if (!stat) return std::nullopt;
  return ProcessId{::getpid(), stat->start};
}

void wait_until_ended(const ProcessId& process) {
  if (process.pid <= 0) return;
  // Through syscall: glibc 2.36 declares pidfd_open without C linkage for C++.
  Descriptor ended(static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0)));
  if (ended.get() < 0 && errno == ESRCH) return;
  // Opened, the descriptor names one process: the one named here only if it still runs.
  if (!running_user(process)) return;
  if (ended.get() >= 0) {
    pollfd p{ended.get(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  // Without pidfds (an older kernel, a sandbox that refuses them): look again now and then.
  while (running_user(process)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string process_id_text(const ProcessId& process) {
  return std::to_string(process.pid) + " " + std::to_string(process.start);
}

std::optional<ProcessId> parse_process_id(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto pid = parse_number<pid_t>(text.substr(0, space));
  auto start = parse_number<uint64_t>(text.substr(space + 1));
  if (!pid || *pid <= 0 || !start) return std::nullopt;
  return ProcessId{*pid, *start};
}

}  // namespace tavlin
