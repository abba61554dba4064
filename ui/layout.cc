/*
 * Lays out the element tree as single-line flex containers, measuring and placing with the same
 * code. measure_node answers how big a node is for optional width and height, caching a few
 * answers on the node; flex builds the children's items, resolves their main sizes against the
 * space and their cross sizes against the line, and, given an App, places each child with
 * place_node, which recurses. Leaves with their own measure and nodes that lay out their own
 * children end the recursion; min-content widths bound how far items shrink.
 */
#include "ui/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/window.h"

namespace ui {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The narrowest the content of `n` can be, ignoring its own width.
float content_min_width(ElementNode& n, Window& window);

float horizontal_extra(const Style& s) {
  return s.padding.left + s.padding.right + s.border_widths.left + s.border_widths.right;
}
float vertical_extra(const Style& s) {
  return s.padding.top + s.padding.bottom + s.border_widths.top + s.border_widths.bottom;
}
float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// One in-flow child's flex state; main and cross are border-box sizes along and across the
// container's direction, with margins kept apart.
struct Item {
  ElementNode* node = nullptr;
  float basis = 0, min_main = 0, max_main = kInf, hyp = 0, main = 0, cross = 0;
  float m_main_start = 0, m_main_end = 0, m_cross_start = 0, m_cross_end = 0;
  std::optional<float> explicit_cross;
  // The width of a column's item that is not stretched (see fit_content_width).
  std::optional<float> fitted_cross;
  float min_cross = 0, max_cross = kInf;
  Align align = Align::Stretch;
  bool frozen = false;
};

Size flex(ElementNode& n, std::optional<float> inner_w, std::optional<float> inner_h,
          Window& window, App* commit, Point origin);

// A border-box width `w` within the node's own min and max widths (the max wins).
float limited_width(const Style& s, float w) {
  // Min is applied before max, so with min 200 and max 150 a width of 100 becomes 150.
  if (auto mw = s.min_width.resolve(std::nullopt)) w = std::max(w, *mw);
  if (auto mw = s.max_width.resolve(std::nullopt)) w = std::min(w, *mw);
  return w;
}

// The width of a node that sets none and is not stretched: its content's width, but
// wrapping before it overflows `avail` as long as its longest word fits.
float fit_content_width(ElementNode& n, std::optional<float> avail, Window& window) {
  // Example: content 300 wide with min content 80: avail 200 gives 200, avail 50 gives 80, no
  // avail gives 300.
  float w = measure_node(n, std::nullopt, std::nullopt, window).width;
  if (avail) w = std::min(w, std::max(min_content_width(n, window), *avail));
  return w;
}

// The flex item of in-flow child `c` of a container styled `st`: margins, cross
// limits, basis and hypothetical main size.
Item flex_item(ElementNode& c, const Style& st, bool row, std::optional<float> main_avail,
               std::optional<float> cross_avail, Window& window) {
  const Style& cs = c.style;
  Item it;
  it.node = &c;
  // In a row, main is horizontal: main margins are left and right, cross margins top and bottom; a
  // column swaps them.
  it.m_main_start = row ? cs.margin.left : cs.margin.top;
  it.m_main_end = row ? cs.margin.right : cs.margin.bottom;
  it.m_cross_start = row ? cs.margin.top : cs.margin.left;
  it.m_cross_end = row ? cs.margin.bottom : cs.margin.right;
  const Length& main_len = row ? cs.width : cs.height;
  const Length& cross_len = row ? cs.height : cs.width;
  std::optional<float> explicit_main = main_len.resolve(main_avail);
  it.explicit_cross = cross_len.resolve(cross_avail);
  it.align = cs.align_self.value_or(st.align_items);
  const Length& min_cross = row ? cs.min_height : cs.min_width;
  const Length& max_cross = row ? cs.max_height : cs.max_width;
  it.min_cross = min_cross.resolve(cross_avail).value_or(0);
  it.max_cross = max_cross.resolve(cross_avail).value_or(kInf);
  std::optional<float> known_cross = it.explicit_cross;
  // A stretched item's cross size is the available cross size less its margins, known before
  // measuring so that wrapping content is measured at its final width.
  if (!known_cross && it.align == Align::Stretch && cross_avail) {
    known_cross = std::max(0.f, *cross_avail - it.m_cross_start - it.m_cross_end);
  } else if (!known_cross && !row) {
    // A column's height depends on its items' widths (wrapped text), so an item that is
    // not stretched gets its width before its height is measured.
    std::optional<float> avail;
    if (cross_avail) avail = std::max(0.f, *cross_avail - it.m_cross_start - it.m_cross_end);
    it.fitted_cross = clampf(fit_content_width(c, avail, window), it.min_cross, it.max_cross);
    known_cross = it.fitted_cross;
  }
  if (known_cross) known_cross = clampf(*known_cross, it.min_cross, it.max_cross);

  // Measured lazily, with the cross size fixed when known, so a row's height or a column's width
  // constrains the content.
  auto content_main = [&]() {
    Size s = row ? measure_node(c, std::nullopt, known_cross, window)
                 : measure_node(c, known_cross, std::nullopt, window);
    return row ? s.width : s.height;
  };
  // Basis precedence: the basis style, then the explicit main size, then the content's size.
  if (auto b = cs.basis.resolve(main_avail))
    it.basis = *b;
  else if (explicit_main)
    it.basis = *explicit_main;
  else
    it.basis = content_main();

  const Length& min_main = row ? cs.min_width : cs.min_height;
  const Length& max_main = row ? cs.max_width : cs.max_height;
  it.max_main = max_main.resolve(main_avail).value_or(kInf);
  // Min main size: an explicit minimum; else 0 for an item that clips or scrolls along the axis;
  // else its content minimum (narrowest width in a row, full content height in a column); else,
  // with an explicit size, the smaller of that size and the content.
  if (auto m = min_main.resolve(main_avail)) {
    it.min_main = *m;
  } else if ((row ? cs.overflow_x : cs.overflow_y) != Overflow::Visible) {
    it.min_main = 0;
  } else if (!explicit_main) {
    it.min_main = row ? min_content_width(c, window) : content_main();
  } else {
    // An explicit size is a minimum only as far as the content needs it.
    float content;
    if (row) {
      content = content_min_width(c, window);
    } else if (c.has_measure()) {
      content = c.measure(known_cross, std::nullopt, window).height;
    } else {
      std::optional<float> iw;
      if (known_cross) iw = std::max(0.f, *known_cross - horizontal_extra(cs));
      content = flex(c, iw, std::nullopt, window, nullptr, {}).height + vertical_extra(cs);
    }
    // Example: width 50 with content needing 80 gives min 50; width 100 with content needing 80
    // gives min 80, so the item may shrink to 80 but not below.
    it.min_main = std::min(*explicit_main, content);
  }
  it.hyp = clampf(it.basis, it.min_main, it.max_main);
  it.main = it.hyp;
  return it;
}

// Grows or shrinks the items' main sizes to fill `main_avail`, freezing items
// at their limits until no limit is violated.
void resolve_main_sizes(std::vector<Item>& items, float gaps, float main_avail, bool growing) {
  for (auto& it : items) {
    float factor = growing ? it.node->style.grow : it.node->style.shrink;
    // Items that cannot flex start frozen at hyp: a zero factor, a basis the max already pulled
    // down while growing, or one the min pushed up while shrinking.
    it.frozen = factor == 0 || (growing && it.basis > it.hyp) || (!growing && it.basis < it.hyp);
    it.main = it.frozen ? it.hyp : it.basis;
  }
  // Each round spreads the free space over unfrozen items, clamps them, and freezes items
  // according to the total violation; at most 16 rounds run.
  for (int guard = 0; guard < 16; ++guard) {
    float used = gaps, factors = 0;
    for (auto& it : items) {
      used += (it.frozen ? it.main : it.basis) + it.m_main_start + it.m_main_end;
      // Shrinking is weighted by shrink times basis, so larger items give up more space.
      if (!it.frozen) factors += growing ? it.node->style.grow : it.node->style.shrink * it.basis;
    }
    float free = main_avail - used;
    bool any_unfrozen = false;
    float violation = 0;
    for (auto& it : items) {
      if (it.frozen) continue;
      any_unfrozen = true;
      float target = it.basis;
      if (factors > 0) {
        if (growing) {
          float sum_grow = factors;
          // Grow factors summing below 1 hand out only that fraction of the free space. Example:
          // free 100 and one item with grow 0.5 gets 50 more.
          float share = sum_grow < 1 ? free * sum_grow : free;
          target = it.basis + share * it.node->style.grow / sum_grow;
        } else {
          // Example: bases 100 and 300, shrink 1 each, free -80: factors 400, so they lose 20 and
          // 60.
          target = it.basis + free * (it.node->style.shrink * it.basis) / factors;
        }
      }
      float clamped = clampf(target, it.min_main, it.max_main);
      violation += clamped - target;
      it.main = clamped;
    }
    if (!any_unfrozen) break;
    bool done = true;
    for (auto& it : items) {
      if (it.frozen) continue;
      // With positive violation only items stuck at their min freeze, with negative only those at
      // their max; the others are redistributed next round.
      if (violation == 0 || (violation > 0 && it.main == it.min_main) ||
          (violation < 0 && it.main == it.max_main)) {
        it.frozen = true;
      } else {
        done = false;
      }
    }
    if (violation == 0 || done) {
      for (auto& it : items) it.frozen = true;
      break;
    }
  }
}

// Sets the items' cross sizes before stretching; returns the largest outer one.
float cross_sizes(std::vector<Item>& items, bool row, std::optional<float> cross_avail,
                  Window& window) {
  float content_cross = 0;
  for (auto& it : items) {
    // Cross size precedence: explicit, then fitted (an unstretched column item), then measured
    // with the resolved main size fixed.
    if (it.explicit_cross) {
      it.cross = *it.explicit_cross;
    } else if (it.fitted_cross) {
      it.cross = *it.fitted_cross;
    } else {
      Size s = row ? measure_node(*it.node, it.main, std::nullopt, window)
                   : measure_node(*it.node, std::nullopt, it.main, window);
      // Without a known cross size, a stretched item keeps its measured size here; flex stretches
      // it to the line afterwards.
      if (it.align == Align::Stretch && cross_avail)
        it.cross = *cross_avail - it.m_cross_start - it.m_cross_end;
      else
        it.cross = row ? s.height : s.width;
    }
    it.cross = clampf(it.cross, it.min_cross, it.max_cross);
    content_cross = std::max(content_cross, it.cross + it.m_cross_start + it.m_cross_end);
  }
  return content_cross;
}

// Places the items along the main axis after `justify`, leaving `free` space,
// and across the line of size `line_cross` after each item's alignment.
void place_items(std::vector<Item>& items, const Style& st, bool row, float free, float line_cross,
                 Point origin, Window& window, App& commit) {
  float pos = 0, between = st.gap;
  // Justify only distributes positive free space; an overflowing line starts at its origin with
  // plain gaps.
  if (free > 0) {
    size_t count = items.size();
    switch (st.justify) {
      case Justify::Start:
        break;
      case Justify::End:
        pos = free;
        break;
      case Justify::Center:
        pos = free / 2;
        break;
      case Justify::SpaceBetween:
        if (count > 1) between += free / static_cast<float>(count - 1);
        break;
      case Justify::SpaceAround:
        // Example: free 90 over 3 items gives 30 each: the first starts at 15 and each gap grows
        // by 30.
        if (count > 0) {
          float each = free / static_cast<float>(count);
          pos = each / 2;
          between += each;
        }
        break;
    }
  }
  for (auto& it : items) {
    pos += it.m_main_start;
    float cross_pos = it.m_cross_start;
    // room is the line's cross size left around the item; End puts all of it before the item,
    // Center half, and other alignments none.
    float room = line_cross - it.cross - it.m_cross_start - it.m_cross_end;
    if (it.align == Align::End) cross_pos += room;
    if (it.align == Align::Center) cross_pos += room / 2;
    Bounds b = row ? Bounds{{origin.x + pos, origin.y + cross_pos}, {it.main, it.cross}}
                   : Bounds{{origin.x + cross_pos, origin.y + pos}, {it.cross, it.main}};
    place_node(*it.node, b, window, commit);
    pos += it.main + it.m_main_end + between;
  }
}

// Places the absolute children of `n` over its padding box; the inner box has
// its top left at `origin` and measures `inner`.
void place_absolute(ElementNode& n, Size inner, Point origin, Window& window, App& commit) {
  const Style& st = n.style;
  // Insets are measured from the padding box, which is the inner box grown by the padding on each
  // side.
  const float pw = inner.width + st.padding.left + st.padding.right;
  const float ph = inner.height + st.padding.top + st.padding.bottom;
  const Point po{origin.x - st.padding.left, origin.y - st.padding.top};
  for (auto& child : n.children) {
    ElementNode& c = *child;
    const Style& cs = c.style;
    if (cs.position != Position::Absolute) continue;
    std::optional<float> w = cs.width.resolve(pw), h = cs.height.resolve(ph);
    // Opposite insets without a size set the size. Example: padding box 200 wide, left 10, right
    // 20 gives width 170.
    if (!w && cs.inset.left && cs.inset.right) w = pw - *cs.inset.left - *cs.inset.right;
    if (!h && cs.inset.top && cs.inset.bottom) h = ph - *cs.inset.top - *cs.inset.bottom;
    Size s = measure_node(c, w, h, window);
    // left wins over right and top over bottom; with neither, the child sits at the padding box's
    // top left.
    float x = cs.inset.left    ? po.x + *cs.inset.left
              : cs.inset.right ? po.x + pw - *cs.inset.right - s.width
                               : po.x;
    float y = cs.inset.top      ? po.y + *cs.inset.top
              : cs.inset.bottom ? po.y + ph - *cs.inset.bottom - s.height
                                : po.y;
    place_node(c, {{x, y}, s}, window, commit);
  }
}

// Lays out the in-flow children of `n` in its inner box; returns the content size. With
// `commit`, places the children (and the absolute ones) at `origin` (the inner box's top left).
Size flex(ElementNode& n, std::optional<float> inner_w, std::optional<float> inner_h,
          Window& window, App* commit, Point origin) {
  const Style& st = n.style;
  const bool row = st.direction == FlexDirection::Row;
  // Content of a scrolling container keeps its size along the scroll axis.
  const bool scrolls = (row ? st.overflow_x : st.overflow_y) == Overflow::Scroll;
  // No available main size means items keep their hypothetical sizes and the content may grow past
  // the container.
  const std::optional<float> main_avail = scrolls ? std::nullopt : row ? inner_w : inner_h;
  const std::optional<float> cross_avail = row ? inner_h : inner_w;

  std::vector<Item> items;
  items.reserve(n.children.size());
  for (auto& child : n.children) {
    if (child->style.position == Position::Absolute) continue;
    items.push_back(flex_item(*child, st, row, main_avail, cross_avail, window));
  }

  const float gaps = items.empty() ? 0 : st.gap * static_cast<float>(items.size() - 1);
  auto outer_sum = [&](bool use_main) {
    float s = gaps;
    for (auto& it : items) s += (use_main ? it.main : it.hyp) + it.m_main_start + it.m_main_end;
    return s;
  };

  // Items grow when their hypothetical outer sizes plus gaps fall short of the space, and shrink
  // otherwise; with no main space nothing is resolved.
  if (main_avail) resolve_main_sizes(items, gaps, *main_avail, outer_sum(false) < *main_avail);

  // Cross sizes.
  const float content_cross = cross_sizes(items, row, cross_avail, window);
  // Lines are single, so the line's cross size is the container's inner cross size, or the largest
  // item's outer size when that is unknown.
  const float line_cross = cross_avail.value_or(content_cross);
  // Stretching happens after content_cross is taken, so an unknown line size is set by the
  // unstretched items.
  for (auto& it : items)
    if (!it.explicit_cross && it.align == Align::Stretch)
      it.cross = clampf(line_cross - it.m_cross_start - it.m_cross_end, it.min_cross, it.max_cross);

  const float content_main = outer_sum(true);
  Size content = row ? Size{content_main, content_cross} : Size{content_cross, content_main};
  if (!commit) return content;

  // Positions.
  place_items(items, st, row, main_avail ? *main_avail - content_main : 0, line_cross, origin,
              window, *commit);
  // Absolute children see the inner box where its sizes are known, else the content size.
  place_absolute(n, {inner_w.value_or(content.width), inner_h.value_or(content.height)}, origin,
                 window, *commit);
  return content;
}

}  // namespace

