// What a frame paints, in order: quads, glyph runs, underlines and clips. The Qt backend
// paints it with QPainter; the test backend keeps it for assertions.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "ui/color.h"
#include "ui/geometry.h"
#include "ui/text.h"

namespace ui {

struct Quad {
  Bounds bounds;
  Hsla background = transparent();
  Edges<float> border_widths;
  Hsla border_color = transparent();
  float corner_radius = 0;
  friend bool operator==(const Quad&, const Quad&) = default;
};

// Characters of one style on one row. `origin` is the top left of the row at the run's
// first character; `baseline` is the y of the baseline.
struct GlyphRun {
  Point origin;
  float baseline = 0;
  std::string text;
  std::vector<float> xs;  // x of each character relative to origin.x
  Font font;
  float font_size = 0;
  Hsla color = black();
  friend bool operator==(const GlyphRun&, const GlyphRun&) = default;
};

struct Underline {
  Point origin;
  float width = 0;
  float thickness = 1;
  Hsla color = black();
  bool wavy = false;
  friend bool operator==(const Underline&, const Underline&) = default;
};

struct PushClip {
  Bounds bounds;
  friend bool operator==(const PushClip&, const PushClip&) = default;
};
struct PopClip {
  friend bool operator==(const PopClip&, const PopClip&) = default;
};

using DisplayItem = std::variant<Quad, GlyphRun, Underline, PushClip, PopClip>;

struct DisplayList {
  std::vector<DisplayItem> items;
  // Item by item: two equal lists paint the same pixels.
  friend bool operator==(const DisplayList&, const DisplayList&) = default;

  void clear() { items.clear(); }
  // One line per item, for test failure messages and snapshots.
  std::string dump() const;
  // The glyph runs whose text contains `needle`, in paint order.
  std::vector<const GlyphRun*> runs_containing(std::string_view needle) const;
  // The topmost quad with a visible background that contains `p`.
  const Quad* quad_at(Point p) const;
};

}  // namespace ui
