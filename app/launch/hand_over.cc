#include "app/launch/hand_over.h"

#include <unistd.h>

#include <thread>

#include "app/launch/instance_lock.h"

namespace tavlin {

HandOver hand_over(const std::filesystem::path& data_folder, const std::filesystem::path& socket,
                   const PanelRequest& request, const std::function<bool()>& lock_is_free) {
  using Clock = std::chrono::steady_clock;
  const auto give_up = Clock::now() + kHandOverPatience;
  for (;;) {
    const SendResult sent = send_panel_request(socket, request);
    if (sent == SendResult::Answered) return {HandOver::Outcome::Answered, {}};
    if (lock_is_free()) return {HandOver::Outcome::NoInstance, {}};
    // Held: by an instance that is starting, quitting, ending or stuck, or by another user.
    const auto holder = lock_holder(data_folder);
    // One that took the request without answering in time may still be carrying it out:
    // asked again, it would carry it out twice.
    if ((holder && holder->user != ::geteuid()) || sent == SendResult::NoAnswer ||
        Clock::now() >= give_up)
      return {HandOver::Outcome::Refused, holder_refusal(holder, data_folder)};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tavlin
