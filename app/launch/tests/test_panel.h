// A stand-in for the instance's panel behind a request listener.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "app/launch/panel_requests.h"

namespace tavlin::testing {

// Takes what the listener hands over on its thread, and says when each change has been
// carried out: at once, or once the test lets it.
struct Panel {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<PanelChange> changes;
  std::vector<std::function<void()>> held;  // the `done` of changes not yet let go
  bool hold = false;
  bool overlapped = false;  // a change came while another was still being carried out

  PanelRequestListener::Handler handler() {
    return [this](const PanelChange& change, std::function<void()> done) {
      std::lock_guard lock(mutex);
      overlapped |= !held.empty();
      changes.push_back(change);
      if (hold)
        held.push_back(std::move(done));
      else
        done();
      changed.notify_all();
    };
  }
  // Waits until `count` changes have come (at most 20 s, so that a fault fails rather than
  // hangs).
  bool wait_for(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20),
                            [&] { return changes.size() >= count; });
  }
  void let_go() {
    std::vector<std::function<void()>> done;
    {
      std::lock_guard lock(mutex);
      done.swap(held);
    }
    for (auto& d : done) d();
  }
  // Lets the held changes go, and carries out every later one at once.
  void stop_holding() {
    {
      std::lock_guard lock(mutex);
      hold = false;
    }
    let_go();
  }
  std::vector<PanelChange> all() {
    std::lock_guard lock(mutex);
    return changes;
  }
};

inline std::vector<PanelChange::Kind> kinds(const std::vector<PanelChange>& changes) {
  std::vector<PanelChange::Kind> out;
  for (const auto& c : changes) out.push_back(c.kind);
  return out;
}

}  // namespace tavlin::testing
