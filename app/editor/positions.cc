// Word motion, visual rows, vertical motion and the UTF-8/UTF-16 conversions.
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "app/editor/editor.h"
#include "base/utf8.h"

namespace tavlin::editor {

namespace {

// UTF-8 continuation bytes have the bit pattern 10xxxxxx, so masking the top two bits and
// comparing with 0x80 picks them out.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point ending at `offset` and its length.
std::pair<char32_t, size_t> decode_before(std::string_view text, size_t offset) {
  size_t start = previous_char_boundary(text, offset);
  return {decode_at(text, start).first, offset - start};
}

}  // namespace

std::pair<char32_t, size_t> decode_at(std::string_view text, size_t offset) {
  // Past the end the result is code point 0 with length 0, so callers bound their loops by the
  // text's size rather than by the length.
  if (offset >= text.size()) return {0, 0};
  const tavlin_base::Utf8Char c = tavlin_base::decode_utf8(text, offset);
  return {c.code_point, c.length};
}

bool is_char_boundary(std::string_view text, size_t offset) {
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  if (!is_continuation(static_cast<unsigned char>(text[offset]))) return true;
  // A continuation byte that no lead byte claims is a character of its own.
  size_t lead = offset;
  // A UTF-8 character spans at most four bytes, so a lead lies at most three bytes back. The byte
  // at `offset` is inside that character only if the character reaches past it: in "é" (C3 A9),
  // offset 1 decodes length 2 from 0 and 0 + 2 > 1, so it is no boundary; after an ASCII 'a', 0 +
  // 1 <= 1 makes it one.
  while (lead > 0 && offset - lead < 3 && is_continuation(static_cast<unsigned char>(text[lead])))
    --lead;
  auto [c, n] = decode_at(text, lead);
  (void)c;
  return lead + n <= offset;
}

size_t floor_char_boundary(std::string_view text, size_t offset) {
  // Offset 0 is always a boundary, so the byte-by-byte step back always stops.
  offset = std::min(offset, text.size());
  while (!is_char_boundary(text, offset)) --offset;
  return offset;
}

size_t previous_char_boundary(std::string_view text, size_t offset) {
  // Flooring first makes a mid-character offset step from its own character's start: in "aé" (61
  // C3 A9), offset 3 floors to 3, then 2 floors to 1.
  offset = floor_char_boundary(text, offset);
  if (offset == 0) return 0;
  return floor_char_boundary(text, offset - 1);
}

size_t next_char_boundary(std::string_view text, size_t offset) {
  offset = floor_char_boundary(text, offset);
  if (offset >= text.size()) return text.size();
  return offset + decode_at(text, offset).second;
}

size_t logical_line_start(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  if (offset == 0) return 0;
  // Searching from offset - 1 keeps a newline at `offset` in the line it ends: in "ab\ncd", offset
  // 3 gives 3 and offset 2 gives 0.
  size_t nl = text.rfind('\n', offset - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

size_t logical_line_end(std::string_view text, size_t offset) {
  size_t nl = text.find('\n', std::min(offset, text.size()));
  return nl == std::string_view::npos ? text.size() : nl;
}

bool is_whitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_word_char(char32_t c) {
  if (c == '_') return true;
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto u = static_cast<UChar32>(c);
  if (u_isUAlphabetic(u)) return true;
  const int8_t t = u_charType(u);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

size_t Editor::previous_word_start(std::string_view text, size_t offset) {
  size_t pos = floor_char_boundary(text, offset);
  if (pos == 0) return 0;
  const size_t from = pos;
  while (pos > 0) {
    auto [c, n] = decode_before(text, pos);
    if (c == '\n' || !is_whitespace(c)) break;
    pos -= n;
  }
  if (pos == 0) return 0;
  // With nothing skipped at a line's start, the newline is stepped over and the word before it is
  // taken: in "ab\ncd" from 3 the result is 0. After skipped spaces the newline stays, so "ab\n  "
  // from 5 gives 3, since the class scan below stops at it.
  if (pos == from && text[pos - 1] == '\n') {
    --pos;
    if (pos == 0) return 0;
  }
  const bool word = is_word_char(decode_before(text, pos).first);
  while (pos > 0) {
    auto [c, n] = decode_before(text, pos);
    if (is_whitespace(c) || is_word_char(c) != word) break;
    pos -= n;
  }
  return pos;
}

size_t Editor::next_word_end(std::string_view text, size_t offset) {
  size_t pos = floor_char_boundary(text, offset);
  if (pos >= text.size()) return text.size();
  const size_t from = pos;
  while (pos < text.size()) {
    auto [c, n] = decode_at(text, pos);
    if (c == '\n' || !is_whitespace(c)) break;
    pos += n;
  }
  if (pos >= text.size()) return text.size();
  // At a newline with nothing skipped, the newline alone is the unit, so deleting a word at a
  // line's end joins the lines.
  if (pos == from && text[pos] == '\n') return pos + 1;
  const bool word = is_word_char(decode_at(text, pos).first);
  while (pos < text.size()) {
    auto [c, n] = decode_at(text, pos);
    if (is_whitespace(c) || is_word_char(c) != word) break;
    pos += n;
  }
  return pos;
}

size_t Editor::clamp_offset(size_t offset) const { return floor_char_boundary(text_, offset); }

std::optional<ByteRange> Editor::row_range(size_t offset) const {
  if (!layout_ || layout_->lines.empty() || layout_->line_starts.size() != layout_->lines.size())
    return std::nullopt;
  const size_t li = layout_->line_for_offset(offset);
  const size_t line_start = layout_->line_starts[li];
  const ui::ShapedLine& line = layout_->lines[li]->line;
  if (line_start + line.len() > text_.size() || offset < line_start) return std::nullopt;
  const auto rows = layout_->wrap_boundaries(li);
  const size_t local = offset - line_start;
  // The row is the first one ending past the local offset, so an offset at a wrap point belongs to
  // the next row: rows [0,6) and [6,10) put 6 in row 1.
  size_t r = 0;
  while (r < rows.size() && rows[r].end <= local) ++r;
  if (r == rows.size()) r = rows.size() - 1;
  ByteRange out{line_start + rows[r].start, line_start + rows[r].end};
  if (r + 1 < rows.size()) {
    // A wrapped row ends before the spaces it wrapped at.
    std::string_view row(line.text.data() + rows[r].start, rows[r].end - rows[r].start);
    size_t keep = row.size();
    while (keep > 0 && is_whitespace(static_cast<unsigned char>(row[keep - 1]))) --keep;
    out.end = out.start + keep;
  }
  out.start = clamp_offset(out.start);
  out.end = clamp_offset(out.end);
  return out;
}

size_t Editor::move_vertically(float direction) {
  const size_t head = selection_.head();
  if (!layout_ || layout_->lines.empty()) return head;
  const auto pos = layout_->position_for_offset(head);
  // The goal column comes from the first vertical move and is kept for the following ones.
  if (!goal_x_) goal_x_ = pos.x;
  const float x = *goal_x_;
  // `direction` counts rows and the extra half row aims inside the target row: with 21 px rows,
  // one up from y 21 gives 10.5, in row 0; two up gives -10.5, which sends the cursor to the
  // text's start.
  const float target_y = pos.y + (direction + 0.5f) * layout_->line_height;
  if (std::signbit(target_y)) return 0;
  const size_t last = layout_->lines.size() - 1;
  const float bottom = layout_->line_tops[last] +
                       layout_->line_height * static_cast<float>(layout_->row_count(last));
  if (target_y >= bottom) return text_.size();
  return clamp_offset(layout_->offset_for_position(x, target_y));
}

size_t Editor::page_rows() const {
  // Whole rows that fit the visible height, at least one: 105 / 21 gives 5, and 110 / 21 truncates
  // to 5 as well.
  if (!layout_ || layout_->line_height <= 0) return 1;
  return std::max<size_t>(1,
                          static_cast<size_t>(layout_->bounds.size.height / layout_->line_height));
}

ui::Utf16Range utf16_range_from_bytes(std::string_view text, size_t start, size_t end) {
  // Counts UTF-16 units from the text's start: code points above 0xFFFF take a surrogate pair of
  // two units, all others one.
  auto units = [&](size_t offset) {
    offset = std::min(offset, text.size());
    size_t n = 0;
    for (size_t i = 0; i < offset;) {
      auto [c, len] = decode_at(text, i);
      n += c > 0xFFFF ? 2 : 1;
      i += len;
    }
    return n;
  };
  if (start <= end) {
    // One walk for both bounds.
    const size_t a = units(start);
    size_t b = a;
    size_t i = floor_char_boundary(text, std::min(start, text.size()));
    const size_t stop = std::min(end, text.size());
    while (i < stop) {
      auto [c, len] = decode_at(text, i);
      b += c > 0xFFFF ? 2 : 1;
      i += len;
    }
    return {a, b};
  }
  return {units(start), units(end)};
}

ByteRange byte_range_from_utf16(std::string_view text, ui::Utf16Range range) {
  if (text.empty()) return {0, 0};
  // Walks until the unit count reaches the bound, so a bound inside a surrogate pair lands after
  // the whole character, and a bound past the text gives its size.
  auto bytes = [&](size_t bound) {
    size_t units = 0, i = 0;
    while (units < bound && i < text.size()) {
      auto [c, len] = decode_at(text, i);
      units += c > 0xFFFF ? 2 : 1;
      i += len;
    }
    return i;
  };
  return {bytes(range.start), bytes(range.end)};
}

}  // namespace tavlin::editor
