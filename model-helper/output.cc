#include "model-helper/output.h"

#include <unistd.h>

#include <cerrno>

namespace tavlin_ai {

void Output::send(const Reply& reply, const CancelToken& request) {
  auto line = encode_reply(reply);
  if (!line) return;
  std::lock_guard lock(mutex_);
  // Checked under the lock: once a newer request cancelled this one, no "text" reply of
  // it can start, and one already being written finishes before any reply of the next.
  if (closed_.load()) return;
  if (reply.kind == ReplyKind::Text && request.cancelled()) return;
  const char* data = line->data();
  std::size_t left = line->size();
  while (left > 0) {
    ssize_t written = ::write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the reader is gone; nobody is left to tell
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace tavlin_ai
