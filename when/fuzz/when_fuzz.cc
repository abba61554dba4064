// Feeds arbitrary bytes to parse_when against a fixed `now` and checks what
// every result promises: a title that is not empty, and an end that is not
// before the start.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "when/when.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavlin_when;
  // Wednesday 13 May 2026, 11:00.
  static const DateTime now{*Date::from_ymd(2026, 5, 13), *Time::from_hms(11, 0)};
  const auto when = parse_when(std::string_view(reinterpret_cast<const char*>(data), size), now);
  if (!when) return 0;
  if (const auto* event = std::get_if<Event>(&*when)) {
    if (event->title.empty() || event->end < event->start) std::abort();
  } else if (const auto* question = std::get_if<Question>(&*when)) {
    if (question->end < question->start) std::abort();
  }
  return 0;
}
