// The Qt text system. A line is shaped with QTextLayout; a long line in bounded pieces, and a
// piece that needs no shaping is measured from the cached advances of its characters alone.
#include <QFontMetricsF>
#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "ui/qt/qt_internal.h"
#include "ui/qt/qt_platform.h"

namespace ui::qt {

namespace {

// (byte index, UTF-16 index) of every character start.
using Starts = std::vector<std::pair<size_t, qsizetype>>;

// UTF-16 of `text`, and where each character starts in both. Ill-formed bytes read as U+FFFD,
// one per maximal subpart, as everywhere else.
void utf8_to_utf16(std::string_view text, QString& out, Starts& starts) {
  out.reserve(static_cast<qsizetype>(text.size()));
  starts.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const tavlin_base::Utf8Char ch = tavlin_base::decode_utf8(text, i);
    starts.emplace_back(i, out.size());
    if (ch.code_point < 0x10000) {
      out.append(QChar(static_cast<char16_t>(ch.code_point)));
    } else {
      out.append(QChar(QChar::highSurrogate(ch.code_point)));
      out.append(QChar(QChar::lowSurrogate(ch.code_point)));
    }
    i += ch.length;
  }
}

// Whether a character is one glyph at its own advance whatever its neighbours, in a
// left-to-right line: scripts without contextual forms, and no marks, joiners, controls,
// right-to-left or bidi-control characters, nor anything outside the BMP (emoji sequences).
bool needs_no_shaping(char16_t c) {
  static const std::vector<bool> table = [] {
    std::vector<bool> t(0x10000);
    for (char32_t u = 0; u < 0x10000; ++u) {
      const QChar ch(static_cast<char16_t>(u));
      switch (ch.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
          continue;
        default:
          break;
      }
      switch (ch.direction()) {
        case QChar::DirL:
        case QChar::DirEN:
        case QChar::DirES:
        case QChar::DirET:
        case QChar::DirCS:
        case QChar::DirON:
        case QChar::DirWS:
          break;
        default:
          continue;
      }
      switch (ch.script()) {
        case QChar::Script_Common:
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Bopomofo:
          break;
        case QChar::Script_Hangul:  // precomposed syllables only; jamo combine
          if (u >= 0xac00 && u <= 0xd7a3) break;
          continue;
        default:
          continue;
      }
      if (u == 0xfffc) continue;  // an object's place, not a glyph
      t[u] = true;
    }
    return t;
  }();
  return table[c];
}

// A character laid out alone in one font (fallback fonts included): its advance, and the
// ascent and descent of the line it makes. Filled as characters are first met.
class CharMetricsCache {
 public:
  struct Metrics {
    qreal advance = -1, ascent = 0, descent = 0;
  };
  explicit CharMetricsCache(QFont font) : font_(std::move(font)), table_(0x10000) {}
  const Metrics& at(char16_t c) {
    Metrics& m = table_[c];
    if (m.advance < 0) {
      QTextLayout layout(QString(QChar(c)), font_);
      QTextOption option;
      option.setWrapMode(QTextOption::NoWrap);
      option.setTextDirection(Qt::LeftToRight);
      layout.setTextOption(option);
      layout.beginLayout();
      QTextLine tl = layout.createLine();
      if (tl.isValid()) tl.setLineWidth(1e6);
      layout.endLayout();
      m = tl.isValid() ? Metrics{tl.cursorToX(1), tl.ascent(), tl.descent()} : Metrics{0, 0, 0};
    }
    return m;
  }

