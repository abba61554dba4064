// One running Tavlin per data folder: two instances on one database would each believe
// they own the settings and the clip history.
//
// The holder names itself in the lock file, "{pid} {start}" (process_identity.h), so that a
// second start that gets no answer can say which process holds it: a lock says nothing of
// its holder, and /proc/locks names files by device numbers that stat does not give on every
// file system (btrfs subvolumes, for one). The name counts only while that process runs.
//
// Either the lock is held, or nothing of the data folder is used: a folder that cannot be
// made or is no folder cannot hold the database either (it then lives in memory, and an
// instance without a shared database needs no lock); on a folder that is there, failing
// to lock stops the program with the reason.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/launch/process_identity.h"

namespace tavlin {

// The lock is held while this descriptor stays open, i.e. for the life of the process.
struct InstanceLock {
  int fd = -1;
};
// Another process holds the lock.
struct AlreadyRunning {};
// The folder cannot be made, or the path names something else; the caller goes on.
struct UnusableFolder {
  std::string error;
};
// The folder is there but "tavlin.lock" in it cannot be opened or locked (it is a
// folder or a link, the folder is read-only, the file system has no locks).
struct LockFailed {
  std::string error;
};

using LockResult = std::variant<InstanceLock, AlreadyRunning, UnusableFolder, LockFailed>;

// The lock file's name in the data folder.
inline constexpr const char* kInstanceLockFile = "tavlin.lock";

// Creates the data folder (private), takes an exclusive lock on "tavlin.lock" in it and names
// this process there.
LockResult lock_instance(const std::filesystem::path& data_folder);

// Whether no process holds the lock of `data_folder` now. Looks with a shared lock let go at
// once, so that a start racing for it may find it taken and must look again. Also true
// where there is no lock file, or it cannot be opened: a start then says why itself.
bool lock_is_free(const std::filesystem::path& data_folder);

struct LockHolder {
  ProcessId process;
  uid_t user = 0;
};
// The holder the lock file names, when that process runs.
std::optional<LockHolder> lock_holder(const std::filesystem::path& data_folder);

// Set by an update's relaunch for the program it starts: the quitting instance, as "{pid}
// {start}". "1" (from releases that named none) asks for a wait of a few seconds instead.
inline constexpr const char* kRelaunchVariable = "TAVLIN_RELAUNCHED";
// "TAVLIN_RELAUNCHED=…" naming this process, for the program an update's relaunch starts.
std::string relaunch_assignment();

// lock_instance for a program started by an update's relaunch, with the variable's value:
// the instance it replaces may still be quitting, so this waits until that process has
// ended, however long it takes.
LockResult lock_instance_after(const std::filesystem::path& data_folder,
                               std::string_view relaunched);

// lock_instance that waits up to `patience` while another process holds the lock.
LockResult lock_instance_waiting(const std::filesystem::path& data_folder,
                                 std::chrono::milliseconds patience);

// Why this instance stops, for print_diagnostic (which escapes control characters in the
// folder's name); nothing when it goes on.
std::optional<std::string> lock_refusal(const LockResult& result,
                                        const std::filesystem::path& data_folder);

// Why a second start gives up on the lock's holder: it runs as another user, or it has not
// answered. For print_diagnostic.
std::string holder_refusal(const std::optional<LockHolder>& holder,
                           const std::filesystem::path& data_folder);

}  // namespace tavlin
