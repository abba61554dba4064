// Waiting on a toolkit channel from a test's own thread, where no task can await it.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include "ui/channel.h"

namespace tavlin_testing {

// The next value, waiting at most `limit`; none when the limit passed or the channel is
// closed and empty.
template <class T>
std::optional<T> receive_for(ui::Receiver<T>& rx, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto value = rx.try_recv()) return value;
    if (rx.closed() || std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace tavlin_testing
