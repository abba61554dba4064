#include "ui/text.h"

#include <algorithm>
#include <cstring>

namespace ui {

size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xe0) == 0xc0) return 2;
  if ((lead & 0xf0) == 0xe0) return 3;
  if ((lead & 0xf8) == 0xf0) return 4;
  return 1;
}

float ShapedLine::x_for_index(size_t index) const {
  // Glyphs are in byte order; a search keeps measuring a long wrapped line linear per row.
  auto it = std::lower_bound(glyphs.begin(), glyphs.end(), index,
                             [](const ShapedGlyph& g, size_t i) { return g.index < i; });
  return it == glyphs.end() ? width : it->x;
}

size_t ShapedLine::closest_index_for_x(float x) const {
  size_t prev_index = 0;
  float prev_x = 0;
  for (const auto& g : glyphs) {
    if (g.x >= x) return (g.x - x < x - prev_x) ? g.index : prev_index;
    prev_index = g.index;
    prev_x = g.x;
  }
  if (text.size() == 1) return x > width / 2 ? 1 : 0;
  return text.size();
}

std::optional<size_t> ShapedLine::index_for_x(float x) const {
  if (x < 0 || x >= width) return std::nullopt;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    float right = i + 1 < glyphs.size() ? glyphs[i + 1].x : width;
    if (x < right) return glyphs[i].index;
  }
  return std::nullopt;
}

float WrappedLine::width() const {
  if (wrap_boundaries.empty()) return line.width;
  float widest = 0;
  size_t start = 0;
  for (size_t r = 0; r <= wrap_boundaries.size(); ++r) {
    size_t end = r < wrap_boundaries.size() ? wrap_boundaries[r] : line.len();
    // Trailing spaces of a row do not count.
    size_t visible_end = end;
    while (visible_end > start && line.text[visible_end - 1] == ' ') --visible_end;
    widest = std::max(widest, line.x_for_index(visible_end) - line.x_for_index(start));
    start = end;
  }
  return widest;
}

std::vector<size_t> wrap_boundaries(const ShapedLine& line, float width) {
  std::vector<size_t> out;
  const auto& g = line.glyphs;
  float row_x = 0;
  size_t row_first = 0;  // glyph index of the row's first glyph
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t last_break = kNone;  // glyph index where a row may start (after a space)
  for (size_t i = 0; i < g.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line.text[g[i].index]);
    float right = i + 1 < g.size() ? g[i + 1].x : line.width;
    if (c == ' ') {
      last_break = i + 1;
      continue;  // spaces hang
    }
    if (right - row_x > width + 0.001f && i > row_first) {
      size_t start =
          (last_break != kNone && last_break > row_first && last_break <= i) ? last_break : i;
      out.push_back(g[start].index);
      row_first = start;
      row_x = g[start].x;
      last_break = kNone;
    }
  }
  return out;
}

std::vector<TextRun> slice_runs(const std::vector<TextRun>& runs, size_t start, size_t end) {
  std::vector<TextRun> out;
  size_t pos = 0;
  for (const auto& r : runs) {
    size_t a = std::max(pos, start), b = std::min(pos + r.len, end);
    if (a < b) {
      TextRun piece = r;
      piece.len = b - a;
      out.push_back(std::move(piece));
    }
    pos += r.len;
    if (pos >= end) break;
  }
  if (out.empty() && !runs.empty()) {
    TextRun piece = runs.front();
    piece.len = 0;
    out.push_back(std::move(piece));
  }
  return out;
}

namespace {
void append_bytes(std::string& key, const void* p, size_t n) {
  key.append(static_cast<const char*>(p), n);
}
}  // namespace

ShapedLine TextSystem::shape_line_cached(std::string_view text, float font_size,
                                         const std::vector<TextRun>& runs) {
  std::string key;
  key.reserve(text.size() + 16 + runs.size() * 32);
  append_bytes(key, &font_size, sizeof font_size);
  for (const auto& r : runs) {
    append_bytes(key, &r.len, sizeof r.len);
    append_bytes(key, &r.font.weight, sizeof r.font.weight);
    key.push_back(r.font.italic ? 'i' : 'n');
    key += r.font.family;
    key.push_back('\0');
  }
  key.push_back('\1');
  key.append(text);
  const ShapedLine* cached = nullptr;
  if (auto it = current_.find(key); it != current_.end()) {
    cached = it->second.get();
  } else if (auto prev = previous_.find(key); prev != previous_.end()) {
    auto& slot = current_[key];
    slot = std::move(prev->second);
    previous_.erase(prev);
    cached = slot.get();
  } else {
    auto& slot = current_[key];
    slot = std::make_unique<ShapedLine>(shape_line(text, font_size, runs));
    cached = slot.get();
  }
  ShapedLine out = *cached;
  out.runs = runs;
  return out;
}

std::vector<WrappedLine> TextSystem::shape_text(std::string_view text, float font_size,
                                                const std::vector<TextRun>& runs,
                                                std::optional<float> wrap_width,
                                                float line_height) {
  std::vector<WrappedLine> out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    auto line_runs = slice_runs(runs, start, end);
    WrappedLine w;
    w.line = shape_line_cached(text.substr(start, end - start), font_size, line_runs);
    w.line.runs = line_runs;
    w.line_height = line_height;
    if (wrap_width) w.wrap_boundaries = wrap_boundaries(w.line, *wrap_width);
    out.push_back(std::move(w));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

void TextSystem::end_frame() {
  previous_ = std::move(current_);
  current_.clear();
}

}  // namespace ui
