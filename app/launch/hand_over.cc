#include "app/launch/hand_over.h"

#include <unistd.h>

#include <thread>

#include "app/launch/instance_lock.h"
#include "base/diagnostic.h"

namespace tavlin {

HandOver hand_over(const std::filesystem::path& data_folder, const std::filesystem::path& socket,
                   const PanelRequest& request, const std::function<bool()>& lock_is_free) {
  using Clock = std::chrono::steady_clock;
  auto give_up = Clock::now() + kHandOverPatience;
  std::optional<ProcessId> waited_on;  // the holder the patience is counted for
  for (;;) {
    pid_t listener = 0;
    std::optional<LockHolder> asked;  // the holder, when it was the listener asked
    const SendResult sent = send_panel_request(socket, request, [&](pid_t listening) {
      listener = listening;
      const auto holder = lock_holder(data_folder);
      // Where the lock names no running holder (it is free, or its holder has not named
      // itself yet) the listener may still be the instance.
      if (!holder) return true;
      // Only the instance is asked. Any other listener (one left behind, a stranger's
      // stand-in) would take the request and never carry it out; the holder of the lock
      // takes the socket's place once it has started.
      if (holder->user != ::geteuid() || holder->process.pid != listening) return false;
      asked = holder;
      return true;
    });
    if (sent == SendResult::Answered) return {HandOver::Outcome::Answered, {}};
    if (lock_is_free()) return {HandOver::Outcome::NoInstance, {}};
    // Held: by an instance that is starting, quitting, ending or stuck, or by another user.
    const auto holder = lock_holder(data_folder);
    if (holder && holder->user != ::geteuid())
      return {HandOver::Outcome::Refused, holder_refusal(holder, data_folder)};
    // An instance that took the request without answering in time may still be carrying it
    // out: asked again, it would carry it out twice. A listener that is not the holder is no
    // instance, and is not blamed.
    if (sent == SendResult::NoAnswer &&
        (asked || !holder || holder->process.pid == listener))
      return {HandOver::Outcome::Refused, holder_refusal(asked ? asked : holder, data_folder)};
    // A holder that took the place of the one waited on (a new instance, still starting)
    // gets the whole patience.
    const auto now = Clock::now();
    if (const auto holding = holder ? std::optional(holder->process) : std::nullopt;
        holding != waited_on) {
      waited_on = holding;
      give_up = now + kHandOverPatience;
    }
    if (now >= give_up) return {HandOver::Outcome::Refused, holder_refusal(holder, data_folder)};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<int> exit_status(const HandOver& handed) {
  switch (handed.outcome) {
    case HandOver::Outcome::Answered:
      return 0;
    case HandOver::Outcome::Refused:
      tavlin_base::print_diagnostic(handed.refusal);
      return 1;
    case HandOver::Outcome::NoInstance:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tavlin