Size measure_node(ElementNode& n, std::optional<float> width, std::optional<float> height,
                  Window& window) {
  // A hit returns the stored size without laying out again; the cache keeps at most four entries,
  // the oldest dropped first.
  for (auto& e : n.measure_cache)
    if (e.width == width && e.height == height) return e.size;
  const Style& st = n.style;
  if (!width) width = st.width.resolve(std::nullopt);
  if (!height) height = st.height.resolve(std::nullopt);
  Size result;
  if (width && height) {
    result = {*width, *height};
  } else if (n.has_measure()) {
    result = n.measure(width, height, window);
    // Wrapped content is as high as it is at the width it gets, not at its widest.
    if (!width && limited_width(st, result.width) != result.width) {
      width = limited_width(st, result.width);
      result = n.measure(width, height, window);
    }
    if (width) result.width = *width;
    if (height) result.height = *height;
  } else if (n.lays_out_children()) {
    result = {width.value_or(0), height.value_or(0)};
  } else {
    const float hx = horizontal_extra(st), vx = vertical_extra(st);
    std::optional<float> iw, ih;
    if (height) ih = std::max(0.f, *height - vx);
    if (!width) {
      // Width free: measure the content at its widest; if that breaks the node's min or max width,
      // lay out again at the limited width so the height matches.
      Size content = flex(n, std::nullopt, ih, window, nullptr, {});
      const float widest = content.width + hx;
      if (limited_width(st, widest) == widest)
        result = {widest, height ? *height : content.height + vx};
      else
        width = limited_width(st, widest);
    }
    if (width) {
      iw = std::max(0.f, *width - hx);
      Size content = flex(n, iw, ih, window, nullptr, {});
      result = {*width, height ? *height : content.height + vx};
    }
  }
  if (auto mw = st.min_width.resolve(std::nullopt)) result.width = std::max(result.width, *mw);
  if (auto mh = st.min_height.resolve(std::nullopt)) result.height = std::max(result.height, *mh);
  if (auto mw = st.max_width.resolve(std::nullopt)) result.width = std::min(result.width, *mw);
  if (auto mh = st.max_height.resolve(std::nullopt)) result.height = std::min(result.height, *mh);
  if (n.measure_cache.size() >= 4) n.measure_cache.erase(n.measure_cache.begin());
  n.measure_cache.push_back({width, height, result});
  return result;
}

