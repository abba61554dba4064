/*
 * Joins lines into text that ends each of them, the last one too, with CRLF.
 */
#include "platform/calendar/tests/fixture.h"

namespace tavlin_platform::testing {

std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace tavlin_platform::testing
