#include "ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/utf8.h"

namespace ui {

size_t ShapedLine::glyph_count() const {
  return pieces.empty() ? 0 : pieces.back().first_glyph + pieces.back().glyphs->glyphs.size();
}

ShapedGlyph ShapedLine::glyph(size_t i) const {
  auto it = std::upper_bound(pieces.begin(), pieces.end(), i,
                             [](size_t n, const Piece& p) { return n < p.first_glyph; });
  const Piece& p = *(it - 1);
  const ShapedGlyph& g = p.glyphs->glyphs[i - p.first_glyph];
  return {p.start + g.index, static_cast<float>(p.x + static_cast<double>(g.x))};
}

void ShapedLine::set_glyphs(std::vector<ShapedGlyph> glyphs, double line_width) {
  auto piece = std::make_shared<GlyphPiece>();
  piece->glyphs = std::move(glyphs);
  piece->len = text.size();
  piece->advance = piece->width = line_width;
  piece->ascent = ascent;
  piece->descent = descent;
  pieces.assign(1, Piece{0, 0, 0, std::move(piece)});
}

void ShapedLine::place_pieces() {
  size_t start = 0, first = 0;
  double x = 0;
  for (Piece& p : pieces) {
    p.start = start;
    p.first_glyph = first;
    p.x = x;
    start += p.glyphs->len;
    first += p.glyphs->glyphs.size();
    x += p.glyphs->advance;
  }
}

ShapedLine::GlyphCursor ShapedLine::glyphs_from(size_t index) const {
  // The last piece starting at or before `index`, then the glyph within it.
  auto it = std::upper_bound(pieces.begin(), pieces.end(), index,
                             [](size_t i, const Piece& p) { return i < p.start; });
  size_t p = it == pieces.begin() ? 0 : static_cast<size_t>(it - pieces.begin()) - 1;
  for (; p < pieces.size(); ++p) {
    const auto& g = pieces[p].glyphs->glyphs;
    const size_t local = index > pieces[p].start ? index - pieces[p].start : 0;
    auto at = std::lower_bound(g.begin(), g.end(), local,
                               [](const ShapedGlyph& gl, size_t i) { return gl.index < i; });
    if (at != g.end()) return GlyphCursor(*this, p, static_cast<size_t>(at - g.begin()));
  }
  return GlyphCursor(*this, pieces.size(), 0);
}

double ShapedLine::exact_width() const {
  return pieces.empty() ? width : pieces.back().x + pieces.back().glyphs->width;
}

float ShapedLine::x_for_index(size_t index) const {
  // A scan would make per-row callers quadratic on a long line.
  auto c = glyphs_from(index);
  return c.done() ? width : (*c).x;
}

size_t ShapedLine::closest_index_for_x(float x) const {
  size_t prev_index = 0;
  float prev_x = 0;
  for (auto c = glyphs_from(0); !c.done(); c.next()) {
    const ShapedGlyph g = *c;
    if (g.x >= x) return (g.x - x < x - prev_x) ? g.index : prev_index;
    prev_index = g.index;
    prev_x = g.x;
  }
  if (text.size() == 1) return x > width / 2 ? 1 : 0;
  return text.size();
}

std::optional<size_t> ShapedLine::index_for_x(float x) const {
  if (x < 0 || x >= width) return std::nullopt;
  for (auto c = glyphs_from(0); !c.done();) {
    const ShapedGlyph g = *c;
    c.next();
    const float right = c.done() ? width : (*c).x;
    if (x < right) return g.index;
  }
  return std::nullopt;
}

namespace {

// Spaces and tabs are where a row may end: they hang past it, and the next row starts after
// them.
bool is_break_space(char c) { return c == ' ' || c == '\t'; }

// How much further than its shaped advance `shaped` a tab at `x` from its row's start
// reaches: to the next tab stop.
double tab_gain(double x, double shaped) {
  const double stop = kTabStop;
  return (std::floor(x / stop) + 1) * stop - x - shaped;
}

}  // namespace

RowPositions::RowPositions(const ShapedLine& line, size_t row_start)
    : line_(&line), row_start_(row_start), at_(line.glyphs_from(row_start)) {
  start_x_ = at_.done() ? line.exact_width() : at_.x();
  asked_ = row_start;
}

double RowPositions::x(size_t index) {
  // The first row is as shaped: no walk, so a long unwrapped line costs no more than before.
  if (row_start_ == 0) {
    auto c = line_->glyphs_from(index);
    return (c.done() ? line_->exact_width() : c.x()) - start_x_;
  }
  if (index < asked_) *this = RowPositions(*line_, row_start_);
  asked_ = index;
  while (!at_.done() && at_.index() < index) {
    auto next = at_;
    next.next();
    if (line_->text[at_.index()] == '\t') {
      const double right = next.done() ? line_->exact_width() : next.x();
      gained_ += tab_gain(at_.x() - start_x_ + gained_, right - at_.x());
    }
    at_ = next;
  }
  return (at_.done() ? line_->exact_width() : at_.x()) - start_x_ + gained_;
}

size_t closest_index_in_row(const ShapedLine& line, size_t row_start, size_t row_end, float x) {
  RowPositions pos(line, row_start);
  if (row_start == 0) return x < pos.x(row_end) ? line.closest_index_for_x(x) : row_end;
  size_t prev_index = row_start;
  double prev_x = 0;
  for (auto c = line.glyphs_from(row_start); !c.done() && c.index() <= row_end; c.next()) {
    const double gx = pos.x(c);
    if (gx >= x) return gx - x < x - prev_x ? c.index() : prev_index;
    prev_index = c.index();
    prev_x = gx;
  }
  return row_end;
}

float WrappedLine::width() const {
  if (wrap_boundaries.empty()) return line.width;
  double widest = 0;
  size_t start = 0;
  for (size_t r = 0; r <= wrap_boundaries.size(); ++r) {
    size_t end = r < wrap_boundaries.size() ? wrap_boundaries[r] : line.len();
    // Trailing spaces and tabs of a row do not count.
    size_t visible_end = end;
    while (visible_end > start && is_break_space(line.text[visible_end - 1])) --visible_end;
    widest = std::max(widest, RowPositions(line, start).x(visible_end));
    start = end;
  }
  return static_cast<float>(widest);
}

namespace {

// Wraps rows from the row starting at glyph `from` (a row start of the whole wrap) until the
// line ends or `stop(start)` says so of a new row's start (byte index), which is then kept out.
// Each row is measured from its own start glyph alone, so the wrap from any row start is the
// wrap of the whole line from there on. Distances are taken in doubles from exact positions,
// so they do not depend on how far along the line a row sits. With `words_only`, rows break
// only after spaces and tabs: a word wider than the row starts a row of its own and overflows
// it. Otherwise such a word is cut after the row's last character of `break_after`, if any.
template <class Stop>
void wrap_rows(const ShapedLine& line, float width, ShapedLine::GlyphCursor from,
               std::vector<size_t>& out, Stop stop, bool words_only = false,
               std::string_view break_after = {}) {
  const double limit = static_cast<double>(width + 0.001f);
  const double end_x = line.exact_width();
  auto row = from;    // the row's first glyph
  double gained = 0;  // what the row's tabs so far add to it, as RowPositions measures them
  // Where a row may start: after a space or a tab; inside a word, after one of `break_after`.
  std::optional<ShapedLine::GlyphCursor> last_break, last_cut;
  for (auto c = from; !c.done();) {
    const size_t index = c.index();
    auto next = c;
    next.next();
    const double right = next.done() ? end_x : next.x();
    if (line.text[index] == '\t' && row.index() > 0)
      gained += tab_gain(c.x() - row.x() + gained, right - c.x());
    if (is_break_space(line.text[index])) {
      last_break = next;
      c = next;
      continue;  // they hang
    }
    if (right - row.x() + gained > limit && index > row.index()) {
      const bool after_space = last_break && !last_break->done() &&
                               last_break->index() > row.index() && last_break->index() <= index;
      if (words_only && !after_space) {
        c = next;
        continue;
      }
      const bool after_cut = !after_space && last_cut && last_cut->index() > row.index();
      const auto start = after_space ? *last_break : after_cut ? *last_cut : c;
      if (stop(start.index())) return;
      out.push_back(start.index());
      row = start;
      gained = 0;
      last_break.reset();
      last_cut.reset();
      c = start;  // measured again, from its own row's start
      continue;
    }
    // Only once the character is known to fit: a row may end after it.
    if (break_after.find(line.text[index]) != std::string_view::npos) last_cut = next;
    c = next;
  }
}

}  // namespace

std::vector<size_t> wrap_boundaries(const ShapedLine& line, float width,
                                    std::string_view break_after) {
  std::vector<size_t> out;
  wrap_rows(
      line, width, line.glyphs_from(0), out, [](size_t) { return false; }, false, break_after);
  return out;
}

std::vector<size_t> word_wrap_boundaries(const ShapedLine& line, float width) {
  std::vector<size_t> out;
  wrap_rows(
      line, width, line.glyphs_from(0), out, [](size_t) { return false; }, true);
  return out;
}

std::vector<size_t> rewrap_boundaries(const ShapedLine& previous,
                                      const std::vector<size_t>& boundaries, const ShapedLine& line,
                                      float width) {
  // The pieces both lines share at the start, and at the end.
  const auto& op = previous.pieces;
  const auto& np = line.pieces;
  size_t head = 0;
  while (head < op.size() && head < np.size() && op[head].glyphs == np[head].glyphs) ++head;
  size_t tail = 0;
  while (tail < op.size() - head && tail < np.size() - head &&
         op[op.size() - 1 - tail].glyphs == np[np.size() - 1 - tail].glyphs)
    ++tail;
  if (head == 0 && tail == 0) return wrap_boundaries(line, width);
  // Glyphs before `changed` are as they were; bytes from `kept` on are the old ones shifted.
  const size_t changed = head < np.size() ? np[head].start : line.len();
  const size_t kept = tail > 0 ? np[np.size() - tail].start : line.len() + 1;
  const auto shift =
      static_cast<std::ptrdiff_t>(line.len()) - static_cast<std::ptrdiff_t>(previous.len());

  // A row start is kept when the row before it was decided on unchanged glyphs alone: the
  // glyph after the one that overflowed it lies before the change. Rows are wrapped again
  // from the last such start.
  size_t r = static_cast<size_t>(std::upper_bound(boundaries.begin(), boundaries.end(), changed) -
                                 boundaries.begin());
  const double limit = static_cast<double>(width + 0.001f);
  auto decided_before_change = [&](size_t k) {
    // Row k - 1 (from boundaries[k - 2], or 0) ends at boundaries[k - 1].
    const size_t row_start = k >= 2 ? boundaries[k - 2] : 0;
    auto row = line.glyphs_from(row_start);
    RowPositions pos(line, row_start);
    for (auto c = row; !c.done(); c.next()) {
      auto next = c;
      next.next();
      if (next.done() || next.index() >= changed) return false;
      if (!is_break_space(line.text[c.index()]) && pos.x(next.index()) > limit &&
          c.index() > row.index())
        return true;
    }
    return false;
  };
  while (r > 0 && !decided_before_change(r)) --r;
  std::vector<size_t> out(boundaries.begin(), boundaries.begin() + static_cast<std::ptrdiff_t>(r));
  const size_t from = r > 0 ? boundaries[r - 1] : 0;
  size_t resume = boundaries.size();
  wrap_rows(line, width, line.glyphs_from(from), out, [&](size_t start) {
    if (start < kept) return false;
    const auto old = static_cast<size_t>(static_cast<std::ptrdiff_t>(start) - shift);
    auto it = std::lower_bound(boundaries.begin(), boundaries.end(), old);
    if (it == boundaries.end() || *it != old) return false;
    resume = static_cast<size_t>(it - boundaries.begin());
    return true;
  });
  for (size_t k = resume; k < boundaries.size(); ++k)
    out.push_back(static_cast<size_t>(static_cast<std::ptrdiff_t>(boundaries[k]) + shift));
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

ShapedLine TextSystem::reshape_line(const ShapedLine&, std::string_view text, float font_size,
                                    const std::vector<TextRun>& runs, size_t, size_t) {
  return shape_line(text, font_size, runs);
}

size_t TextSystem::grapheme_start(std::string_view text, size_t index) {
  return tavlin_base::utf8_cut(text, index);
}

ShapedLine TextSystem::shape_line_ellipsized(std::string_view text, float font_size,
                                             const std::vector<TextRun>& runs, float width) {
  // Shaped positions are fractions of a pixel: a line laid out at its own width fits.
  constexpr float kSlack = 0.001f;
  ShapedLine whole = shape_line_cached(text, font_size, runs);
  if (whole.width <= width + kSlack) return whole;

  auto style_at = [&](size_t byte) {
    TextRun style = runs.empty() ? TextRun{} : runs.back();
    size_t pos = 0;
    for (const TextRun& r : runs) {
      if (byte < pos + r.len) {
        style = r;
        break;
      }
      pos += r.len;
    }
    return style;
  };
  auto with_ellipsis = [&](size_t cut) {
    std::string cut_text(text.substr(0, cut));
    cut_text += kEllipsis;
    std::vector<TextRun> cut_runs = cut > 0 ? slice_runs(runs, 0, cut) : std::vector<TextRun>{};
    // "…" joins the run before it, or is a run of its own in that run's style.
    TextRun mark = style_at(cut > 0 ? cut - 1 : 0);
    const size_t mark_len = sizeof kEllipsis - 1;
    if (!cut_runs.empty()) mark.len = cut_runs.back().len;
    if (!cut_runs.empty() && cut_runs.back() == mark) {
      cut_runs.back().len += mark_len;
    } else {
      mark.len = mark_len;
      cut_runs.push_back(mark);
    }
    return shape_line_cached(cut_text, font_size, cut_runs);
  };

  // A first guess from the whole line's positions, then shorter by a cluster until it fits:
  // shaping the shorter text may move a glyph or two.
  const float room = width - with_ellipsis(0).width;
  size_t cut = whole.closest_index_for_x(std::max(room, 0.f));
  while (cut > 0 && whole.x_for_index(cut) > room + kSlack) cut = grapheme_start(text, cut - 1);
  for (;;) {
    cut = grapheme_start(text, cut);
    while (cut > 0 && text[cut - 1] == ' ') --cut;
    ShapedLine line = with_ellipsis(cut);
    if (cut == 0 || line.width <= width + kSlack) return line;
    cut = cut - 1;
  }
}

std::vector<WrappedLine> TextSystem::shape_text(std::string_view text, float font_size,
                                                const std::vector<TextRun>& runs,
                                                std::optional<float> wrap_width,
                                                float line_height, std::string_view break_after) {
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
    if (wrap_width) w.wrap_boundaries = wrap_boundaries(w.line, *wrap_width, break_after);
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
