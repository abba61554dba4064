// Elements: what a view's render returns. Build them with the free functions below and
// chain style and listener calls:
//
//   ui::div().id("settings").flex_row().items_center().px(10).gap(8).rounded(6)
//       .bg(theme.surface).hover({.background = theme.selection})
//       .on_click([](const ui::ClickEvent&, ui::Window&, ui::App&) { ... })
//       .child(ui::text("Settings"))
//
// An Element is a shared handle to a node of this frame's tree; the window lays the tree
// out (flexbox), prepaints and paints it, and keeps it until the next frame for input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/action.h"
#include "ui/focus.h"
#include "ui/input.h"
#include "ui/keymap.h"
#include "ui/style.h"

namespace ui {

class App;
class Window;
template <class T>
class Entity;
template <class T>
class Context;
struct ElementNode;

class Element {
 public:
  Element() = default;
  explicit Element(std::shared_ptr<ElementNode> node) : node_(std::move(node)) {}
  Element(std::string_view text);  // a text element
  Element(const char* text) : Element(std::string_view(text)) {}
  Element(const std::string& text) : Element(std::string_view(text)) {}

  const std::shared_ptr<ElementNode>& node() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  std::shared_ptr<ElementNode> node_;
};

// Scroll state shared between a view and its scrolling element (a div with overflow_y_scroll,
// or a uniform list). The offset survives frames.
class ScrollHandle {
 public:
  ScrollHandle() : state_(std::make_shared<State>()) {}
  float offset() const { return state_->offset; }
  void set_offset(float y) { state_->offset = y; }
  // At the next layout, scrolls the least needed to show child (or row) `index`.
  void scroll_to_item(size_t index) { state_->pending_item = index; }
  // The element's bounds and its content height at the last layout.
  Bounds bounds() const { return state_->bounds; }
  float content_height() const { return state_->content_height; }

  struct State {
    float offset = 0;
    std::optional<size_t> pending_item;
    Bounds bounds;
    float content_height = 0;
    // Recent measure results: (width, height) asked -> size.
    struct MeasureEntry {
      std::optional<float> width, height;
      Size size;
    };
    std::vector<MeasureEntry> measure_cache;
    std::optional<float> min_content_width_cache;
  };
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// A hand-written element: asked for its layout style, then prepainted and painted with its
// bounds (in window coordinates) every frame. Paint through the Window's paint calls.
class CustomElement {
 public:
  virtual ~CustomElement() = default;
  virtual Style request_layout(Window& window, App& app) = 0;
  virtual void prepaint(Bounds bounds, Window& window, App& app) {
    (void)bounds, (void)window, (void)app;
  }
  virtual void paint(Bounds bounds, Window& window, App& app) = 0;
};

using ClickListener = std::function<void(const ClickEvent&, Window&, App&)>;
using MouseDownListener = std::function<void(const MouseDownEvent&, Window&, App&)>;
using MouseUpListener = std::function<void(const MouseUpEvent&, Window&, App&)>;
using MouseMoveListener = std::function<void(const MouseMoveEvent&, Window&, App&)>;
using ScrollWheelListener = std::function<void(const ScrollWheelEvent&, Window&, App&)>;
using KeyDownListener = std::function<void(const KeyDownEvent&, Window&, App&)>;
using ActionListener = std::function<void(const Action&, Window&, App&)>;

// ---- nodes (the window's side; views rarely touch them)

struct ElementNode {
  virtual ~ElementNode() = default;

  Style style;
  std::string id;  // element id, "" for none
  std::vector<std::shared_ptr<ElementNode>> children;

  // Filled by the window each frame.
  uint64_t global_id = 0;
  bool holds_focus_target = false;  // this node or one below it tracks a focus handle
  Bounds bounds;
  TextStyle text_style;  // resolved at this node
  float content_height = 0;
  // Recent measure results: (width, height) asked -> size.
  struct MeasureEntry {
    std::optional<float> width, height;
    Size size;
  };
  std::vector<MeasureEntry> measure_cache;
  std::optional<float> min_content_width_cache;