 private:
  QFont font_;
  std::vector<Metrics> table_;
};

struct FontRange {
  qsizetype from = 0, to = 0;  // UTF-16, in the converted stretch
  QFont font;
  CharMetricsCache* cache = nullptr;  // looked up when first needed
};

bool is_explicit_bidi(QChar::Direction d) {
  switch (d) {
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
      return true;
    default:
      return false;
  }
}

// Whether UTF-8 `text` holds an explicit embedding or isolate (U+202A..U+202E, U+2066..U+2069).
bool has_explicit_bidi(std::string_view text) {
  for (const char* p = text.data();
       (p = static_cast<const char*>(std::memchr(p, '\xe2', static_cast<size_t>(text.end() - p))));
       ++p) {
    if (text.end() - p < 3) break;
    const auto b1 = static_cast<unsigned char>(p[1]), b2 = static_cast<unsigned char>(p[2]);
    if ((b1 == 0x80 && b2 >= 0xaa && b2 <= 0xae) || (b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9))
      return true;
  }
  return false;
}

// Whether `d` is a strong direction matching the paragraph's.
bool is_strong(QChar::Direction d, bool rtl) {
  return rtl ? (d == QChar::DirR || d == QChar::DirAL) : d == QChar::DirL;
}

// The next cut after a piece starting at `t` with `remaining` units to the text's end (the
// buffer holds at least min(remaining, kShapingPieceMax + 1) of them); 0 when the rest is one
// piece. `no_safe` is where the first explicit embedding or isolate lies, from `t`.
qsizetype next_cut(const QChar* t, qsizetype remaining, bool rtl, qsizetype no_safe) {
  if (remaining <= kShapingPiece) return 0;
  auto direction_at = [&](qsizetype i) {
    char32_t c = t[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < remaining && t[i + 1].isLowSurrogate())
      c = QChar::surrogateToUcs4(t[i], t[i + 1]);
    else if (QChar::isLowSurrogate(c) && t[i - 1].isHighSurrogate())
      c = QChar::surrogateToUcs4(t[i - 1], t[i]);
    return QChar::direction(c);
  };
  // A safe cut: after a space that sits between two strong characters of the paragraph's
  // direction, so bidi levels on both sides are the paragraph's and shaping meets a word
  // boundary.
  const qsizetype limit = std::min(remaining - 1, kShapingPieceMax);
  for (qsizetype i = kShapingPiece; i < limit && i < no_safe; ++i)
    if (t[i - 1] == u' ' && is_strong(direction_at(i), rtl) && is_strong(direction_at(i - 2), rtl))
      return i;
  if (remaining <= kShapingPieceMax) return 0;
  // No safe cut near: the last grapheme boundary within the longest piece.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t, kShapingPieceMax);
  finder.setPosition(kShapingPieceMax);
  const qsizetype b = finder.toPreviousBoundary();
  return b > 0 ? b : kShapingPieceMax;
}

// A stretch of a line in UTF-16, with where each character starts in bytes (from the line's
// start) and in units (from the stretch's start).
struct Stretch {
  QString qs;
  Starts starts;
  size_t end_byte = 0;

  void clear(size_t from_byte) {
    qs.resize(0);
    starts.clear();
    end_byte = from_byte;
  }
  // Converts bytes up to `to` (a character boundary, or the text's end).
  void extend(std::string_view text, size_t to) {
    if (to <= end_byte) return;
    const size_t before = starts.size();
    utf8_to_utf16(text.substr(end_byte, to - end_byte), qs, starts);
    for (size_t k = before; k < starts.size(); ++k) starts[k].first += end_byte;
    end_byte = to;
  }
  // Converts whole characters for at least `bytes` more bytes, or to the text's end.
  void extend_by(std::string_view text, size_t bytes) {
    size_t to = end_byte;
    while (to < text.size() && to < end_byte + bytes)
      to += tavlin_base::decode_utf8(text, to).length;
    extend(text, to);
  }
  // Index of the first character starting at or after unit `u`.
  size_t char_at_unit(qsizetype u) const {
    return static_cast<size_t>(
        std::lower_bound(starts.begin(), starts.end(), u,
                         [](const auto& st, qsizetype v) { return st.second < v; }) -
        starts.begin());
  }
};

// Whether the paragraph direction is left to right, found in the first characters (a line
// whose first strong character lies further on gives false, and is shaped whole).
bool starts_left_to_right(std::string_view text) {
  QString start;
  Starts ignored;
  utf8_to_utf16(text.substr(0, tavlin_base::utf8_cut(text, 4096)), start, ignored);
  for (QChar c : start) {
    const auto d = c.direction();
    if (d == QChar::DirL) return true;
    if (d == QChar::DirR || d == QChar::DirAL) return false;
  }
  return false;
}

class QtTextSystem : public TextSystem {
 public:
  ShapedLine shape_line(std::string_view text, float font_size,
                        const std::vector<TextRun>& runs) override {
    ShapedLine line = start_line(text, font_size, runs);
    // Scratch kept between calls: a long line would fault its pages in afresh each time.
    Stretch& st = stretch_;
    st.clear(0);
    st.extend(text, text.size());
    std::vector<FontRange> fonts = font_ranges(st, runs, font_size);
    const QFont base = base_font(runs, font_size);

    // Each piece on its own layout; x within a piece from cursorToX, whose cost grows with
    // the piece, so pieces stay short.
    std::vector<qsizetype> ends = shaping_cuts(st.qs);
    ends.push_back(st.qs.size());
    const bool rtl = st.qs.isRightToLeft();
    const bool multi = ends.size() > 1;
    if (multi && caches_.size() > kMaxCachedFonts) caches_.clear();
    qsizetype from = 0;
    for (qsizetype to : ends) {
      line.pieces.push_back({0, 0, 0, shape_piece(st, from, to, fonts, base, rtl, multi)});
      from = to;
    }
    finish_line(line, base, rtl);
    return line;
  }

