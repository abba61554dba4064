// One running Tavlin per data folder: two instances on one database would each believe
// they own the settings and the clip history.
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
#include <variant>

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

// Creates the data folder (private) and takes an exclusive lock on "tavlin.lock" in it.
LockResult lock_instance(const std::filesystem::path& data_folder);

// lock_instance for a program started by an update's relaunch: the instance it replaces
// may still be quitting, so another holder is waited for, up to `patience`.
LockResult lock_instance_waiting(const std::filesystem::path& data_folder,
                                 std::chrono::milliseconds patience);

// Why this instance stops, for print_diagnostic (which escapes control characters in the
// folder's name); nothing when it goes on.
std::optional<std::string> lock_refusal(const LockResult& result,
                                        const std::filesystem::path& data_folder);

}  // namespace tavlin