  // Text and custom leaves measure themselves; containers do not.
  virtual bool has_measure() const { return false; }
  virtual Size measure(std::optional<float> width, std::optional<float> height, Window& window) {
    (void)width, (void)height, (void)window;
    return {};
  }
  // Before layout: views render their element, custom elements request their layout.
  virtual void expand(Window& window, App& app) { (void)window, (void)app; }
  // Uniform lists build their visible rows once their own bounds are known.
  virtual bool lays_out_children() const { return false; }
  virtual void layout_children(Window& window, App& app) { (void)window, (void)app; }
  virtual void prepaint(Window& window, App& app);
  virtual void paint(Window& window, App& app);
  // In place of paint for an element out of view: its focusable elements still take part in
  // the tab order and the focus path.
  virtual void register_unpainted(Window& window);
  virtual bool tracks_focus() const { return false; }
};

struct DivNode : ElementNode {
  std::optional<KeyContext> key_context;
  std::optional<FocusHandle> focus;
  std::optional<StyleRefinement> hover_style;
  std::optional<ScrollHandle> scroll;
  ClickListener on_click;
  std::vector<std::pair<MouseButton, MouseDownListener>> mouse_down;
  std::vector<std::pair<MouseButton, MouseUpListener>> mouse_up;
  std::vector<std::pair<MouseButton, MouseUpListener>> mouse_up_out;
  std::vector<MouseMoveListener> mouse_move;
  std::vector<ScrollWheelListener> scroll_wheel;
  std::vector<std::pair<DispatchPhase, KeyDownListener>> key_down;
  struct ActionEntry {
    ActionTypeId type;
    DispatchPhase phase;
    ActionListener f;
  };
  std::vector<ActionEntry> actions;
  bool hovered = false;

  bool wants_hitbox() const;
  void prepaint(Window& window, App& app) override;
  void paint(Window& window, App& app) override;
  void register_unpainted(Window& window) override;
  bool tracks_focus() const override { return focus.has_value(); }
};

struct TextNode : ElementNode {
  std::string text;
  // Styled byte ranges over `text` (ordered, not overlapping).
  struct Highlight {
    size_t start, end;
    TextStyleRefinement style;
  };
  std::vector<Highlight> highlights;
  std::vector<WrappedLine> lines;  // from the last measure
  std::optional<float> measured_width;

  bool has_measure() const override { return true; }
  Size measure(std::optional<float> width, std::optional<float> height, Window& window) override;
  void paint(Window& window, App& app) override;
  std::vector<TextRun> runs() const;

