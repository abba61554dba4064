// Titles and file stems of arbitrary note texts keep their promises: valid
// text, bounded length, no surrounding white space, and a stem that is a
// usable, visible file name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/notepad/note_files.h"
#include "app/notepad/note_text.h"
#include "store/connection.h"

namespace {

namespace notepad = tavlin::accessories::notepad;

size_t scalar_count(std::string_view text) {
  size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = notepad::lossy_text(bytes);
  check(tavlin_store::is_valid_utf8(text));
  if (tavlin_store::is_valid_utf8(bytes)) check(text == bytes);

  if (const auto title = notepad::note_title(text)) {
    check(!title->empty() && scalar_count(*title) <= 80);
    check(tavlin_store::is_valid_utf8(*title));
    // The cut at 80 characters may leave white space at the end, never at the start.
    const std::string_view trimmed = notepad::trim_white_space(*title);
    check(trimmed.data() == title->data());
    if (scalar_count(*title) < 80) check(trimmed.size() == title->size());
    check(title->find('\n') == std::string::npos);
  }

  const std::string stem = notepad::note_file_stem(text);
  check(!stem.empty() && scalar_count(stem) <= 60);
  check(tavlin_store::is_valid_utf8(stem));
  check(stem.front() != '.');
  check(notepad::trim_white_space(stem) == stem);
  check(stem.find_first_of(std::string_view("/\\:*?\"<>|\0\n\r\t", 13)) == std::string::npos);
  check(notepad::note_file_stem(stem) == stem);  // cleaning is idempotent
  return 0;
}
