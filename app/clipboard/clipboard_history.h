// The clip history as launch installs it: the newest clips and the clipboard's change
// counts. Recording copies, and the clipboard accessory, build on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/connection.h"
#include "ui/app.h"

namespace tavlin::clipboard {

struct Clip {
  int64_t id = 0;
  std::string text;
  std::optional<std::string> bundle;  // the program the text was copied in
  std::optional<std::string> app;     // that program's name
  std::chrono::system_clock::time_point copied;
  bool operator==(const Clip&) const = default;
};

struct ClipboardHistory {
  std::vector<Clip> clips;                   // newest first, at most clipboard_limit
  uint64_t last_change_count = 0;            // the clipboard's change count last seen
  std::optional<uint64_t> own_change_count;  // our own last copy

  // The history at launch: at most `limit` clips, newest first. `change_count` is the
  // clipboard's count now, so that what it held before launch is never recorded.
  static ClipboardHistory load(const tavlin_store::Connection& db, uint64_t limit,
                               uint64_t change_count);
};

// Milliseconds since the Unix epoch as a wall-clock time; a negative value is the epoch.
std::chrono::system_clock::time_point clip_time(int64_t copied_ms);

}  // namespace tavlin::clipboard