 private:
  // `lines` broken after spaces only, a line per row, a word wider than `width` cut.
  std::vector<WrappedLine> rows_of_words(TextSystem& ts, float width) const;
};

// ---- builders

// Style and listener calls shared by divs and lists; each returns the builder.
template <class Self, class Node>
class Styled {
 public:
  Self& id(std::string v) {
    return set([&](Node& n) { n.id = std::move(v); });
  }
  Self& flex_row() {
    return set([](Node& n) { n.style.direction = FlexDirection::Row; });
  }
  Self& flex_col() {
    return set([](Node& n) { n.style.direction = FlexDirection::Column; });
  }
  Self& w(float px) {
    return set([=](Node& n) { n.style.width = Length::px(px); });
  }
  Self& h(float px) {
    return set([=](Node& n) { n.style.height = Length::px(px); });
  }
  Self& size(float px) { return w(px).h(px); }
  Self& w_full() {
    return set([](Node& n) { n.style.width = Length::fraction(1); });
  }
  Self& h_full() {
    return set([](Node& n) { n.style.height = Length::fraction(1); });
  }
  Self& size_full() { return w_full().h_full(); }
  Self& w_fraction(float f) {
    return set([=](Node& n) { n.style.width = Length::fraction(f); });
  }
  Self& h_fraction(float f) {
    return set([=](Node& n) { n.style.height = Length::fraction(f); });
  }
  Self& min_w(float px) {
    return set([=](Node& n) { n.style.min_width = Length::px(px); });
  }
  Self& min_h(float px) {
    return set([=](Node& n) { n.style.min_height = Length::px(px); });
  }
  Self& max_w(float px) {
    return set([=](Node& n) { n.style.max_width = Length::px(px); });
  }
  Self& max_h(float px) {
    return set([=](Node& n) { n.style.max_height = Length::px(px); });
  }
  Self& flex_grow(float g = 1) {
    return set([=](Node& n) { n.style.grow = g; });
  }
  Self& flex_shrink(float s = 1) {
    return set([=](Node& n) { n.style.shrink = s; });
  }
  Self& flex_shrink_0() { return flex_shrink(0); }
  Self& flex_basis(float px) {
    return set([=](Node& n) { n.style.basis = Length::px(px); });
  }
  // Grow and shrink from a zero basis: takes an equal share of the free space.
  Self& flex_1() {
    return set([](Node& n) {
      n.style.grow = 1;
      n.style.shrink = 1;
      n.style.basis = Length::px(0);
    });
  }
  Self& flex_none() {
    return set([](Node& n) {
      n.style.grow = 0;
      n.style.shrink = 0;
    });
  }
  Self& p(float v) { return px(v).py(v); }
  Self& px(float v) { return pl(v).pr(v); }
  Self& py(float v) { return pt(v).pb(v); }
  Self& pt(float v) {
    return set([=](Node& n) { n.style.padding.top = v; });
  }
  Self& pr(float v) {
    return set([=](Node& n) { n.style.padding.right = v; });
  }
  Self& pb(float v) {
    return set([=](Node& n) { n.style.padding.bottom = v; });
  }
  Self& pl(float v) {
    return set([=](Node& n) { n.style.padding.left = v; });
  }
  Self& m(float v) {
    return set([=](Node& n) { n.style.margin = {v, v, v, v}; });
  }
  Self& mt(float v) {
    return set([=](Node& n) { n.style.margin.top = v; });
  }
  Self& mb(float v) {
    return set([=](Node& n) { n.style.margin.bottom = v; });
  }
  Self& ml(float v) {
    return set([=](Node& n) { n.style.margin.left = v; });
  }
  Self& mr(float v) {
    return set([=](Node& n) { n.style.margin.right = v; });
  }
  Self& gap(float v) {
    return set([=](Node& n) { n.style.gap = v; });
  }
  Self& items_start() {
    return set([](Node& n) { n.style.align_items = Align::Start; });
  }
  Self& items_end() {
    return set([](Node& n) { n.style.align_items = Align::End; });
  }
  Self& items_center() {
    return set([](Node& n) { n.style.align_items = Align::Center; });
  }
  Self& items_stretch() {
    return set([](Node& n) { n.style.align_items = Align::Stretch; });
  }
  Self& self_start() {
    return set([](Node& n) { n.style.align_self = Align::Start; });
  }
  Self& self_center() {
    return set([](Node& n) { n.style.align_self = Align::Center; });
  }
  Self& self_end() {
    return set([](Node& n) { n.style.align_self = Align::End; });
  }
  Self& justify_start() {
    return set([](Node& n) { n.style.justify = Justify::Start; });
  }
  Self& justify_end() {
    return set([](Node& n) { n.style.justify = Justify::End; });
  }
  Self& justify_center() {
    return set([](Node& n) { n.style.justify = Justify::Center; });
  }
  Self& justify_between() {
    return set([](Node& n) { n.style.justify = Justify::SpaceBetween; });
  }
  Self& justify_around() {
    return set([](Node& n) { n.style.justify = Justify::SpaceAround; });
  }
  // Placed over the parent's padding box at the given insets, outside the flex flow.
  Self& absolute() {
    return set([](Node& n) { n.style.position = Position::Absolute; });
  }
  Self& top(float v) {
    return set([=](Node& n) { n.style.inset.top = v; });
  }
  Self& right(float v) {
    return set([=](Node& n) { n.style.inset.right = v; });
  }
  Self& bottom(float v) {
    return set([=](Node& n) { n.style.inset.bottom = v; });
  }
  Self& left(float v) {
    return set([=](Node& n) { n.style.inset.left = v; });
  }

