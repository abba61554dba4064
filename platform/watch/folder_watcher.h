#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ui/channel.h"

namespace tavlin_platform {

// One notification about a watched folder.
struct FolderEvent {
  enum class Kind {
    Created,     // an entry appeared
    Modified,    // an entry's content or status changed (writes in place included)
    Removed,     // an entry was deleted
    MovedFrom,   // an entry was renamed away; `cookie` pairs it with its MovedTo
    MovedTo,     // an entry was renamed into the folder
    FolderGone,  // the folder itself was deleted, moved or unmounted
    FolderBack,  // a folder exists at the path again and is watched
    Overflow,    // notifications were lost; everything may have changed
    Error,       // the watcher failed; `error` says why
  };
  Kind kind = Kind::Modified;
  std::filesystem::path path;  // the entry, or the folder for folder events
  uint32_t cookie = 0;
  std::string error;
  bool operator==(const FolderEvent&) const = default;
};

// Watches the direct entries of one folder (not its subfolders) with inotify on
// a thread of its own and sends every notification on a channel (which any
// thread may send on and the main thread's tasks await). When the
// folder disappears it says so and watches for a folder at the same path to
// come back. Destroying the watcher stops the thread and drops its sender.
class FolderWatcher {
 public:
  // Watching starts before this returns. Fails with a reason when the folder
  // cannot be watched (missing, not a folder, out of inotify watches...).
  static std::unique_ptr<FolderWatcher> start(const std::filesystem::path& folder,
                                              ui::Sender<FolderEvent> events,
                                              std::string* error);

  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  const std::filesystem::path& folder() const;

 private:
  struct State;
  explicit FolderWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tavlin_platform
