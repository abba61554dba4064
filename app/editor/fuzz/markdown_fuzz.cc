// Any bytes as a note: spans must stay in order, inside the text and apart.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/editor/markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tavlin::editor::Theme theme;
  size_t last_end = 0;
  for (const auto& span : tavlin::markdown::markdown_spans(text, theme)) {
    if (span.start < last_end || span.end <= span.start || span.end > size) std::abort();
    last_end = span.end;
  }
  tavlin::markdown::url_len(text);
  tavlin::markdown::link_len(text);
  return 0;
}
