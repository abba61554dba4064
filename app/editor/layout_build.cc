// Building an editor's layout, reusing the lines of the previous frame that did not change:
// a keystroke in a long note shapes one line, and an unchanged frame shapes none.
#include <algorithm>
#include <cstring>

#include "app/editor/element.h"

namespace tavlin::editor {

namespace {

// A line at least this long is reshaped around an edit rather than shaped again (shorter ones
// go through the text system's cache).
constexpr size_t kLongLine = 8192;

bool same_style(const ui::TextRun& a, const ui::TextRun& b) {
  return a.font == b.font && a.color == b.color && a.background == b.background &&
         a.underline == b.underline && a.strikethrough == b.strikethrough;
}

size_t common_prefix(std::string_view x, std::string_view y) {
  const size_t n = std::min(x.size(), y.size());
  constexpr size_t kChunk = 256;
  size_t i = 0;
  while (i + kChunk <= n && std::memcmp(x.data() + i, y.data() + i, kChunk) == 0) i += kChunk;
  while (i < n && x[i] == y[i]) ++i;
  return i;
}

// Length of the common tail of x and y, at most `limit`.
size_t common_suffix(std::string_view x, std::string_view y, size_t limit) {
  constexpr size_t kChunk = 256;
  size_t k = 0;
  while (k + kChunk <= limit && std::memcmp(x.data() + x.size() - k - kChunk,
                                            y.data() + y.size() - k - kChunk, kChunk) == 0)
    k += kChunk;
  while (k < limit && x[x.size() - 1 - k] == y[y.size() - 1 - k]) ++k;
  return k;
}

// The first byte before `limit` where the two runs' styles differ (or `limit`).
size_t style_prefix(const std::vector<ui::TextRun>& x, const std::vector<ui::TextRun>& y,
                    size_t limit) {
  size_t i = 0, j = 0, xe = 0, ye = 0, pos = 0;
  while (pos < limit) {
    while (i < x.size() && xe + x[i].len <= pos) xe += x[i++].len;
    while (j < y.size() && ye + y[j].len <= pos) ye += y[j++].len;
    if (i == x.size() || j == y.size() || !same_style(x[i], y[j])) return pos;
    pos = std::min(xe + x[i].len, ye + y[j].len);
  }
  return limit;
}

// How many bytes at the ends of the two texts have the same style, at most `limit`.
size_t style_suffix(const std::vector<ui::TextRun>& x, size_t x_len,
                    const std::vector<ui::TextRun>& y, size_t y_len, size_t limit) {
  // Distances from the end: run i of x covers (x_len - end, x_len - start].
  size_t i = x.size(), j = y.size(), xs = x_len, ys = y_len, k = 0;
  while (k < limit) {
    while (i > 0 && x_len - (xs - x[i - 1].len) <= k) xs -= x[--i].len;
    while (j > 0 && y_len - (ys - y[j - 1].len) <= k) ys -= y[--j].len;
    if (i == 0 || j == 0 || !same_style(x[i - 1], y[j - 1])) return k;
    k = std::min(x_len - (xs - x[i - 1].len), y_len - (ys - y[j - 1].len));
  }
  return limit;
}

// The runs of the text's bytes [ls, le), from a cursor that only moves forwards. An empty
// line keeps the style in effect where it starts.
std::vector<ui::TextRun> slice(const std::vector<ui::TextRun>& runs, size_t& ri, size_t& rpos,
                               size_t ls, size_t le) {
  while (ri + 1 < runs.size() && rpos + runs[ri].len <= ls) rpos += runs[ri++].len;
  std::vector<ui::TextRun> out;
  for (size_t j = ri, jp = rpos; j < runs.size() && jp < le; jp += runs[j].len, ++j) {
    const size_t a = std::max(jp, ls), b = std::min(jp + runs[j].len, le);
    if (b <= a) continue;
    out.push_back(runs[j]);
    out.back().len = b - a;
  }
  if (out.empty()) {
    out.emplace_back();
    if (!runs.empty()) out.back() = runs[std::min(ri, runs.size() - 1)];
    out.back().len = 0;
  }
  return out;
}

}  // namespace

EditorLayout build_layout(ui::TextSystem& ts, std::string_view text,
                          std::vector<ui::TextRun> new_runs, float font_size,
                          std::optional<float> wrap_width, EditorLayout* previous) {
  EditorLayout out;
  out.line_height = line_height_for(font_size);
  out.font_size = font_size;
  out.wrap_width = wrap_width;
  const float lh = out.line_height;
  out.runs = std::move(new_runs);
  const std::vector<ui::TextRun>& runs = out.runs;

  const bool reusable = previous && previous->font_size == font_size &&
                        previous->wrap_width == wrap_width && !previous->lines.empty() &&
                        previous->line_starts.size() == previous->lines.size() &&
                        previous->line_tops.size() == previous->lines.size();
  // Lines kept from the start (P) and from the end (S) of the previous layout.
  size_t P = 0, S = 0, a = 0, tail = 0;
  if (reusable) {
    const std::string_view old = previous->text;
    a = common_prefix(old, text);
    tail = common_suffix(old, text, std::min(old.size(), text.size()) - a);
    a = style_prefix(previous->runs, runs, a);
    tail = style_suffix(previous->runs, old.size(), runs, text.size(), tail);
    if (a == old.size() && a == text.size()) {
      out.lines = std::move(previous->lines);
      out.line_starts = std::move(previous->line_starts);
      out.line_tops = std::move(previous->line_tops);
      out.text = std::move(previous->text);
      return out;
    }
    const auto& os = previous->line_starts;
    // Lines whose line feed lies before the first change, and lines whose preceding line
    // feed lies in the unchanged tail.
    P = static_cast<size_t>(std::upper_bound(os.begin() + 1, os.end(), a) - (os.begin() + 1));
    S = static_cast<size_t>(os.end() -
                            std::lower_bound(os.begin() + 1, os.end(), old.size() - tail + 1));
    if (P + S >= os.size()) P = S = 0, tail = 0;
  }

  out.text.assign(text);

  // Line starts: kept, scanned in the changed middle, shifted in the tail.
  std::vector<size_t>& starts = out.line_starts;
  if (P > 0)
    starts.assign(previous->line_starts.begin(), previous->line_starts.begin() + P + 1);
  else
    starts.push_back(0);
  const size_t middle_end = S > 0 ? text.size() - tail : text.size();
  for (const char* p = text.data() + starts.back();
       (p = static_cast<const char*>(
            std::memchr(p, '\n', static_cast<size_t>(text.data() + middle_end - p)))) != nullptr;
       ++p)
    starts.push_back(static_cast<size_t>(p - text.data()) + 1);
  const size_t old_count = reusable ? previous->lines.size() : 0;
  if (S > 0) {
    const auto& os = previous->line_starts;
    for (size_t j = old_count - S; j < old_count; ++j)
      starts.push_back(os[j] + text.size() - previous->text.size());
  }
  const size_t count = starts.size();

  out.lines.resize(count);
  for (size_t i = 0; i < P; ++i) out.lines[i] = std::move(previous->lines[i]);
  for (size_t k = 0; k < S; ++k)
    out.lines[count - S + k] = std::move(previous->lines[old_count - S + k]);
  // An edit inside one long line reshapes and rewraps only around the edit.
  const ui::WrappedLine* edited = nullptr;
  size_t edit_prefix = 0, edit_suffix = 0;
  if (reusable && count - S - P == 1 && old_count - S - P == 1 &&
      previous->lines[P]->line.len() >= kLongLine) {
    const auto& os = previous->line_starts;
    const size_t old_end = P + 1 < old_count ? os[P + 1] - 1 : previous->text.size();
    const size_t after = previous->text.size() - old_end;  // old bytes after the line
    edited = previous->lines[P].get();
    edit_prefix = std::min(a - os[P], edited->line.len());
    edit_suffix = tail > after ? std::min(tail - after, edited->line.len() - edit_prefix) : 0;
  }
  size_t ri = 0, rpos = 0;
  for (size_t i = P; i < count - S; ++i) {
    const size_t ls = starts[i], le = i + 1 < count ? starts[i + 1] - 1 : text.size();
    auto w = std::make_shared<ui::WrappedLine>();
    std::vector<ui::TextRun> lr = slice(runs, ri, rpos, ls, le);
    const std::string_view line_text = text.substr(ls, le - ls);
    if (edited) {
      const size_t suffix =
          std::min(edit_suffix, line_text.size() - std::min(edit_prefix, line_text.size()));
      w->line = ts.reshape_line(edited->line, line_text, font_size, lr,
                                std::min(edit_prefix, line_text.size()), suffix);
    } else {
      w->line = ts.shape_line_cached(line_text, font_size, lr);
    }
    w->line.runs = std::move(lr);
    w->line_height = lh;
    if (wrap_width)
      w->wrap_boundaries = edited ? ui::rewrap_boundaries(edited->line, edited->wrap_boundaries,
                                                          w->line, *wrap_width)
                                  : ui::wrap_boundaries(w->line, *wrap_width);
    out.lines[i] = std::move(w);
  }

  out.line_tops.resize(count);
  float top = 0;
  for (size_t i = 0; i < count - S; ++i) {
    out.line_tops[i] = i < P ? previous->line_tops[i] : top;
    top = out.line_tops[i] + static_cast<float>(out.lines[i]->rows()) * lh;
  }
  if (S > 0) {
    const float shift = top - previous->line_tops[old_count - S];
    for (size_t k = 0; k < S; ++k)
      out.line_tops[count - S + k] = previous->line_tops[old_count - S + k] + shift;
  }
  return out;
}

}  // namespace tavlin::editor