  Self& border(float v) {
    return set([=](Node& n) { n.style.border_widths = {v, v, v, v}; });
  }
  Self& border_t(float v) {
    return set([=](Node& n) { n.style.border_widths.top = v; });
  }
  Self& border_r(float v) {
    return set([=](Node& n) { n.style.border_widths.right = v; });
  }
  Self& border_b(float v) {
    return set([=](Node& n) { n.style.border_widths.bottom = v; });
  }
  Self& border_l(float v) {
    return set([=](Node& n) { n.style.border_widths.left = v; });
  }
  Self& border_color(Hsla c) {
    return set([=](Node& n) { n.style.border_color = c; });
  }
  Self& rounded(float r) {
    return set([=](Node& n) { n.style.corner_radius = r; });
  }
  Self& bg(Hsla c) {
    return set([=](Node& n) { n.style.background = c; });
  }
  Self& bg(std::optional<Hsla> c) {
    return set([=](Node& n) { n.style.background = c; });
  }
  Self& overflow_hidden() {
    return set([](Node& n) { n.style.overflow_x = n.style.overflow_y = Overflow::Hidden; });
  }
  Self& overflow_y_scroll() {
    return set([](Node& n) {
      n.style.overflow_y = Overflow::Scroll;
      n.style.overflow_x = Overflow::Hidden;
    });
  }
  Self& invisible() {
    return set([](Node& n) { n.style.visible = false; });
  }

  Self& text_color(Hsla c) {
    return set([=](Node& n) { n.style.text.color = c; });
  }
  Self& text_size(float px) {
    return set([=](Node& n) { n.style.text.font_size = px; });
  }
  Self& line_height(float px) {
    return set([=](Node& n) { n.style.text.line_height = px; });
  }
  Self& font_family(std::string f) {
    return set([&](Node& n) { n.style.text.font_family = std::move(f); });
  }
  Self& font_weight(float w) {
    return set([=](Node& n) { n.style.text.font_weight = w; });
  }
  Self& italic() {
    return set([](Node& n) { n.style.text.italic = true; });
  }
  Self& underline(UnderlineStyle u = {}) {
    return set([=](Node& n) { n.style.text.underline = u; });
  }
  // Text on one row instead of wrapped; where it is wider than its box it is cut at a
  // character and ends in "…".
  Self& whitespace_nowrap() {
    return set([](Node& n) { n.style.text.wrap = false; });
  }
  // Wrapped text that breaks only between words: a word wider than its row (a narrow
  // column's) ends in "…" instead of going on, cut, on the next row.
  Self& keep_words() {
    return set([](Node& n) { n.style.text.break_words = false; });
  }
  // Wrapped text whose word is wider than its row cuts it after the last of these ASCII
  // characters on the row, where there is one, rather than wherever the row is full:
  // break_words_after("@.") for e-mail addresses.
  Self& break_words_after(std::string chars) {
    return set([&](Node& n) { n.style.text.break_after = std::move(chars); });
  }

  Node& node() { return *node_; }

 protected:
  explicit Styled(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  template <class F>
  Self& set(F&& f) {
    f(*node_);
    return static_cast<Self&>(*this);
  }
  std::shared_ptr<Node> node_;
};

class Div : public Styled<Div, DivNode> {
 public:
  Div() : Styled(std::make_shared<DivNode>()) {}
  operator Element() const { return Element(node_); }

  Div& child(Element e) {
    if (e) node_->children.push_back(e.node());
    return *this;
  }
  Div& children(std::vector<Element> es) {
    for (auto& e : es) child(std::move(e));
    return *this;
  }
  // Space-separated context names ("Editor SingleLine").
  Div& key_context(std::string_view names) {
    node_->key_context = KeyContext::parse(names);
    return *this;
  }
  // Keyboard focus: while `handle` is focused, this element is the end of the focus path.
  Div& track_focus(const FocusHandle& handle) {
    node_->focus = handle;
    return *this;
  }
  Div& track_scroll(const ScrollHandle& handle) {
    node_->scroll = handle;
    return *this;
  }
  Div& hover(StyleRefinement s) {
    node_->hover_style = s;
    return *this;
  }

