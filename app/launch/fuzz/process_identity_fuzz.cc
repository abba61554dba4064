// A process's name comes from the lock file and the relaunch's environment; its start time
// from /proc/PID/stat, whose program name may hold any bytes. Any bytes must be taken
// without crashing, and a name is accepted only in the one spelling that writes it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/launch/process_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tavlin::parse_process_stat(text);
  auto process = tavlin::parse_process_id(text);
  if (process && tavlin::process_id_text(*process) != text) std::abort();
  return 0;
}
