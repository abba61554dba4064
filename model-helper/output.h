// Standard output of tavlin-ai: every reply line goes out whole, in one locked write,
// never through a stdio buffer.
#pragma once

#include <atomic>
#include <mutex>

#include "model-helper/cancel.h"
#include "model-helper/protocol.h"

namespace tavlin_ai {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}

  // Writes one reply line. A "text" reply of a cancelled request is dropped, as is a
  // reply that cannot be encoded and everything after close().
  void send(const Reply& reply, const CancelToken& request);

  // Input ended: nothing more is written.
  void close() { closed_.store(true); }

 private:
  int fd_;
  std::mutex mutex_;
  std::atomic<bool> closed_{false};
};

}  // namespace tavlin_ai
