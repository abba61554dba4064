/*
 * Answers position queries against one laid-out frame: byte offsets to drawn positions and back,
 * one logical line split into its wrapped rows, and the total height. line_starts and line_tops
 * ascend, so both are searched by binary search. Each query first checks that these vectors have
 * one entry per line, and gives 0 or an empty position when they do not. All positions are
 * relative to the layout's origin.
 */
#include "app/editor/layout.h"

#include <algorithm>
#include <cmath>

namespace tavlin::editor {

// For example, 14 gives 21, and 15 gives 22.5, which rounds to 23.
float line_height_for(float font_size) { return std::round(font_size * 1.5f); }

std::vector<ByteRange> EditorLayout::wrap_boundaries(size_t index) const {
  const ui::WrappedLine& line = *lines.at(index);
  std::vector<ByteRange> rows;
  rows.reserve(line.wrap_boundaries.size() + 1);
  size_t start = 0;
  // Each boundary is the byte where the next row starts. Boundaries {10, 25} on a 30-byte line
  // give the rows [0, 10), [10, 25) and [25, 30).
  for (size_t b : line.wrap_boundaries) {
    rows.push_back({start, b});
    start = b;
  }
  rows.push_back({start, line.line.len()});
  return rows;
}

size_t EditorLayout::line_for_offset(size_t offset) const {
  auto it = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  return it == line_starts.begin() ? 0 : static_cast<size_t>(it - line_starts.begin()) - 1;
}

EditorLayout::Position EditorLayout::position_for_offset(size_t offset) const {
  // A failed shaping leaves no lines: nothing to index.
  if (lines.empty() || line_starts.size() != lines.size()) return {};
  const size_t li = line_for_offset(offset);
  const ui::WrappedLine& line = *lines[li];
  const size_t local = offset - line_starts[li];
  // An offset past the last line's end gives x 0 at the top of the last line.
  if (local > line.line.len()) return {0, line_tops.back(), line_tops.back()};
  const auto& wb = line.wrap_boundaries;
  size_t row = 0;
  while (row < wb.size() && wb[row] < local) ++row;
  const size_t row_first = row == 0 ? 0 : wb[row - 1];
  const auto x = static_cast<float>(ui::RowPositions(line.line, row_first).x(local));
  const float top = line_tops[li];
  return {x, top + static_cast<float>(row) * line_height, top};
}

size_t EditorLayout::offset_for_position(float x, float y) const {
  if (lines.empty() || line_starts.size() != lines.size() || line_tops.size() != lines.size())
    return 0;
  auto it = std::upper_bound(line_tops.begin(), line_tops.end(), y);
  size_t li = it == line_tops.begin() ? 0 : static_cast<size_t>(it - line_tops.begin()) - 1;
  // A y below the last line's top still picks the last line.
  li = std::min(li, lines.size() - 1);
  const ui::WrappedLine& line = *lines[li];
  const auto& wb = line.wrap_boundaries;
  const float rows_height = static_cast<float>(line.rows()) * line_height;
  // A point above the line maps to its first row and one below maps to its last. The -1 keeps the
  // bottom edge inside the last row rather than one row past it.
  const float dy = std::clamp(y - line_tops[li], 0.f, std::max(0.f, rows_height - 1));
  size_t row = line_height > 0 ? static_cast<size_t>(dy / line_height) : 0;
  row = std::min(row, wb.size());
  const size_t row_first = row == 0 ? 0 : wb[row - 1];
  const size_t row_end = row == wb.size() ? line.line.len() : wb[row];
  const size_t index = std::min(
      ui::closest_index_in_row(line.line, row_first, row_end, std::max(x, 0.f)), line.line.len());
  return line_starts[li] + index;
}

float EditorLayout::content_height() const {
  if (lines.empty() || line_tops.size() != lines.size()) return 0;
  // The last line's top plus the height of its rows.
  return line_tops.back() + static_cast<float>(lines.back()->rows()) * line_height;
}

}  // namespace tavlin::editor
