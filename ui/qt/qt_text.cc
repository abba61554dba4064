// The Qt text system. A line is shaped with QTextLayout; a long line in bounded pieces, and a
// piece that needs no shaping is measured from the cached advances of its characters alone.
#include <QFontMetricsF>
#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/qt/qt_internal.h"
#include "ui/qt/qt_platform.h"

namespace ui::qt {

namespace {

// (byte index, UTF-16 index) of every character start.
using Starts = std::vector<std::pair<size_t, qsizetype>>;

// UTF-16 of `text`, and where each character starts in both. A well-formed sequence is
// decoded here (QString::fromUtf8 per character allocates each time); an ill-formed one goes
// through Qt's decoder and counts as one character.
void utf8_to_utf16(std::string_view text, QString& out, Starts& starts) {
  out.reserve(static_cast<qsizetype>(text.size()));
  starts.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n =
        std::min(utf8_sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    starts.emplace_back(i, out.size());
    const auto* u = reinterpret_cast<const unsigned char*>(text.data() + i);
    if (u[0] < 0x80) {
      out.append(QChar(u[0]));
      i += n;
      continue;
    }
    bool ok = n >= 2 && n <= 4;
    for (size_t k = 1; ok && k < n; ++k) ok = (u[k] & 0xc0) == 0x80;
    char32_t cp = 0;
    if (ok) {
      cp = n == 2 ? (u[0] & 0x1f) : n == 3 ? (u[0] & 0x0f) : (u[0] & 0x07);
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (u[k] & 0x3f);
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[n] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
    }
    if (!ok) {
      out += QString::fromUtf8(text.data() + i, static_cast<qsizetype>(n));
    } else if (cp < 0x10000) {
      out.append(QChar(static_cast<char16_t>(cp)));
    } else {
      out.append(QChar(QChar::highSurrogate(cp)));
      out.append(QChar(QChar::lowSurrogate(cp)));
    }
    i += n;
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
  qsizetype from = 0, to = 0;  // UTF-16
  QFont font;
  CharMetricsCache* cache = nullptr;  // looked up when first needed
};

class QtTextSystem : public TextSystem {
 public:
  ShapedLine shape_line(std::string_view text, float font_size,
                        const std::vector<TextRun>& runs) override {
    ShapedLine line;
    line.text = std::string(text);
    line.font_size = font_size;
    line.runs = runs;
    // Scratch kept between calls: a long line would fault its pages in afresh each time.
    QString& qs = qs_;
    Starts& starts = starts_;
    qs.resize(0);
    starts.clear();
    utf8_to_utf16(text, qs, starts);
    std::vector<FontRange> fonts;
    size_t byte = 0;
    size_t cp = 0;
    for (const auto& run : runs) {
      size_t end = byte + run.len;
      qsizetype from = cp < starts.size() ? starts[cp].second : qs.size();
      while (cp < starts.size() && starts[cp].first < end) ++cp;
      qsizetype to = cp < starts.size() ? starts[cp].second : qs.size();
      if (from < to) fonts.push_back({from, to, to_qfont(run.font, font_size)});
      byte = end;
    }
    QFont base = runs.empty() ? to_qfont({}, font_size) : to_qfont(runs.front().font, font_size);

    // Each piece on its own layout; x within a piece from cursorToX, whose cost grows with
    // the piece, so pieces stay short. A piece of a left-to-right line whose characters all
    // need no shaping takes their cached advances instead.
    std::vector<qsizetype> ends = shaping_cuts(qs);
    ends.push_back(qs.size());
    const bool rtl = qs.isRightToLeft();
    if (ends.size() > 1 && caches_.size() > kMaxCachedFonts) caches_.clear();
    CharMetricsCache* base_cache = nullptr;
    std::vector<qreal>& local = local_;
    local.assign(starts.size(), 0);
    std::vector<qreal> advance(ends.size(), 0);
    std::vector<size_t> first_cp(ends.size() + 1, starts.size());
    bool any_line = false;
    qreal ascent = 0, descent = 0, last_natural = 0;
    size_t c = 0;  // code point
    size_t f = 0;  // font range
    qsizetype from = 0;
    for (size_t s = 0; s < ends.size(); ++s) {
      qsizetype to = ends[s];
      first_cp[s] = c;
      while (f < fonts.size() && fonts[f].to <= from) ++f;
      if (ends.size() > 1 && !rtl &&
          std::all_of(qs.constData() + from, qs.constData() + to,
                      [](QChar u) { return needs_no_shaping(u.unicode()); })) {
        qreal x = 0;
        size_t k = f;
        for (qsizetype u = from; u < to; ++u) {
          for (; c < starts.size() && starts[c].second <= u; ++c) local[c] = x;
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
        any_line = true;
        advance[s] = x;
        last_natural = x;
        from = to;
        continue;
      }
      QTextLayout layout(ends.size() == 1 ? qs : qs.mid(from, to - from), base);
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
      // A piece takes the whole line's direction, not the one its own text would give.
      if (ends.size() > 1) option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
      layout.setTextOption(option);
      layout.beginLayout();
      QTextLine tl = layout.createLine();
      if (tl.isValid()) tl.setLineWidth(1e6);
      layout.endLayout();
      qreal widest = 0;
      for (; c < starts.size() && starts[c].second < to; ++c) {
        if (!tl.isValid()) continue;
        local[c] = tl.cursorToX(static_cast<int>(starts[c].second - from));
        widest = std::max(widest, local[c]);
      }
      if (tl.isValid()) {
        any_line = true;
        ascent = std::max(ascent, tl.ascent());
        descent = std::max(descent, tl.descent());
        widest = std::max(widest, tl.cursorToX(static_cast<int>(to - from)));
        last_natural = tl.naturalTextWidth();
      }
      advance[s] = widest;
      from = to;
    }
    first_cp[ends.size()] = starts.size();
    QFontMetricsF metrics(base);
    line.ascent = static_cast<float>(any_line ? ascent : metrics.ascent());
    line.descent = static_cast<float>(any_line ? descent : metrics.descent());
    // Pieces sit left to right in a left-to-right line, right to left in a right-to-left one.
    qreal total = 0;
    for (size_t s = 0; s + 1 < ends.size(); ++s) total += advance[s];
    line.width = static_cast<float>(total + last_natural);
    line.glyphs.reserve(starts.size());
    qreal offset = rtl ? total + advance.back() : 0;
    for (size_t s = 0; s < ends.size(); ++s) {
      if (rtl) offset -= advance[s];
      for (size_t k = first_cp[s]; k < first_cp[s + 1]; ++k)
        line.glyphs.push_back({starts[k].first, static_cast<float>(offset + local[k])});
      if (!rtl) offset += advance[s];
    }
    return line;
  }
  FontMetrics metrics(const Font& font, float font_size) override {
    QFontMetricsF m(to_qfont(font, font_size));
    return {static_cast<float>(m.ascent()), static_cast<float>(m.descent())};
  }

 private:
  // Fonts of the user interface and the editor in their few sizes; more means fonts changed.
  static constexpr size_t kMaxCachedFonts = 32;

  CharMetricsCache& cache_for(const QFont& font) {
    auto& slot = caches_[font.key().toStdString()];
    if (!slot) slot = std::make_unique<CharMetricsCache>(font);
    return *slot;
  }

  std::unordered_map<std::string, std::unique_ptr<CharMetricsCache>> caches_;
  QString qs_;
  Starts starts_;
  std::vector<qreal> local_;
};

}  // namespace

namespace {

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

// Whether `d` is a strong direction matching the paragraph's.
bool is_strong(QChar::Direction d, bool rtl) {
  return rtl ? (d == QChar::DirR || d == QChar::DirAL) : d == QChar::DirL;
}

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
  auto direction_at = [&](qsizetype i) {
    char32_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate())
      c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
    else if (QChar::isLowSurrogate(c) && i > 0 && text.at(i - 1).isHighSurrogate())
      c = QChar::surrogateToUcs4(text.at(i - 1), text.at(i));
    return QChar::direction(c);
  };
  qsizetype start = 0;
  qsizetype i = start + kShapingPiece;
  while (n - start > kShapingPiece) {
    // A safe cut: after a space that sits between two strong characters of the paragraph's
    // direction, so bidi levels on both sides are the paragraph's and shaping meets a word
    // boundary.
    qsizetype cut = -1;
    const qsizetype limit = std::min(n - 1, start + kShapingPieceMax);
    for (; i < limit; ++i) {
      if (i >= no_safe_from) break;
      if (text.at(i - 1) == u' ' && i >= 2 && is_strong(direction_at(i), rtl) &&
          is_strong(direction_at(i - 2), rtl)) {
        cut = i;
        break;
      }
    }
    if (cut < 0) {
      if (n - start <= kShapingPieceMax) break;
      // No safe cut near: the last grapheme boundary within the longest piece.
      QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + start,
                                 kShapingPieceMax);
      finder.setPosition(kShapingPieceMax);
      qsizetype b = finder.toPreviousBoundary();
      cut = start + (b > 0 ? b : kShapingPieceMax);
    }
    cuts.push_back(cut);
    start = cut;
    i = start + kShapingPiece;
  }
  return cuts;
}
std::unique_ptr<TextSystem> make_qt_text_system() { return std::make_unique<QtTextSystem>(); }

}  // namespace ui::qt
