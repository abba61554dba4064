// Any bytes as a field's text: every helper must answer with character boundaries inside
// the text, and UTF-16 positions must map back to the bytes they came from.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/editor/editor.h"
#include "app/editor/element.h"
#include "ui/testing/test_platform.h"

using namespace tavlin::editor;

namespace {
// Every check goes through here, and a failed one aborts the process, which is how the fuzzer
// records a failing input.
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Inputs over 4096 bytes try only about 512 evenly spaced offsets to keep each run short. For
  // example, 10000 bytes gives a step of 19, so b visits 0, 19, 38 and so on.
  const size_t step = size > 4096 ? size / 512 : 1;
  for (size_t b = 0; b <= size; b += step) {
    const size_t at = floor_char_boundary(text, b);
    check(is_char_boundary(text, at) && at <= b);
    const size_t prev = Editor::previous_word_start(text, at);
    const size_t next = Editor::next_word_end(text, at);
    check(prev <= at && is_char_boundary(text, prev));
    check(next >= at && next <= size && is_char_boundary(text, next));
    const ui::Utf16Range u = utf16_range_from_bytes(text, 0, at);
    // Since at is a character boundary, converting the prefix [0, at) to UTF-16 and back has to
    // land on the same byte.
    check(byte_range_from_utf16(text, u).end == at);
    const NewlineEdit edit = newline_edit(text, at, next);
    check(edit.range.start <= edit.range.end && edit.range.end <= size);
    check(is_char_boundary(text, edit.range.start) && is_char_boundary(text, edit.range.end));
  }
  // With its second argument true, the normalised paste must contain no line feed, whatever bytes
  // came in.
  const std::string pasted = normalize_paste(text, true);
  check(pasted.find('\n') == std::string::npos);

  ui::testing::TestTextSystem ts;
  ui::TextRun base;
  EditorLayout layout =
      build_layout(ts, text, text_runs(text, base, nullptr, std::nullopt), 14, 50.f, nullptr);
  // y starts above the text and x = 3y - 100 runs from negative to positive, so points left of,
  // above, inside and below the laid-out text are all tried.
  for (float y = -10; y < 200; y += 7) {
    const size_t o = layout.offset_for_position(y * 3 - 100, y);
    check(o <= size);
  }
  return 0;
}
