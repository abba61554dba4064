/*
 * Writes a display list as one text line per item, for comparing rendering output as text, and
 * finds glyph runs by their text and the topmost opaque quad under a point.
 */
#include "ui/display_list.h"

#include <charconv>

namespace ui {

namespace {
std::string num(float v) {
  char buf[32];
  // `to_chars` writes the shortest form that reads back as the same float, for example "800" or
  // "1.5".
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
std::string bounds_text(const Bounds& b) {
  return num(b.origin.x) + "," + num(b.origin.y) + " " + num(b.size.width) + "x" +
         num(b.size.height);
}
std::string color_text(const Hsla& c) {
  return "hsla(" + num(c.h) + "," + num(c.s) + "," + num(c.l) + "," + num(c.a) + ")";
}
}  // namespace

std::string DisplayList::dump() const {
  std::string out;
  for (const auto& item : items) {
    if (auto* q = std::get_if<Quad>(&item)) {
      out += "quad " + bounds_text(q->bounds) + " bg " + color_text(q->background);
      // The border is written only when some width is nonzero, so plain quads stay on a short
      // line.
      if (q->border_widths != Edges<float>{})
        out += " border " + num(q->border_widths.top) + "," + num(q->border_widths.right) + "," +
               num(q->border_widths.bottom) + "," + num(q->border_widths.left) + " " +
               color_text(q->border_color);
      if (q->corner_radius > 0) out += " radius " + num(q->corner_radius);
    } else if (auto* g = std::get_if<GlyphRun>(&item)) {
      out += "text \"" + g->text + "\" at " + num(g->origin.x) + "," + num(g->origin.y) + " size " +
             num(g->font_size) + " " + color_text(g->color);
    } else if (auto* u = std::get_if<Underline>(&item)) {
      out += "underline " + num(u->origin.x) + "," + num(u->origin.y) + " w " + num(u->width);
    } else if (auto* c = std::get_if<PushClip>(&item)) {
      out += "clip " + bounds_text(c->bounds);
    } else {
      out += "end clip";
    }
    out += "\n";
  }
  return out;
}

// The returned pointers point into `items` and stay valid only while the list is unchanged.
std::vector<const GlyphRun*> DisplayList::runs_containing(std::string_view needle) const {
  std::vector<const GlyphRun*> out;
  for (const auto& item : items)
    if (auto* g = std::get_if<GlyphRun>(&item))
      if (g->text.find(needle) != std::string::npos) out.push_back(g);
  return out;
}

// Later items overwrite `found`, so the last matching quad, the one painted on top, is returned.
// Transparent backgrounds never match.
const Quad* DisplayList::quad_at(Point p) const {
  const Quad* found = nullptr;
  for (const auto& item : items)
    if (auto* q = std::get_if<Quad>(&item))
      if (!q->background.is_transparent() && q->bounds.contains(p)) found = q;
  return found;
}

}  // namespace ui
