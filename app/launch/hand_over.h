// A second start: its request goes to the instance that holds the data folder's lock, or,
// when no process holds it, the second start becomes the instance as a first start does.
//
// Starts that race (a shortcut pressed many times, launchers waiting on an instance that was
// just killed) race for the lock: one takes it, and the others hand their requests to it once
// it listens. A holder that does not listen yet, or lets the request go unanswered, is asked
// again until kHandOverPatience has passed, long enough for an instance to start on a busy
// machine; the patience starts again whenever another process holds the lock. A holder that
// took the request and has not answered it within kAnswerPatience is given up on at once, as
// it may still be carrying it out; so is a holder of another user, without asking.
//
// The request goes only to the holder: the process listening at the socket is checked
// against the lock's holder (by its process id, while the holder named in the lock file runs
// with its start time) before anything is sent. A listener that is not the holder, such as
// one an ended instance left behind, is neither asked nor blamed: the holder takes the
// socket's place once it has started, and is asked then. Where the lock names no running
// holder, the listener is asked as the instance.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/launch/panel_requests.h"

namespace tavlin {

inline constexpr std::chrono::milliseconds kHandOverPatience{10000};

struct HandOver {
  enum class Outcome : uint8_t {
    Answered,    // the instance carried the request out
    NoInstance,  // no process holds the lock: start as a first start does
    Refused,     // the holder is not answering, or is another user's: `refusal` says so
  };
  Outcome outcome = Outcome::Answered;
  std::string refusal;  // for print_diagnostic
};

// Sends `request` to the instance of `data_folder` listening at `socket` until it answers
// (see above). Between tries `lock_is_free` looks at the lock (and may take it, for the caller to
// become the instance): true ends the hand-over with NoInstance.
HandOver hand_over(const std::filesystem::path& data_folder, const std::filesystem::path& socket,
                   const PanelRequest& request, const std::function<bool()>& lock_is_free);

// The second start's exit status after `handed`: 0 once answered, 1 once the refusal has been
// said (print_diagnostic); nothing for NoInstance, when the caller starts the instance.
std::optional<int> exit_status(const HandOver& handed);

}  // namespace tavlin
