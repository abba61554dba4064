// A request line comes from whatever connects to the instance's socket. Any bytes must be
// taken without crashing, and what is accepted must be what a second start sends.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/launch/panel_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = tavlin::parse_panel_request(line);
  if (!request) return 0;
  // Accepted only in the one spelling that sends it.
  if (tavlin::panel_request_line(*request) != std::string(line) + "\n") std::abort();
  if (!request->startup_id.empty() && !tavlin::valid_startup_id(request->startup_id)) std::abort();
  return 0;
}