  ShapedLine reshape_line(const ShapedLine& previous, std::string_view text, float font_size,
                          const std::vector<TextRun>& runs, size_t prefix, size_t suffix) override {
    auto whole = [&] { return shape_line(text, font_size, runs); };
    const auto& old = previous.pieces;
    const std::string_view old_text = previous.text;
    if (old.size() < 2 || previous.font_size != font_size || runs.empty() ||
        previous.runs.empty() || !(previous.runs.front().font == runs.front().font) ||
        prefix + suffix > std::min(old_text.size(), text.size()) || has_explicit_bidi(text) ||
        has_explicit_bidi(old_text) || !starts_left_to_right(text) ||
        !starts_left_to_right(old_text))
      return whole();
    const auto shift =
        static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(old_text.size());
    auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; };
    auto unit_count = [](std::string_view bytes) {
      qsizetype n = 0;
      for (size_t i = 0; i < bytes.size();) {
        const auto c = tavlin_base::decode_utf8(bytes, i);
        n += c.code_point >= 0x10000 ? 2 : 1;
        i += c.length;
      }
      return n;
    };

    // Old pieces kept at the start: those whose following cut was found on unchanged text
    // (it reads at most kShapingPieceMax + 2 units past a piece's start) and that end on a
    // byte that starts a character whatever precedes it.
    size_t k = static_cast<size_t>(
        std::upper_bound(old.begin(), old.end(), prefix,
                         [](size_t b, const ShapedLine::Piece& p) { return b < p.start; }) -
        old.begin() - 1);
    // Units from old[h].start to the prefix's end (a unit more or less where it splits a
    // character, hence the margin).
    qsizetype dist = unit_count(old_text.substr(old[k].start, prefix - old[k].start));
    size_t h = k;  // pieces [0, h) are kept
    while (h > 0) {
      dist += static_cast<qsizetype>(old[h - 1].glyphs->units);
      if (dist >= kShapingPieceMax + 4 && !continuation(old_text[old[h].start])) break;
      --h;
    }
    // Old pieces kept at the end: from the first that starts in the unchanged tail on a byte
    // that starts a character whatever precedes it.
    size_t t = h;
    while (t < old.size() &&
           (old[t].start < old_text.size() - suffix || continuation(old_text[old[t].start])))
      ++t;

    qsizetype head_units = 0, tail_units = 0;
    for (size_t j = 0; j < h; ++j) head_units += static_cast<qsizetype>(old[j].glyphs->units);
    for (size_t j = t; j < old.size(); ++j)
      tail_units += static_cast<qsizetype>(old[j].glyphs->units);
    const size_t from_byte = h < old.size() ? old[h].start : old_text.size();
    const size_t tail_byte = t < old.size() ? old[t].start : old_text.size();
    const auto new_tail_byte = static_cast<size_t>(static_cast<std::ptrdiff_t>(tail_byte) + shift);
    if (new_tail_byte < from_byte) return whole();
    Stretch& st = stretch_;
    st.clear(from_byte);
    st.extend(text, new_tail_byte);
    const qsizetype n = head_units + st.qs.size() + tail_units;  // the new line's units
    if (n <= kShapingPieceMax * 2) return whole();

