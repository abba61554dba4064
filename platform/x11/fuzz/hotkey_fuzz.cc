// Hot-key texts come from the settings database and the recorder; URLs from notes. Both
// parsers must take any bytes without crashing, and what they accept must hold up.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/desktop/open_url.h"
#include "platform/x11/hotkey.h"
#include "platform/x11/key_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tavlin_platform::hotkey::parse_hotkey(text);
  if (const auto* h = parsed ? &*parsed : nullptr) {
    // An accepted key is one the table knows, under its own spelling.
    auto key = tavlin_platform::hotkey::key_by_name(h->key);
    if (!key || key->name != h->key || key->evdev != h->evdev) std::abort();
    if (h->modifiers > 15) std::abort();
  }
  if (tavlin_platform::is_openable_url(text)) {
    // Never something a launcher could read as an option, and never a blank inside.
    if (text.empty() || text[0] == '-') std::abort();
    for (char c : text)
      if (static_cast<unsigned char>(c) <= 0x20) std::abort();
  }
  return 0;
}
