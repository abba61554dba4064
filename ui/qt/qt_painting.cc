// Painting a display list with QPainter, and the colours and fonts it takes.
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "ui/qt/qt_internal.h"
#include "ui/qt/qt_platform.h"

namespace ui::qt {

QColor to_qcolor(const Hsla& c) {
  Rgba r = c.to_rgba();
  return QColor::fromRgbF(r.r, r.g, r.b, r.a);
}

QFont to_qfont(const Font& f, float size) {
  QFont font;
  if (f.family.empty()) {
    font = QGuiApplication::font();
  } else if (f.family == kMonospaceFamily) {
    // The desktop's fixed font (its settings where a platform theme reads them, else
    // fontconfig's "monospace"); the hint keeps a fallback fixed-width too.
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
  } else {
    font = QFont(QString::fromStdString(f.family));
  }
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(static_cast<int>(f.weight), 1, 1000)));
  font.setItalic(f.italic);
  return font;
}

namespace {

// A run's text at its origin. A run with tabs is drawn a stretch between tabs at a time, each
// at its glyph's x: the tab spans what the layout measured for it, with stops on the row
// rather than on where the run begins.
void draw_run(QPainter& p, const GlyphRun& g) {
  const std::string& text = g.text;
  if (text.find('\t') == std::string::npos) {
    p.drawText(QPointF(g.origin.x, g.baseline), QString::fromStdString(text));
    return;
  }
  size_t from = 0, from_glyph = 0, glyph = 0;  // xs has one x per character
  for (size_t i = 0;; ++glyph) {
    const bool end = i >= text.size();
    if (end || text[i] == '\t') {
      if (i > from && from_glyph < g.xs.size())
        p.drawText(QPointF(g.origin.x + g.xs[from_glyph], g.baseline),
                   QString::fromUtf8(text.data() + from, static_cast<qsizetype>(i - from)));
      if (end) return;
      from = i + 1;
      from_glyph = glyph + 1;
      i = from;
      continue;
    }
    i += tavlin_base::decode_utf8(text, i).length;
  }
}

}  // namespace

void paint_display_list(QPainter& p, const DisplayList& list) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  int clips = 0;
  std::vector<QPainterPath> saved;
  for (const auto& item : list.items) {
    if (auto* q = std::get_if<Quad>(&item)) {
      QRectF r(q->bounds.origin.x, q->bounds.origin.y, q->bounds.size.width, q->bounds.size.height);
      QPainterPath outer;
      outer.addRoundedRect(r, q->corner_radius, q->corner_radius);
      const auto& bw = q->border_widths;
      bool border = (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0) &&
                    !q->border_color.is_transparent();
      if (border) {
        QRectF inner = r.adjusted(bw.left, bw.top, -bw.right, -bw.bottom);
        QPainterPath in;
        float radius = std::max(0.f, q->corner_radius - std::max({bw.top, bw.left}));
        in.addRoundedRect(inner, radius, radius);
        if (!q->background.is_transparent()) p.fillPath(in, to_qcolor(q->background));
        p.fillPath(outer.subtracted(in), to_qcolor(q->border_color));
      } else if (!q->background.is_transparent()) {
        if (q->corner_radius > 0)
          p.fillPath(outer, to_qcolor(q->background));
        else
          p.fillRect(r, to_qcolor(q->background));
      }
    } else if (auto* g = std::get_if<GlyphRun>(&item)) {
      p.setFont(to_qfont(g->font, g->font_size));
      p.setPen(to_qcolor(g->color));
      draw_run(p, *g);
    } else if (auto* u = std::get_if<Underline>(&item)) {
      p.fillRect(QRectF(u->origin.x, u->origin.y, u->width, u->thickness), to_qcolor(u->color));
    } else if (auto* c = std::get_if<PushClip>(&item)) {
      p.save();
      ++clips;
      p.setClipRect(QRectF(c->bounds.origin.x, c->bounds.origin.y, c->bounds.size.width,
                           c->bounds.size.height),
                    Qt::IntersectClip);
    } else if (std::get_if<PopClip>(&item)) {
      if (clips > 0) {
        p.restore();
        --clips;
      }
    }
  }
  while (clips-- > 0) p.restore();
}

QImage render_display_list(const DisplayList& list, Size size, const QColor& clear) {
  QImage image(static_cast<int>(size.width), static_cast<int>(size.height),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(clear);
  QPainter p(&image);
  paint_display_list(p, list);
  p.end();
  return image;
}

}  // namespace ui::qt