    ShapedLine line = start_line(text, font_size, runs);
    line.pieces.reserve(old.size() + 4);
    line.pieces.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(h));
    const QFont base = base_font(runs, font_size);
    if (caches_.size() > kMaxCachedFonts) caches_.clear();

    // Old cut positions (units) in the unchanged tail, where the new cuts may meet them.
    const qsizetype delta = n - [&] {
      qsizetype total = 0;
      for (const auto& p : old) total += static_cast<qsizetype>(p.glyphs->units);
      return total;
    }();
    const qsizetype tail_from = n - tail_units;  // new units where the kept tail starts
    std::vector<qsizetype> old_cuts;             // old units of old pieces t..
    {
      qsizetype u = tail_from - delta;
      for (size_t j = t; j < old.size(); ++j) {
        old_cuts.push_back(u);
        u += static_cast<qsizetype>(old[j].glyphs->units);
      }
    }
    qsizetype start = head_units;  // units from the line's start
    size_t resume = old.size();    // the old piece the tail resumes at
    for (;;) {
      const qsizetype remaining = n - start;
      // Enough text converted for the cut search.
      const qsizetype need = std::min(n, start + kShapingPieceMax + 2) - head_units;
      while (st.qs.size() < need) st.extend_by(text, 4096);
      const qsizetype rel = start - head_units;
      qsizetype cut = next_cut(st.qs.constData() + rel, remaining, false, remaining);
      const qsizetype to = cut > 0 ? start + cut : n;
      while (st.qs.size() < to - head_units) st.extend(text, text.size());
      std::vector<FontRange> fonts = font_ranges(st, runs, font_size, rel, to - head_units);
      line.pieces.push_back(
          {0, 0, 0, shape_piece(st, rel, to - head_units, fonts, base, false, true)});
      if (cut == 0) break;
      start = to;
      if (start >= tail_from) {
        auto it = std::lower_bound(old_cuts.begin(), old_cuts.end(), start - delta);
        if (it != old_cuts.end() && *it == start - delta) {
          resume = t + static_cast<size_t>(it - old_cuts.begin());
          break;
        }
      }
    }
    line.pieces.insert(line.pieces.end(), old.begin() + static_cast<std::ptrdiff_t>(resume),
                       old.end());
    finish_line(line, base, false);
    return line;
  }

  size_t grapheme_start(std::string_view text, size_t index) override {
    index = tavlin_base::utf8_cut(text, index);
    if (index == 0 || index >= text.size()) return index;
    // Whether a cluster ends at `index` depends on what comes before it (regional indicator
    // pairs count from their run's start) and on the character at it.
    const size_t upto = index + tavlin_base::decode_utf8(text, index).length;
    QString qs;
    Starts starts;
    utf8_to_utf16(text.substr(0, upto), qs, starts);
    const auto at = std::lower_bound(starts.begin(), starts.end(), index,
                                     [](const auto& st, size_t b) { return st.first < b; });
    if (at == starts.end() || at->first != index) return index;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, qs);
    finder.setPosition(at->second);
    if (finder.isAtBoundary()) return index;
    const qsizetype unit = finder.toPreviousBoundary();
    if (unit <= 0) return 0;
    return std::lower_bound(starts.begin(), starts.end(), unit,
                            [](const auto& st, qsizetype u) { return st.second < u; })
        ->first;
  }

  FontMetrics metrics(const Font& font, float font_size) override {
    QFontMetricsF m(to_qfont(font, font_size));
    return {static_cast<float>(m.ascent()), static_cast<float>(m.descent())};
  }

 private:
  // Fonts of the user interface and the editor in their few sizes; more means fonts changed.
  static constexpr size_t kMaxCachedFonts = 32;

  static ShapedLine start_line(std::string_view text, float font_size,
                               const std::vector<TextRun>& runs) {
    ShapedLine line;
    line.text = std::string(text);
    line.font_size = font_size;
    line.runs = runs;
    return line;
  }

  static QFont base_font(const std::vector<TextRun>& runs, float font_size) {
    return runs.empty() ? to_qfont({}, font_size) : to_qfont(runs.front().font, font_size);
  }

  // The runs' fonts over the units [from, to) of the stretch `st` (whose characters start at
  // the line's bytes in st.starts).
  static std::vector<FontRange> font_ranges(const Stretch& st, const std::vector<TextRun>& runs,
                                            float font_size, qsizetype from = 0,
                                            qsizetype to = -1) {
    std::vector<FontRange> fonts;
    if (to < 0) to = st.qs.size();
    if (st.starts.empty() || from >= to) return fonts;
    const size_t c0 = st.char_at_unit(from), c1 = st.char_at_unit(to);
    const size_t first = st.starts[c0].first;
    const size_t last = c1 < st.starts.size() ? st.starts[c1].first : st.end_byte;
    // The unit of the first character starting at or after `byte`.
    auto unit_at = [&](size_t byte) {
      auto it = std::lower_bound(st.starts.begin() + static_cast<std::ptrdiff_t>(c0),
                                 st.starts.begin() + static_cast<std::ptrdiff_t>(c1), byte,
                                 [](const auto& s, size_t b) { return s.first < b; });
      return it == st.starts.begin() + static_cast<std::ptrdiff_t>(c1) ? to : it->second;
    };
    size_t byte = 0;
    for (const auto& run : runs) {
      const size_t end = byte + run.len;
      if (end > first && byte < last) {
        const qsizetype a = unit_at(std::max(byte, first)), b = unit_at(std::min(end, last));
        if (a < b) fonts.push_back({a, b, to_qfont(run.font, font_size)});
      }
      if (end >= last) break;
      byte = end;
    }
    return fonts;
  }

  // The piece [from, to) of the stretch (units). A piece of a left-to-right line of several
  // pieces whose characters all need no shaping takes their cached advances.
  std::shared_ptr<const GlyphPiece> shape_piece(const Stretch& st, qsizetype from, qsizetype to,
                                                std::vector<FontRange>& fonts, const QFont& base,
                                                bool rtl, bool multi) {
    auto piece = std::make_shared<GlyphPiece>();
    const QString& qs = st.qs;
    const size_t c0 = st.char_at_unit(from), c1 = st.char_at_unit(to);
    const size_t byte0 = c0 < st.starts.size() ? st.starts[c0].first : st.end_byte;
    const size_t byte1 = c1 < st.starts.size() ? st.starts[c1].first : st.end_byte;
    piece->len = byte1 - byte0;
    piece->units = static_cast<size_t>(to - from);
    piece->glyphs.reserve(c1 - c0);
    size_t f = 0;
    while (f < fonts.size() && fonts[f].to <= from) ++f;
    if (multi && !rtl && std::all_of(qs.constData() + from, qs.constData() + to, [](QChar u) {
          return needs_no_shaping(u.unicode());
        })) {
      qreal x = 0, ascent = 0, descent = 0;
      size_t c = c0;
      size_t k = f;
      CharMetricsCache* base_cache = nullptr;
      for (qsizetype u = from; u < to; ++u) {
        for (; c < c1 && st.starts[c].second <= u; ++c)
          piece->glyphs.push_back({st.starts[c].first - byte0, static_cast<float>(x)});
        while (k < fonts.size() && fonts[k].to <= u) ++k;
        CharMetricsCache* cache;
        if (k < fonts.size() && fonts[k].from <= u) {
          if (!fonts[k].cache) fonts[k].cache = &cache_for(fonts[k].font);
          cache = fonts[k].cache;
        } else {
          if (!base_cache) base_cache = &cache_for(base);
          cache = base_cache;
        }
        const auto& m = cache->at(qs.at(u).unicode());
        x += m.advance;
        ascent = std::max(ascent, m.ascent);
        descent = std::max(descent, m.descent);
      }
      piece->advance = piece->width = x;
      piece->ascent = static_cast<float>(ascent);
      piece->descent = static_cast<float>(descent);
      return piece;
    }
    const bool whole = from == 0 && to == qs.size() && !multi;
    QTextLayout layout(whole ? qs : qs.mid(from, to - from), base);
    QList<QTextLayout::FormatRange> formats;
    for (size_t k = f; k < fonts.size() && fonts[k].from < to; ++k) {
      QTextLayout::FormatRange r;
      r.start = static_cast<int>(std::max(fonts[k].from, from) - from);
      r.length = static_cast<int>(std::min(fonts[k].to, to) - from) - r.start;
      r.format.setFont(fonts[k].font);
      formats.append(r);
    }
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(kTabStop);
    // A piece takes the whole line's direction, not the one its own text would give.
    if (multi) option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine tl = layout.createLine();
    if (tl.isValid()) tl.setLineWidth(1e6);
    layout.endLayout();
    qreal widest = 0;
    for (size_t c = c0; c < c1; ++c) {
      const qreal x = tl.isValid() ? tl.cursorToX(static_cast<int>(st.starts[c].second - from)) : 0;
      piece->glyphs.push_back({st.starts[c].first - byte0, static_cast<float>(x)});
      widest = std::max(widest, x);
    }
    if (tl.isValid()) {
      piece->ascent = static_cast<float>(tl.ascent());
      piece->descent = static_cast<float>(tl.descent());
      widest = std::max(widest, tl.cursorToX(static_cast<int>(to - from)));
      piece->width = tl.naturalTextWidth();
    } else {
      piece->ascent = piece->descent = -1;  // no line: the font's metrics stand in
    }
    piece->advance = widest;
    return piece;
  }

  // Places the pieces (left to right, or right to left in a right-to-left line) and takes the
  // line's extent from them.
  static void finish_line(ShapedLine& line, const QFont& base, bool rtl) {
    line.place_pieces();
    auto& pieces = line.pieces;
    if (rtl) {
      double total = 0;
      for (size_t s = 0; s + 1 < pieces.size(); ++s) total += pieces[s].glyphs->advance;
      double offset = total + pieces.back().glyphs->advance;
      for (auto& p : pieces) {
        offset -= p.glyphs->advance;
        p.x = offset;
      }
    }
    bool any_line = false;
    float ascent = 0, descent = 0;
    double total = 0;
    for (size_t s = 0; s < pieces.size(); ++s) {
      const GlyphPiece& g = *pieces[s].glyphs;
      if (s + 1 < pieces.size()) total += g.advance;
      if (g.ascent < 0) continue;
      any_line = true;
      ascent = std::max(ascent, g.ascent);
      descent = std::max(descent, g.descent);
    }
    QFontMetricsF metrics(base);
    line.ascent = any_line ? ascent : static_cast<float>(metrics.ascent());
    line.descent = any_line ? descent : static_cast<float>(metrics.descent());
    line.width = static_cast<float>(total + pieces.back().glyphs->width);
  }

  CharMetricsCache& cache_for(const QFont& font) {
    auto& slot = caches_[font.key().toStdString()];
    if (!slot) slot = std::make_unique<CharMetricsCache>(font);
    return *slot;
  }

  std::unordered_map<std::string, std::unique_ptr<CharMetricsCache>> caches_;
  Stretch stretch_;
};

}  // namespace

std::vector<qsizetype> shaping_cuts(const QString& text) {
  std::vector<qsizetype> cuts;
  const qsizetype n = text.size();
  if (n <= kShapingPiece) return cuts;
  const bool rtl = text.isRightToLeft();
  // Explicit embeddings and isolates carry levels across any cut: none is safe after one
  // until the text ends.
  qsizetype no_safe_from = n;
  for (qsizetype i = 0; i < n; ++i)
    if (is_explicit_bidi(text.at(i).direction())) {
      no_safe_from = i;
      break;
    }
  qsizetype start = 0;
  for (;;) {
    const qsizetype cut = next_cut(text.constData() + start, n - start, rtl, no_safe_from - start);
    if (cut == 0) break;
    start += cut;
    cuts.push_back(start);
  }
  return cuts;
}

std::unique_ptr<TextSystem> make_qt_text_system() { return std::make_unique<QtTextSystem>(); }

}  // namespace ui::qt