  // Pressed and released on this element, or Enter while it has focus.
  Div& on_click(ClickListener f) {
    node_->on_click = std::move(f);
    return *this;
  }
  // Mouse listeners run in the bubble phase (innermost first) for presses on the element;
  // `window.stop_propagation()` keeps outer ones from running.
  Div& on_mouse_down(MouseButton b, MouseDownListener f) {
    node_->mouse_down.emplace_back(b, std::move(f));
    return *this;
  }
  Div& on_mouse_up(MouseButton b, MouseUpListener f) {
    node_->mouse_up.emplace_back(b, std::move(f));
    return *this;
  }
  // A release outside the element.
  Div& on_mouse_up_out(MouseButton b, MouseUpListener f) {
    node_->mouse_up_out.emplace_back(b, std::move(f));
    return *this;
  }
  // Every pointer move over the window while this element is painted.
  Div& on_mouse_move(MouseMoveListener f) {
    node_->mouse_move.push_back(std::move(f));
    return *this;
  }
  Div& on_scroll_wheel(ScrollWheelListener f) {
    node_->scroll_wheel.push_back(std::move(f));
    return *this;
  }
  // Key events that no binding used, along the focus path.
  Div& on_key_down(KeyDownListener f, DispatchPhase phase = DispatchPhase::Bubble) {
    node_->key_down.emplace_back(phase, std::move(f));
    return *this;
  }
  // f(const A&, Window&, App&): runs when A is dispatched through this element. In the
  // bubble phase the action stops here unless f calls `window.propagate()`.
  template <class A, class F>
  Div& on_action(F f) {
    node_->actions.push_back({action_type_id<A>(), DispatchPhase::Bubble,
                              [f = std::move(f)](const Action& a, Window& w, App& app) mutable {
                                f(static_cast<const A&>(a), w, app);
                              }});
    return *this;
  }
  template <class A, class F>
  Div& capture_action(F f) {
    node_->actions.push_back({action_type_id<A>(), DispatchPhase::Capture,
                              [f = std::move(f)](const Action& a, Window& w, App& app) mutable {
                                f(static_cast<const A&>(a), w, app);
                              }});
    return *this;
  }
};

inline Div div() { return Div(); }

// Text in the inherited style; wraps to its width unless nowrap.
Element text(std::string s);
// Text with styled byte ranges.
Element styled_text(std::string s, std::vector<TextNode::Highlight> highlights);

// A hand-written element.
Element custom(std::shared_ptr<CustomElement> element);

// Another view, rendered in place (T::render(Window&, Context<T>&) -> Element).
template <class T>
Element view(const Entity<T>& entity);

// A list of `count` rows of equal height (that of row 0) that builds only the rows in
// view. `rows(begin, end, window, app)` returns the elements of rows [begin, end).
using RowBuilder = std::function<std::vector<Element>(size_t, size_t, Window&, App&)>;
class UniformList;
UniformList uniform_list(std::string id, size_t count, RowBuilder rows);

struct UniformListNode : ElementNode {
  size_t count = 0;
  RowBuilder rows;
  std::optional<ScrollHandle> scroll;
  float row_height = 0;
  std::pair<size_t, size_t> visible{0, 0};

  bool lays_out_children() const override { return true; }
  void layout_children(Window& window, App& app) override;
  void paint(Window& window, App& app) override;
};

class UniformList : public Styled<UniformList, UniformListNode> {
 public:
  explicit UniformList(std::shared_ptr<UniformListNode> n) : Styled(std::move(n)) {}
  operator Element() const { return Element(node_); }
  UniformList& track_scroll(const ScrollHandle& handle) {
    node_->scroll = handle;
    return *this;
  }
};

// ---- view element

struct ViewNode : ElementNode {
  uint64_t entity_id = 0;
  std::function<Element(Window&, App&)> render;
  void expand(Window& window, App& app) override;
};

// A window's root view, or any view, type-erased.
struct AnyView {
  uint64_t entity_id = 0;
  std::function<Element(Window&, App&)> render;

  AnyView() = default;
  template <class T>
  AnyView(const Entity<T>& entity);
};

}  // namespace ui

#include "ui/element_view.h"
