#include "model-helper/output.h"

#include "base/files.h"

namespace tavlin_ai {

void Output::send(const Reply& reply, const CancelToken& request) {
  auto line = encode_reply(reply);
  if (!line) return;
  std::lock_guard lock(mutex_);
  // Checked under the lock: once a newer request cancelled this one, no "text" reply of
  // it can start, and one already being written finishes before any reply of the next.
  if (closed_.load()) return;
  if (reply.kind == ReplyKind::Text && request.cancelled()) return;
  // A failure means the reader is gone; nobody is left to tell.
  (void)tavlin_base::write_all(fd_, *line);
}

}  // namespace tavlin_ai
