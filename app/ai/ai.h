// The application's connection to the model helper `tavlin-ai`. Launch installs it empty:
// the helper starts with the first model request.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model-helper/protocol.h"
#include "ui/channel.h"

namespace tavlin::ai {

struct Ai {
  // The running helper: its process and the write end of its standard input.
  struct Child {
    pid_t pid = -1;
    int stdin_fd = -1;
  };
  // Shared with the reader thread, under the one lock.
  struct Pending {
    std::mutex lock;
    std::map<uint64_t, ui::Sender<tavlin_ai::ReceivedReply>> replies;
  };

  std::optional<Child> child;
  std::shared_ptr<Pending> pending = std::make_shared<Pending>();
  uint64_t last_request_id = 0;
  std::optional<std::string> problem;  // why the model is unavailable, once known
};

}  // namespace tavlin::ai
