// Checks that the UTF-8 readers agree on any bytes: decoding step by step,
// validating and replacing give one answer, and replacement is idempotent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavlin_base;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  bool all_well_formed = true;
  for (size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = decode_utf8(bytes, pos);
    check(c.length >= 1 && c.length <= 4 && pos + c.length <= bytes.size());
    check(c.well_formed || c.code_point == kReplacementCharacter);
    if (c.well_formed) {
      // A well-formed character is its own shortest encoding.
      std::string again;
      append_utf8(again, c.code_point);
      check(again == bytes.substr(pos, c.length));
    }
    all_well_formed = all_well_formed && c.well_formed;
    append_utf8(decoded, c.code_point);
    pos += c.length;
  }
  check(is_valid_utf8(bytes) == all_well_formed);
  const std::string replaced = to_valid_utf8(bytes);
  check(replaced == decoded);
  check(is_valid_utf8(replaced));
  check(to_valid_utf8(replaced) == replaced);
  if (all_well_formed) check(replaced == bytes);
  for (size_t max : {size_t{0}, size / 2, size > 0 ? size - 1 : 0}) {
    const size_t cut = utf8_cut(replaced, max);
    check(cut <= max && (cut == replaced.size() || cut + 3 >= max));
    check(is_valid_utf8(std::string_view(replaced).substr(0, cut)));
  }
  return 0;
}
