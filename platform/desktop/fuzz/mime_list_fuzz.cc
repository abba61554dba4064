// Reads arbitrary bytes as a mimeapps.list, a mimeinfo.cache and a desktop entry: no crash,
// hang or sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/desktop/scheme_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view mime : {"x-scheme-handler/facetime", ""}) {
    tavlin_platform::parse_mime_list(text, mime);
    tavlin_platform::desktop_entry_opens(text, mime);
  }
  return 0;
}
