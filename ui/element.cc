/*
 * Builds the node tree behind elements and lays out, scrolls and paints it. The free builders make
 * text, custom and uniform-list nodes. DivNode moves its children up by a clamped scroll offset
 * during prepaint, then paints a background or border quad and clips. It paints the children
 * inside the content mask and registers the rest only for focus. TextNode turns highlights into
 * styled runs, then shapes and caches lines per width in measure, which paint then reads.
 * UniformListNode measures row 0 to get a fixed row height and builds only the rows that the
 * scroll offset puts in view.
 */
#include "ui/element.h"

#include <algorithm>
#include <cmath>

#include "ui/layout.h"
#include "ui/window_detail.h"

namespace ui {

// The view is copied into a std::string so the element becomes an ordinary TextNode through
// text().
Element::Element(std::string_view s) : Element(text(std::string(s))) {}

Element text(std::string s) {
  auto n = std::make_shared<TextNode>();
  n->text = std::move(s);
  return Element(n);
}

Element styled_text(std::string s, std::vector<TextNode::Highlight> highlights) {
  auto n = std::make_shared<TextNode>();
  n->text = std::move(s);
  n->highlights = std::move(highlights);
  return Element(n);
}

namespace {
// Wraps a CustomElement: expand takes its requested Style as the node's layout style, and its size
// comes from the space layout offers.
struct CustomNode : ElementNode {
  std::shared_ptr<CustomElement> element;
  void expand(Window& window, App& app) override { style = element->request_layout(window, app); }
  bool has_measure() const override { return true; }
  // Returns what it is offered, with 0 on an unconstrained axis: width 120 and no height gives
  // {120, 0}.
  Size measure(std::optional<float> width, std::optional<float> height, Window&) override {
    return {width.value_or(0), height.value_or(0)};
  }
  void prepaint(Window& window, App& app) override {
    // Hands the window this node's resolved text style before the element's own calls, for both
    // prepaint and paint.
    detail::WindowFrame::set_text_style(window, text_style);
    element->prepaint(bounds, window, app);
  }
  void paint(Window& window, App& app) override {
    if (!style.visible) return;
    detail::WindowFrame::set_text_style(window, text_style);
    element->paint(bounds, window, app);
  }
};
}  // namespace

Element custom(std::shared_ptr<CustomElement> element) {
  auto n = std::make_shared<CustomNode>();
  n->element = std::move(element);
  return Element(n);
}

UniformList uniform_list(std::string id, size_t count, RowBuilder rows) {
  auto n = std::make_shared<UniformListNode>();
  n->id = std::move(id);
  n->count = count;
  n->rows = std::move(rows);
  // Both axes scroll, so the list keeps an offset and wants wheel input like a scrolling div.
  n->style.overflow_x = n->style.overflow_y = Overflow::Scroll;
  return UniformList(std::move(n));
}

// ---- nodes

void ElementNode::prepaint(Window& window, App& app) {
  for (auto& c : children) c->prepaint(window, app);
}

void ElementNode::paint(Window& window, App& app) {
  for (auto& c : children) c->paint(window, app);
}

// Recurses only into subtrees flagged as holding a focus target; DivNode overrides this to
// register itself around the recursion.
void ElementNode::register_unpainted(Window& window) {
  if (!holds_focus_target) return;  // a long list's rows out of view cost nothing
  for (auto& c : children) c->register_unpainted(window);
}

void DivNode::register_unpainted(Window& window) {
  if (!style.visible || !holds_focus_target) return;
  // Registered with false, unlike paint's call, and closed by end_div so descendants nest inside
  // it.
  detail::WindowFrame::register_div(window, *this, false);
  ElementNode::register_unpainted(window);
  detail::WindowFrame::end_div(window, *this);
}

// A hit box is needed for click and press/release listeners, hover or focus, wheel listeners,
// vertical scrolling, or any visible background.
bool DivNode::wants_hitbox() const {
  return on_click || !mouse_down.empty() || !mouse_up.empty() || hover_style || focus ||
         !scroll_wheel.empty() || style.overflow_y == Overflow::Scroll ||
         (style.background && !style.background->is_transparent());
}

void DivNode::prepaint(Window& window, App& app) {
  if (style.overflow_y == Overflow::Scroll) {
    // The offset lives in the shared handle when one is tracked, otherwise in window storage keyed
    // by global_id, so it survives frames either way.
    float& offset =
        scroll ? scroll->state()->offset : detail::WindowFrame::scroll_offset(window, global_id);
    const float inner_top = bounds.top() + style.border_widths.top + style.padding.top;
    const float inner_h = bounds.size.height - style.border_widths.top -
                          style.border_widths.bottom - style.padding.top - style.padding.bottom;
    if (scroll) {
      auto& st = *scroll->state();
      // Scrolls the least amount needed. With inner_h 100 and offset 0, an item spanning 150–180
      // gives offset 80; an item at top 20 with offset 50 gives 20.
      if (st.pending_item && *st.pending_item < children.size()) {
        const Bounds& item = children[*st.pending_item]->bounds;
        float top = item.top() - inner_top, bottom = item.bottom() - inner_top;
        if (top < offset)
          offset = top;
        else if (bottom > offset + inner_h)
          offset = bottom - inner_h;
      }
      // Cleared even for an out-of-range index, so a bad request is dropped rather than retried.
      st.pending_item.reset();
      st.bounds = bounds;
      st.content_height = content_height;
    }
    // Content 300 in an inner height of 100 allows offsets 0 to 200; content shorter than the box
    // forces 0.
    offset = std::clamp(offset, 0.f, std::max(0.f, content_height - inner_h));
    // Children already have laid-out bounds, so scrolling is a translation applied before they
    // prepaint.
    if (offset != 0)
      for (auto& c : children) translate_node(*c, 0, -offset);
  }
  ElementNode::prepaint(window, app);
}

void DivNode::paint(Window& window, App& app) {
  if (!style.visible) return;
  detail::WindowFrame::register_div(window, *this);
  std::optional<Hsla> background = style.background;
  Hsla border = style.border_color;
  if (hover_style && detail::WindowFrame::is_hovered(window, global_id)) {
    if (hover_style->background) background = hover_style->background;
    if (hover_style->border_color) border = *hover_style->border_color;
  }
  // A border counts only with some nonzero width and a visible colour.
  const bool has_border = style.border_widths != Edges<float>{} && !border.is_transparent();
  if ((background && !background->is_transparent()) || has_border) {
    Quad q;
    q.bounds = bounds;
    q.background = background.value_or(transparent());
    if (has_border) {
      q.border_widths = style.border_widths;
      q.border_color = border;
    }
    q.corner_radius = style.corner_radius;
    window.paint_quad(q);
  }
  const bool clip = style.overflow_x != Overflow::Visible || style.overflow_y != Overflow::Visible;
  // Clips to the box inside the borders, padding included, whenever either axis is not Visible.
  if (clip)
    window.push_clip(
        {{bounds.left() + style.border_widths.left, bounds.top() + style.border_widths.top},
         {bounds.size.width - style.border_widths.left - style.border_widths.right,
          bounds.size.height - style.border_widths.top - style.border_widths.bottom}});
  // Read after the clip is pushed, so it includes this div's own clip.
  const Bounds mask = window.content_mask();
  // Zero-sized and absolutely positioned children are painted even outside the mask; other
  // off-screen children keep only their focus registration.
  for (auto& c : children)
    if (c->bounds.intersects(mask) || c->bounds.size.width == 0 || c->bounds.size.height == 0 ||
        c->style.position == Position::Absolute)
      c->paint(window, app);
    else
      c->register_unpainted(window);
  if (clip) window.pop_clip();
  detail::WindowFrame::end_div(window, *this);
}

// Gaps between highlights get the base style. For text of 10 bytes and a highlight [2,5), the runs
// are 2 base, 3 highlighted, 5 base. Overlapping, out-of-range or empty highlights are skipped.
std::vector<TextRun> TextNode::runs() const {
  std::vector<TextRun> out;
  size_t pos = 0;
  for (const auto& h : highlights) {
    if (h.start < pos || h.end > text.size() || h.end <= h.start) continue;
    if (h.start > pos) out.push_back(text_style.run(h.start - pos));
    out.push_back(text_style.refined(h.style).run(h.end - h.start));
    pos = h.end;
  }
  // Empty text still yields one run, of length 0.
  if (pos < text.size() || out.empty()) out.push_back(text_style.run(text.size() - pos));
  return out;
}

Size TextNode::measure(std::optional<float> width, std::optional<float>, Window& window) {
  // Rows broken between words only are made below, from the whole lines.
  std::optional<float> wrap = text_style.wrap && text_style.break_words ? width : std::nullopt;
  // Reshapes only when there are no lines or the width differs; no width is stored as -1, and the
  // height argument is ignored.
  if (!measured_width || lines.empty() || *measured_width != width.value_or(-1)) {
    TextSystem& ts = window.text_system();
    lines = ts.shape_text(text, text_style.font_size, runs(), wrap,
                          text_style.resolved_line_height(), text_style.break_after);
    // A line that is not wrapped ends in "…" where it is cut, never inside a letter.
    if (!text_style.wrap && width)
      for (WrappedLine& l : lines)
        if (l.line.width > *width)
          l.line = ts.shape_line_ellipsized(l.line.text, text_style.font_size, l.line.runs, *width);
    // With keep_words, lines were shaped unwrapped and are split into rows here.
    if (text_style.wrap && !text_style.break_words && width) lines = rows_of_words(ts, *width);
    measured_width = width.value_or(-1);
  }
  Size s;
  for (auto& l : lines) {
    s.width = std::max(s.width, l.width());
    s.height += l.height();
  }
  // An offered width wins over the widest line; the height is the sum of the line heights.
  if (width) s.width = *width;
  return s;
}

// Each line is split at its boundaries with 0 prepended. For a 5-byte line with boundaries {3},
// the rows are [0,3) with its trailing space trimmed to [0,2), then [3,5).
std::vector<WrappedLine> TextNode::rows_of_words(TextSystem& ts, float width) const {
  std::vector<WrappedLine> rows;
  for (const WrappedLine& l : lines) {
    std::vector<size_t> starts = word_wrap_boundaries(l.line, width);
    starts.insert(starts.begin(), 0);
    for (size_t r = 0; r < starts.size(); ++r) {
      const size_t begin = starts[r];
      size_t end = r + 1 < starts.size() ? starts[r + 1] : l.line.len();
      while (end > begin && l.line.text[end - 1] == ' ') --end;
      WrappedLine row;
      row.line_height = l.line_height;
      // Shaped with an ellipsis at width, so a word too long for the row ends in "…".
      row.line = ts.shape_line_ellipsized(std::string_view(l.line.text).substr(begin, end - begin),
                                          text_style.font_size, slice_runs(l.line.runs, begin, end),
                                          width);
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

void TextNode::paint(Window& window, App&) {
  if (!style.visible) return;
  // Only nowrap text is clipped, so its ellipsized row cannot spill out.
  const bool clip = !text_style.wrap;
  if (clip) window.push_clip(bounds);
  float y = bounds.top();
  for (auto& l : lines) {
    window.paint_wrapped_line(l, {bounds.left(), y});
    y += l.height();
  }
  if (clip) window.pop_clip();
}

void UniformListNode::layout_children(Window& window, App& app) {
  // Rows are rebuilt on every layout; only the visible ones become children.
  children.clear();
  if (count == 0 || !rows) return;
  const float inner_top = bounds.top() + style.padding.top;
  const float inner_left = bounds.left() + style.padding.left;
  const float inner_w = std::max(0.f, bounds.size.width - style.padding.left - style.padding.right);
  const float inner_h =
      std::max(0.f, bounds.size.height - style.padding.top - style.padding.bottom);

  // Row height: that of row 0.
  auto first = rows(0, 1, window, app);
  if (first.empty() || !first[0]) return;
  detail::WindowFrame::build_subtree(window, *first[0].node(), text_style, global_id, 0);
  row_height = measure_node(*first[0].node(), inner_w, std::nullopt, window).height;
  // A floor of 1 keeps the range division below from dividing by zero.
  if (row_height <= 0) row_height = 1;
  content_height = row_height * static_cast<float>(count);

  float& offset =
      scroll ? scroll->state()->offset : detail::WindowFrame::scroll_offset(window, global_id);
  if (scroll) {
    auto& st = *scroll->state();
    if (st.pending_item) {
      // An index past the end is clamped to the last row. With row height 20, row 10, offset 0 and
      // inner_h 100, the offset becomes 120.
      size_t i = std::min(*st.pending_item, count - 1);
      float top = row_height * static_cast<float>(i);
      if (top < offset)
        offset = top;
      else if (top + row_height > offset + inner_h)
        offset = top + row_height - inner_h;
      st.pending_item.reset();
    }
    st.bounds = bounds;
    st.content_height = content_height;
  }
  offset = std::clamp(offset, 0.f, std::max(0.f, content_height - inner_h));

  // Offset 45, row height 20, inner_h 100 gives rows [2, 8).
  size_t begin = static_cast<size_t>(std::floor(offset / row_height));
  size_t end = std::min(count, static_cast<size_t>(std::ceil((offset + inner_h) / row_height)));
  // A zero-height list still builds one row.
  if (end <= begin) end = std::min(count, begin + 1);
  visible = {begin, end};
  auto built = begin == 0 && end == 1 ? std::move(first) : rows(begin, end, window, app);
  for (size_t i = 0; i < built.size(); ++i) {
    if (!built[i]) continue;
    auto node = built[i].node();
    // The reused row 0 already had its subtree built above.
    if (!(begin == 0 && i == 0 && end == 1))
      detail::WindowFrame::build_subtree(window, *node, text_style, global_id, begin + i);
    float y = inner_top + row_height * static_cast<float>(begin + i) - offset;
    place_node(*node, {{inner_left, y}, {inner_w, row_height}}, window, app);
    children.push_back(std::move(node));
  }
}

void UniformListNode::paint(Window& window, App& app) {
  if (!style.visible) return;
  // Always clips to the full bounds, whatever the overflow style.
  window.push_clip(bounds);
  ElementNode::paint(window, app);
  window.pop_clip();
}

void ViewNode::expand(Window& window, App& app) {
  children.clear();
  // Re-renders on each expand; an empty element leaves no child.
  Element e = render(window, app);
  if (e) children.push_back(e.node());
}

}  // namespace ui
