/*
 * Watches one folder with a single inotify watch on a thread of its own and turns raw inotify
 * records into FolderEvents on a channel. start opens a non-blocking inotify descriptor, an
 * eventfd used only for stopping, and the folder's watch, then launches State::run. Any failure
 * returns null with the errno text, and the State is destroyed together with its sender. run polls
 * both descriptors: the eventfd ends the loop, inotify input goes through read_events to handle,
 * and while the folder is gone poll wakes every kRetryMilliseconds so that look_for_folder can try
 * again. The owner and the thread share the State, and its destructor wakes and joins the thread
 * before it closes the descriptors.
 */
#include "platform/watch/folder_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace tavlin_platform {

namespace {

// IN_ONLYDIR makes inotify_add_watch fail when the path is not a folder, so a regular file is
// refused both at start and when the watcher looks for the folder again.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                           IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// How often a vanished folder is looked for again.
constexpr int kRetryMilliseconds = 100;

std::string error_text(int error) { return std::generic_category().message(error); }

}  // namespace

struct FolderWatcher::State {
  std::filesystem::path folder;
  ui::Sender<FolderEvent> events;
  // The inotify descriptor and the eventfd stay -1 until start opens them; the destructor closes
  // only those that were opened.
  int inotify = -1;
  int stop = -1;
  int watch = -1;  // the folder's watch, -1 while the folder is gone
  std::thread thread;

  State(std::filesystem::path folder, ui::Sender<FolderEvent> events)
      : folder(std::move(folder)), events(std::move(events)) {}

  // Writing 1 to the eventfd makes poll in run return with fds[1] set, and the thread ends. The
  // thread is joined before either descriptor is closed, so it never polls a closed descriptor.
  // The write is retried only on EINTR.
  ~State() {
    if (thread.joinable()) {
      const uint64_t one = 1;
      while (write(stop, &one, sizeof one) < 0 && errno == EINTR) {
      }
      thread.join();
    }
    if (inotify >= 0) close(inotify);
    if (stop >= 0) close(stop);
  }

  void send(FolderEvent::Kind kind, std::filesystem::path path, uint32_t cookie = 0,
            std::string error = {}) {
    events.send(FolderEvent{kind, std::move(path), cookie, std::move(error)});
  }

  void folder_gone() {
    // Several self-events can arrive for one loss, and only the first one reports it: after that,
    // watch is -1.
    if (watch < 0) return;
    // A moved folder keeps its watch; only the path counts here.
    inotify_rm_watch(inotify, watch);
    // A watch of -1 also switches run to a timed poll, so the path is looked for again.
    watch = -1;
    send(FolderEvent::Kind::FolderGone, folder);
  }

  void look_for_folder() {
    // This fails quietly while nothing, or a non-folder, is at the path; run calls it again after
    // the next timeout.
    const int added = inotify_add_watch(inotify, folder.c_str(), kMask);
    if (added < 0) return;
    watch = added;
    send(FolderEvent::Kind::FolderBack, folder);
  }

  // Reads what is queued; false when reading failed for good.
  bool read_events() {
    alignas(inotify_event) char buffer[16 * 1024];
    while (true) {
      const ssize_t length = read(inotify, buffer, sizeof buffer);
      if (length < 0) {
        if (errno == EINTR) continue;
        // The descriptor is non-blocking, so EAGAIN means the queue is drained and run should poll
        // again.
        if (errno == EAGAIN) return true;
        send(FolderEvent::Kind::Error, folder, 0, error_text(errno));
        return false;
      }
      for (ssize_t offset = 0; offset < length;) {
        inotify_event event;
        // Each record is an inotify_event header followed by len bytes of name padded with NULs.
        // The header is copied out of the byte buffer, and strnlen finds the real end of the name
        // inside that padding.
        std::memcpy(&event, buffer + offset, sizeof event);
        const char* name = buffer + offset + sizeof(inotify_event);
        // A 16-byte header with a name "a.md" padded to len 16 puts the next record 32 bytes
        // further on.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        handle(event, event.len > 0 ? std::string_view(name, strnlen(name, event.len))
                                    : std::string_view());
      }
    }
  }

  void handle(const inotify_event& event, std::string_view name) {
    // An overflow record carries wd -1 and belongs to no watch, so it is checked before the watch
    // test below.
    if (event.mask & IN_Q_OVERFLOW) {
      send(FolderEvent::Kind::Overflow, folder);
      return;
    }
    // Late events of a watch already given up.
    if (event.wd != watch || watch < 0) return;
    // IN_IGNORED and IN_UNMOUNT are delivered even though kMask does not ask for them. After
    // folder_gone removes the watch, its IN_IGNORED arrives with the old wd and is dropped by the
    // test above.
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
      folder_gone();
      return;
    }
    const std::filesystem::path path = folder / name;
    // One record can carry several bits, and each set bit sends its own event in this order.
    if (event.mask & IN_CREATE) send(FolderEvent::Kind::Created, path);
    if (event.mask & IN_DELETE) send(FolderEvent::Kind::Removed, path);
    if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB))
      send(FolderEvent::Kind::Modified, path);
    if (event.mask & IN_MOVED_FROM) send(FolderEvent::Kind::MovedFrom, path, event.cookie);
    if (event.mask & IN_MOVED_TO) send(FolderEvent::Kind::MovedTo, path, event.cookie);
  }

  void run() {
    while (true) {
      pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
      // While the folder is watched, poll waits with no limit; while it is gone, poll wakes every
      // 100 ms to retry.
      const int ready = poll(fds, 2, watch < 0 ? kRetryMilliseconds : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        send(FolderEvent::Kind::Error, folder, 0, error_text(errno));
        return;
      }
      // Stopping is checked first, so inotify input still pending when the watcher stops is never
      // read.
      if (fds[1].revents != 0) return;
      // read_events has already sent an Error. The thread ends, but the sender stays alive inside
      // State until the watcher is destroyed.
      if (fds[0].revents != 0 && !read_events()) return;
      // This runs after every wake-up, so a folder lost in this pass is looked for at once, not
      // only after the timeout.
      if (watch < 0) look_for_folder();
    }
  }
};

// On each early return the unique_ptr destroys the State. No thread was started, so its destructor
// only closes whatever descriptors were opened.
std::unique_ptr<FolderWatcher> FolderWatcher::start(const std::filesystem::path& folder,
                                                    ui::Sender<FolderEvent> events,
                                                    std::string* error) {
  auto state = std::make_unique<State>(folder, std::move(events));
  state->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify < 0) {
    if (error) *error = error_text(errno);
    return nullptr;
  }
  state->stop = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state->stop < 0) {
    if (error) *error = error_text(errno);
    return nullptr;
  }
  state->watch = inotify_add_watch(state->inotify, folder.c_str(), kMask);
  if (state->watch < 0) {
    if (error) *error = error_text(errno);
    return nullptr;
  }
  // The thread holds a raw pointer. The State outlives the thread because its destructor joins the
  // thread before its members are freed.
  State* running = state.get();
  state->thread = std::thread([running] { running->run(); });
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(state)));
}

FolderWatcher::FolderWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

FolderWatcher::~FolderWatcher() = default;

// This is the path as given to start, not resolved or canonical.
const std::filesystem::path& FolderWatcher::folder() const { return state_->folder; }

}  // namespace tavlin_platform
