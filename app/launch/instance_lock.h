// One running Tavlin per data folder: two instances on one database would each believe
// they own the settings and the clip history.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace tavlin {

// The lock is held while this descriptor stays open, i.e. for the life of the process.
struct InstanceLock {
  int fd = -1;
};
// Another process holds the lock.
struct AlreadyRunning {};
// The lock file cannot be made (for instance the folder is read-only); the caller goes on.
struct LockUnavailable {
  std::string error;
};

using LockResult = std::variant<InstanceLock, AlreadyRunning, LockUnavailable>;

// Creates the data folder (private) and takes an exclusive lock on "tavlin.lock" in it.
LockResult lock_instance(const std::filesystem::path& data_folder);

}  // namespace tavlin