float min_content_width(ElementNode& n, Window& window) {
  if (n.min_content_width_cache) return *n.min_content_width_cache;
  float result;
  if (auto w = n.style.width.resolve(std::nullopt))
    result = *w;
  else
    result = content_min_width(n, window);
  if (auto mw = n.style.min_width.resolve(std::nullopt)) result = std::max(result, *mw);
  n.min_content_width_cache = result;
  return result;
}

namespace {
float content_min_width(ElementNode& n, Window& window) {
  const Style& st = n.style;
  float result;
  if (auto* t = dynamic_cast<TextNode*>(&n)) {
    // Without wrapping the whole line; with it, the widest word (rows break inside a word
    // only when the word alone is wider than the row).
    t->measure(std::nullopt, std::nullopt, window);
    float widest = 0;
    for (auto& line : t->lines) {
      if (!t->text_style.wrap) {
        widest = std::max(widest, line.line.width);
        continue;
      }
      const ShapedLine& l = line.line;
      size_t word_start = 0;
      for (size_t i = 0; i <= l.len(); ++i) {
        // Rows break after spaces and tabs (wrap_boundaries).
        if (i == l.len() || l.text[i] == ' ' || l.text[i] == '\t') {
          // A word runs from word_start up to, not including, the space or tab, and its extent is
          // read at that break.
          if (i > word_start)
            widest = std::max(widest, static_cast<float>(RowPositions(l, word_start).x(i)));
          word_start = i + 1;
        }
      }
    }
    t->measured_width.reset();
    result = widest;
  } else if (n.has_measure() || n.lays_out_children()) {
    result = 0;
  } else {
    const bool row = st.direction == FlexDirection::Row;
    float sum = 0, widest = 0;
    size_t count = 0;
    for (auto& c : n.children) {
      if (c->style.position == Position::Absolute) continue;
      // A child's minimum: its min_width if set, else 0 when it clips horizontally, else its own
      // min-content width, plus its horizontal margins.
      float mw =
          c->style.min_width.resolve(std::nullopt)
              .value_or(c->style.overflow_x != Overflow::Visible ? 0
                                                                 : min_content_width(*c, window));
      mw += c->style.margin.left + c->style.margin.right;
      sum += mw;
      widest = std::max(widest, mw);
      ++count;
    }
    if (row && count > 1) sum += st.gap * static_cast<float>(count - 1);
    // A row needs all children side by side with gaps, a column only its widest child; padding and
    // border are added to both.
    result = (row ? sum : widest) + horizontal_extra(st);
  }
  return result;
}
}  // namespace

void place_node(ElementNode& n, Bounds box, Window& window, App& app) {
  // Leaves get a final measure at the box's size, nodes with their own layout do theirs, and
  // containers lay out their children in the inner box inside border and padding.
  n.bounds = box;
  if (n.has_measure()) {
    n.measure(box.size.width, box.size.height, window);
    return;
  }
  if (n.lays_out_children()) {
    n.layout_children(window, app);
    return;
  }
  const Style& st = n.style;
  Point origin{box.origin.x + st.border_widths.left + st.padding.left,
               box.origin.y + st.border_widths.top + st.padding.top};
  float iw = std::max(0.f, box.size.width - horizontal_extra(st));
  float ih = std::max(0.f, box.size.height - vertical_extra(st));
  Size content = flex(n, iw, ih, window, &app, origin);
  n.content_height = content.height;
}

// Moves the node and its whole subtree by (dx, dy) without laying anything out again.
void translate_node(ElementNode& n, float dx, float dy) {
  n.bounds.origin.x += dx;
  n.bounds.origin.y += dy;
  for (auto& c : n.children) translate_node(*c, dx, dy);
}

}  // namespace ui
