// The layout of an editor's last drawn frame and the position queries that motion, the
// mouse and the input method ask of it between frames.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/geometry.h"
#include "ui/text.h"

namespace tavlin::editor {

// A half-open byte range.
struct ByteRange {
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// font_size × 1.5, rounded to whole pixels with halves away from zero.
float line_height_for(float font_size);

struct EditorLayout {
  // One shaped line per logical line (the text split at "\n"; an empty text, and a text
  // ending in "\n", still give a last empty line). Shared so that the next frame can reuse
  // the lines that did not change.
  std::vector<std::shared_ptr<const ui::WrappedLine>> lines;
  std::vector<size_t> line_starts;  // byte offset of each line's first byte
  std::vector<float> line_tops;     // y of each line's first row, relative to origin
  float line_height = 0;
  ui::Point origin;   // window position of the text's top left (scroll included)
  ui::Bounds bounds;  // the element's bounds in that frame

  // What the lines were shaped from; the next frame compares against it to shape only the
  // lines that changed.
  float font_size = 0;
  std::optional<float> wrap_width;
  std::string text;
  std::vector<ui::TextRun> runs;

  // Rows of logical line `index` as byte ranges relative to its start.
  std::vector<ByteRange> wrap_boundaries(size_t index) const;

  struct Position {
    float x = 0;
    float y = 0;         // top of the offset's row
    float line_top = 0;  // top of the offset's logical line
  };
  // Where `offset` is drawn, relative to origin. An offset on a wrap boundary belongs to
  // the end of the upper row.
  Position position_for_offset(size_t offset) const;
  // The offset nearest to the point (relative to origin); points outside the text clamp to
  // the nearest line, row and row end.
  size_t offset_for_position(float x, float y) const;

  // Sum of all rows' heights.
  float content_height() const;
  // The logical line that holds `offset` (the last whose start is at or before it).
  size_t line_for_offset(size_t offset) const;
  size_t line_len(size_t index) const { return lines[index]->line.len(); }
  size_t row_count(size_t index) const { return lines[index]->rows(); }
};

}  // namespace tavlin::editor
