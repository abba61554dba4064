// Parses arbitrary bytes as an .ics file and expands it over a week and a
// month: no crash, hang or sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/calendar/ics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavlin_platform::calendar::IcsFile;
  using tavlin_platform::calendar::Occurrence;
  const IcsFile file = IcsFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<Occurrence> out;
  file.occurrences(1773615600, 1774220400, out);  // a week of March 2026
  out.clear();
  file.occurrences(1772319600, 1774994400, out);  // March 2026
  return 0;
}
