/*
 * Runs one platform window: draw builds the element tree from the root view, lays it out,
 * prepaints and paints it into `next_`, then swaps that frame into `rendered_`. Every event
 * handler reads `rendered_`: its dispatch entries (divs in paint order, each with its parent's
 * index), hitboxes, focus nodes, tab stops and the focused field's input handler. Handlers run
 * inside `app_.update`, hold a copy of the rendered root so the nodes survive a redraw
 * mid-dispatch, and share `propagate_`, which listeners clear to stop propagation. refresh marks
 * the window dirty and asks for a frame; a frame is drawn on request, on show and warm_up, or when
 * a key arrives while dirty.
 */
#include "ui/window.h"

#include <algorithm>
#include <cmath>

#include "ui/layout.h"

namespace ui {

Window::Window(App& app, const WindowOptions& options)
    : app_(app), platform_(app.platform().open_window(options, *this)) {}

// Subscriptions that outlive the window see this flag through their weak_ptr and then leave the
// observer lists alone.
Window::~Window() { *alive_ = false; }

void Window::set_root(AnyView root) {
  root_ = std::move(root);
  refresh();
}

void Window::show() {
  // The map request goes out first, and the frame is drawn while the window manager maps
  // the window: it is ready before the first exposure, which paints it at once rather than
  // a frame interval later.
  platform_->show();
  dirty_ = true;
  draw();
}

void Window::hide() { platform_->hide(); }

void Window::warm_up() {
  platform_->prepare();
  draw();
}

Subscription Window::observe_activation(std::function<void(Window&, App&)> f) {
  uint64_t key = activation_observers_.add(std::move(f));
  // The unsubscribe does nothing once the window is destroyed or the flag is cleared, so dropping
  // a Subscription late never touches a freed observer list.
  return Subscription([this, alive = std::weak_ptr<bool>(alive_), key] {
    if (auto a = alive.lock(); a && *a) activation_observers_.remove(key);
  });
}

Subscription Window::observe_appearance(std::function<void(Window&, App&)> f) {
  uint64_t key = appearance_observers_.add(std::move(f));
  return Subscription([this, alive = std::weak_ptr<bool>(alive_), key] {
    if (auto a = alive.lock(); a && *a) appearance_observers_.remove(key);
  });
}

void Window::on_next_frame(std::function<void(Window&, App&)> f) {
  next_frame_.push_back(std::move(f));
  // The callback waits for a presented frame, so a frame is asked for even if nothing else
  // changed.
  refresh();
}

void Window::refresh() {
  // While a frame is being built, a refresh is dropped; draw clears `dirty_` only at its start, so
  // such a change does not schedule another frame.
  if (drawing_) return;
  dirty_ = true;
  platform_->request_frame();
}

// ---- frame

void Window::build_subtree(ElementNode& node, const TextStyle& parent_style, uint64_t parent_id,
                           size_t index) {
  node.expand(*this, app_);  // custom elements give their layout style here
  node.text_style = parent_style.refined(node.style.text);
  // A node with an id gets the same hash wherever it sits among its siblings; one without is keyed
  // by its position, so reordering unnamed siblings changes their ids. Folding in the parent's id
  // makes equal ids under different parents differ.
  uint64_t h = node.id.empty() ? std::hash<size_t>()(index) : std::hash<std::string>()(node.id);
  node.global_id = parent_id * 1099511628211ull ^ (h + 0x9e3779b97f4a7c15ull);
  for (size_t i = 0; i < node.children.size(); ++i) {
    auto& child = node.children[i];
    // A chain of views collapses: each is recorded as alive in this frame, expanded, and replaced
    // in the tree by its first child until a non-view node is reached.
    while (auto* v = dynamic_cast<ViewNode*>(child.get())) {
      next_.views.insert(v->entity_id);
      v->expand(*this, app_);
      if (v->children.empty()) break;
      child = v->children.front();
    }
    if (dynamic_cast<ViewNode*>(child.get())) {  // a view that is gone: an empty box
      child = std::make_shared<ElementNode>();
    }
    build_subtree(*child, node.text_style, node.global_id, i);
  }
  // Children were built first by the recursion above, so this is true when the node or any
  // descendant tracks focus.
  node.holds_focus_target = node.tracks_focus();
  for (const auto& child : node.children) node.holds_focus_target |= child->holds_focus_target;
}

void Window::draw() {
  if (drawing_) return;
  // `drawing_` guards against re-entry for the whole update, and refresh is ignored while it is
  // set.
  app_.update([&](App& app) {
    drawing_ = true;
    dirty_ = false;
    next_ = Frame();
    if (root_.render) {
      next_.views.insert(root_.entity_id);
      Element root = root_.render(*this, app);
      if (root) {
        next_.root = root.node();
        TextStyle base;
        build_subtree(*next_.root, base, 0, 0);
        // The root fills the window unless it sets its own size.
        Size size = platform_->bounds().size;
        const Style& rs = next_.root->style;
        size.width = rs.width.resolve(size.width).value_or(size.width);
        size.height = rs.height.resolve(size.height).value_or(size.height);
        // Layout, prepaint and paint run in that order; both stacks are emptied right before paint
        // because push_clip and register_div rebuild them while painting.
        place_node(*next_.root, {{0, 0}, size}, *this, app);
        next_.root->prepaint(*this, app);
        clip_stack_.clear();
        dispatch_stack_.clear();
        next_.root->paint(*this, app);
      }
    }
    // The frame is replaced whole; when no root renders, events then see an empty frame.
    rendered_ = std::move(next_);
    next_ = Frame();
    // Ends the text system's cache frame, keeping this frame's shaped lines for the next one.
    app.text_system().end_frame();
    drawing_ = false;
  });
  // Callbacks wait for the frame to reach the screen, not just to be drawn.
  for (auto& f : next_frame_) presenting_.push_back(std::move(f));
  next_frame_.clear();
  // When present reports the frame not yet on screen, the callbacks stay in `presenting_` until a
  // later on_presented.
  bool on_screen = platform_->present(rendered_.display);
  // Both follow the swap: the platform sees the new input handler, and hover is recomputed because
  // hitboxes may have moved under a pointer that stayed still.
  platform_->input_handler_changed();
  update_hover();
  if (on_screen) on_presented();
}

void Window::on_presented() {
  // The list is taken out before running, so a callback that draws again can add to `presenting_`
  // without changing the list being walked.
  auto callbacks = std::move(presenting_);
  presenting_.clear();
  if (!callbacks.empty())
    app_.update([&](App& app) {
      for (auto& f : callbacks) f(*this, app);
    });
}

// Called during paint: the new entry's parent is the innermost div still open, and its index stays
// on the stack until end_div, so entries are in pre-order and a parent's index is always lower
// than its children's.
void Window::register_div(DivNode& div, bool painted) {
  int parent = dispatch_stack_.empty() ? -1 : dispatch_stack_.back();
  int index = static_cast<int>(next_.dispatch.size());
  next_.dispatch.push_back({parent, &div, painted});
  dispatch_stack_.push_back(index);
  if (div.focus) {
    // A later div with the same focus id overwrites the earlier one here.
    next_.focus_nodes[div.focus->id()] = index;
    if (div.focus->is_tab_stop()) next_.tab_stops.push_back(index);
  }
  // A div that is not painted still takes part in focus and key dispatch, but gets no id bounds
  // and no hitbox.
  if (!painted) return;
  if (!div.id.empty()) next_.ids.emplace_back(div.id, div.bounds);
  // The hitbox is clipped to the current mask, so a div scrolled out of a clip cannot be hit.
  if (div.wants_hitbox()) next_.hitboxes.push_back({div.bounds.intersect(content_mask()), index});
}

// Must pair with each register_div so parent indices stay right.
void Window::end_div(DivNode&) { dispatch_stack_.pop_back(); }

// ---- painting

void Window::paint_quad(const Quad& quad) { next_.display.items.emplace_back(quad); }

void Window::paint_underline(const Underline& u) { next_.display.items.emplace_back(u); }

namespace {
// The row [start, end) of `line`, its glyphs where RowPositions puts them.
void paint_range(DisplayList& out, const ShapedLine& line, size_t start, size_t end, Point origin,
                 float line_height) {
  // Every row.x call below asks in increasing byte order (the run's start, its glyphs, its end,
  // then the next run), as RowPositions needs to avoid restarting its walk.
  RowPositions row(line, start);
  // Centres the font's ascent plus descent in the line height, rounded to whole pixels: height 20,
  // ascent 12, descent 4 gives (20 - 16) / 2 = 2, so the baseline is 14 below the top.
  const float baseline =
      origin.y + std::round((line_height - (line.ascent + line.descent)) / 2) + line.ascent;
  size_t pos = 0;
  for (const auto& run : line.runs) {
    // Clips the run to the row: a run over bytes 5..15 in a row 10..30 draws bytes 10..15; a run
    // outside the row gives a >= b and is skipped.
    size_t a = std::max(pos, start), b = std::min(pos + run.len, end);
    pos += run.len;
    if (a >= b) continue;
    const double from = row.x(a);
    const float x0 = origin.x + static_cast<float>(from);
    GlyphRun g;
    g.origin = {x0, origin.y};
    g.baseline = baseline;
    g.text = line.text.substr(a, b - a);
    // Glyph indices increase: find the run's first glyph rather than scan a long line.
    for (auto glyph = line.glyphs_from(a); !glyph.done() && glyph.index() < b; glyph.next())
      g.xs.push_back(static_cast<float>(row.x(glyph) - from));
    const float x1 = origin.x + static_cast<float>(row.x(b));
    if (run.background)
      out.items.emplace_back(
          Quad{{{x0, origin.y}, {x1 - x0, line_height}}, *run.background, {}, {}, 0});
    g.font = run.font;
    g.font_size = line.font_size;
    g.color = run.color;
    // Spaces alone draw nothing.
    if (g.text.find_first_not_of(' ') != std::string::npos) out.items.emplace_back(std::move(g));
    if (run.underline) {
      Underline u;
      // Underlines sit half the descent below the baseline, at least 1 px.
      u.origin = {x0, baseline + std::max(1.f, line.descent / 2)};
      u.width = x1 - x0;
      u.thickness = run.underline->thickness;
      u.color = run.underline->color.value_or(run.color);
      u.wavy = run.underline->wavy;
      out.items.emplace_back(u);
    }
    if (run.strikethrough) {
      Underline u;
      // The strikethrough is drawn 0.3 of the ascent above the baseline, with the default
      // thickness and the text colour.
      u.origin = {x0, baseline - line.ascent * 0.3f};
      u.width = x1 - x0;
      u.color = run.color;
      out.items.emplace_back(u);
    }
  }
}
}  // namespace

void Window::paint_line(const ShapedLine& line, Point origin, float line_height) {
  paint_range(next_.display, line, 0, line.len(), origin, line_height);
}

void Window::paint_wrapped_line(const WrappedLine& line, Point origin) {
  size_t start = 0;
  for (size_t r = 0; r < line.rows(); ++r) {
    // Row r ends where row r + 1 starts; the last row ends at the line's length.
    size_t end = r < line.wrap_boundaries.size() ? line.wrap_boundaries[r] : line.line.len();
    Point row{origin.x, origin.y + line.line_height * static_cast<float>(r)};
    const Bounds mask = content_mask();
    // Rows entirely outside the current clip are skipped, but `start` still advances so later rows
    // begin at the right byte.
    if (row.y < mask.bottom() && row.y + line.line_height > mask.top())
      paint_range(next_.display, line.line, start, end, row, line.line_height);
    start = end;
  }
}

void Window::push_clip(Bounds bounds) {
  // Clips nest: each is intersected with the one it sits in.
  Bounds b = clip_stack_.empty() ? bounds : clip_stack_.back().intersect(bounds);
  clip_stack_.push_back(b);
  next_.display.items.emplace_back(PushClip{b});
}

void Window::pop_clip() {
  // A pop with no clip pushed adds nothing to the display list, keeping pushes and pops balanced.
  if (clip_stack_.empty()) return;
  clip_stack_.pop_back();
  next_.display.items.emplace_back(PopClip{});
}

Bounds Window::content_mask() const {
  if (!clip_stack_.empty()) return clip_stack_.back();
  return {{0, 0}, platform_->bounds().size};
}

void Window::handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler,
                          Bounds element_bounds) {
  // Only the focused element's handler is kept; if several share the focus, the last painted wins.
  if (!is_focused(focus.id())) return;
  next_.input = std::move(handler);
  next_.input_bounds = element_bounds;
}

// Reads the presented frame, not the one being built.
InputHandler* Window::input_handler() { return rendered_.input.get(); }

std::optional<Bounds> Window::input_bounds() {
  if (!rendered_.input) return std::nullopt;
  return rendered_.input_bounds;
}

std::optional<Bounds> Window::element_bounds(std::string_view id) const {
  // Linear search; the first div painted with that id wins.
  for (auto& [name, b] : rendered_.ids)
    if (name == id) return b;
  return std::nullopt;
}

// ---- focus

void Window::focus(const FocusHandle& handle) {
  if (focused_ == handle.id()) return;
  // The change shows only after the next frame, since focus_path reads the rendered frame's focus
  // nodes.
  focused_ = handle.id();
  refresh();
}

void Window::blur() {
  if (!focused_) return;
  focused_.reset();
  refresh();
}

std::vector<int> Window::focus_path() const {
  std::vector<int> path;
  if (rendered_.dispatch.empty()) return path;
  // Without focus, or when the focused id is not in the rendered frame, the path is just the root
  // entry 0. With parents 0 (root), 1 under 0, 2 under 1 and entry 2 focused, the path is [0, 1,
  // 2].
  int node = 0;
  if (focused_) {
    auto it = rendered_.focus_nodes.find(*focused_);
    if (it != rendered_.focus_nodes.end()) node = it->second;
  }
  for (int n = node; n >= 0; n = rendered_.dispatch[n].parent) path.push_back(n);
  std::reverse(path.begin(), path.end());
  return path;
}

bool Window::contains_focused(FocusId id) const {
  // An id counts when it is focused itself, even if absent from the frame, or when it is an
  // ancestor on the focus path.
  if (focused_ == id) return true;
  for (int n : focus_path()) {
    auto* div = rendered_.dispatch[n].div;
    if (div->focus && div->focus->id() == id) return true;
  }
  return false;
}

void Window::move_focus(int step) {
  std::vector<int> order = rendered_.tab_stops;
  // The stable sort keeps paint order among tab stops with equal tab indices.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return rendered_.dispatch[a].div->focus->get_tab_index() <
           rendered_.dispatch[b].div->focus->get_tab_index();
  });
  if (order.empty()) return;
  int current = -1;
  if (focused_)
    for (size_t i = 0; i < order.size(); ++i)
      if (rendered_.dispatch[order[i]].div->focus->id() == *focused_) current = static_cast<int>(i);
  int n = static_cast<int>(order.size());
  // Wraps both ways: with 3 stops, current 0 and step -1, ((0 - 1) % 3 + 3) % 3 = 2. With nothing
  // focused, forward picks the first stop and backward the last.
  int next = current < 0 ? (step > 0 ? 0 : n - 1) : ((current + step) % n + n) % n;
  focus(*rendered_.dispatch[order[next]].div->focus);
}

void Window::focus_next() { move_focus(1); }
void Window::focus_previous() { move_focus(-1); }

// ---- actions and keys

bool Window::dispatch_action_on(const Action& action, const std::vector<int>& path) {
  const ActionTypeId type = action.type_id();
  // A snapshot, so listeners added or removed during dispatch do not disturb the walk.
  auto app_listeners = app_.action_listeners().snapshot();
  // Capture: app-wide, then from the root.
  for (auto& [key, l] : app_listeners) {
    if (l->type != type || l->phase != DispatchPhase::Capture) continue;
    // Capture listeners start with propagation on and must stop it; bubble listeners below start
    // with it off and must let it pass. Returns true as soon as one uses the action.
    propagate_ = true;
    l->f(action, *this, app_);
    if (!propagate_) return true;
  }
  for (int n : path)
    for (auto& entry : rendered_.dispatch[n].div->actions) {
      if (entry.type != type || entry.phase != DispatchPhase::Capture) continue;
      propagate_ = true;
      entry.f(action, *this, app_);
      if (!propagate_) return true;
    }
  // Bubble: from the focused element, then app-wide; a listener uses the action up unless
  // it lets it pass.
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    for (auto& entry : rendered_.dispatch[*it].div->actions) {
      if (entry.type != type || entry.phase != DispatchPhase::Bubble) continue;
      propagate_ = false;
      entry.f(action, *this, app_);
      if (!propagate_) return true;
    }
  for (auto& [key, l] : app_listeners) {
    if (l->type != type || l->phase != DispatchPhase::Bubble) continue;
    // Skips app listeners removed by an earlier listener in this dispatch.
    if (!app_.action_listeners().alive(key)) continue;
    propagate_ = false;
    l->f(action, *this, app_);
    if (!propagate_) return true;
  }
  return false;
}

bool Window::dispatch_action(const Action& action) {
  // The copy keeps the tree, and so the listeners, alive if an action causes a redraw.
  auto frame_root = rendered_.root;  // keeps listeners alive through the dispatch
  return app_.update([&](App&) { return dispatch_action_on(action, focus_path()); });
}

void Window::dispatch_key(const KeyDownEvent& e) {
  auto frame_root = rendered_.root;
  // The path is taken once, so a listener that moves focus does not change where this key goes.
  const std::vector<int> path = focus_path();

  // Interceptors see the keystroke first.
  KeystrokeEvent ke{e.keystroke};
  for (auto& [key, f] : app_.interceptors().snapshot()) {
    if (!app_.interceptors().alive(key)) continue;
    propagate_ = true;
    (*f)(ke, *this, app_);
    if (!propagate_) return;
  }

  // Key bindings by precedence.
  std::vector<const KeyContext*> contexts;
  for (int n : path)
    if (auto& c = rendered_.dispatch[n].div->key_context) contexts.push_back(&*c);
  for (const KeyBinding* b : app_.keymap().candidates(e.keystroke, contexts)) {
    // A binding to NoAction ends the search for bindings; the key then goes on to the key-down
    // listeners.
    if (b->action->as<NoAction>()) break;
    // Each candidate is cloned and dispatched in turn; the first one handled ends the key.
    auto action = b->action->clone();
    if (dispatch_action_on(*action, path)) return;
  }

  // Key-down listeners.
  for (int n : path)
    for (auto& [phase, f] : rendered_.dispatch[n].div->key_down) {
      if (phase != DispatchPhase::Capture) continue;
      propagate_ = true;
      f(e, *this, app_);
      if (!propagate_) return;
    }
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    for (auto& [phase, f] : rendered_.dispatch[*it].div->key_down) {
      if (phase != DispatchPhase::Bubble) continue;
      propagate_ = true;
      f(e, *this, app_);
      if (!propagate_) return;
    }

  // Enter clicks the focused element.
  if (e.keystroke.key == "enter" && !e.keystroke.modifiers.any() && focused_ && !path.empty()) {
    // Only the deepest path entry is clicked, and only when it is the focused div itself, not an
    // ancestor standing in for a focus the frame lacks. The click is a keyboard one placed at the
    // element's origin.
    DivNode* target = rendered_.dispatch[path.back()].div;
    if (target->focus && target->focus->id() == *focused_ && target->on_click) {
      ClickEvent click;
      click.keyboard = true;
      click.down.position = click.up.position = target->bounds.origin;
      target->on_click(click, *this, app_);
      return;
    }
  }

  // Typed text to the focused field.
  const Modifiers& m = e.keystroke.modifiers;
  // Alt is still allowed, so characters typed with it reach the field; a null range lets the
  // handler pick where to insert.
  if (e.keystroke.key_char && !m.control && !m.platform && !m.function)
    if (auto* input = rendered_.input.get())
      input->replace_text(std::nullopt, *e.keystroke.key_char);
}

void Window::on_key_down(const KeyDownEvent& e) {
  modifiers_ = e.keystroke.modifiers;
  // A key that comes before the frame an earlier one asked for (the machine was busy) goes
  // where that frame sends it: a focus moved there, a field laid out there.
  if (dirty_) draw();
  app_.update([&](App&) { dispatch_key(e); });
}

void Window::on_key_up(const KeyUpEvent& e) { modifiers_ = e.keystroke.modifiers; }

// ---- mouse

std::vector<int> Window::hit_path(Point p) const {
  std::vector<int> path;
  // Hitboxes are tried from the last painted, so the topmost wins; the path then runs from the hit
  // div up to the root, innermost first, the reverse of focus_path.
  for (auto it = rendered_.hitboxes.rbegin(); it != rendered_.hitboxes.rend(); ++it) {
    if (!it->bounds.contains(p)) continue;
    for (int n = it->dispatch; n >= 0; n = rendered_.dispatch[n].parent) path.push_back(n);
    break;
  }
  return path;
}

void Window::update_hover() {
  std::set<uint64_t> hovered;
  for (int n : hit_path(mouse_position_)) hovered.insert(rendered_.dispatch[n].div->global_id);
  // Only divs with a hover style cause a redraw when entering or leaving hover.
  bool changed = false;
  for (auto& d : rendered_.dispatch)
    if (d.div->hover_style &&
        (hovered.count(d.div->global_id) != 0) != (hovered_ids_.count(d.div->global_id) != 0))
      changed = true;
  hovered_ids_ = std::move(hovered);
  if (changed) refresh();
}

void Window::on_mouse_down(const MouseDownEvent& e) {
  mouse_position_ = e.position;
  modifiers_ = e.modifiers;
  auto frame_root = rendered_.root;
  app_.update([&](App&) {
    const auto path = hit_path(e.position);
    // A left press focuses the innermost focusable div under the pointer.
    if (e.button == MouseButton::Left)
      for (int n : path)
        if (auto& f = rendered_.dispatch[n].div->focus) {
          focus(*f);
          break;
        }
    // The innermost clickable div under the press is remembered with its event, to be matched on
    // release.
    pending_click_.reset();
    for (int n : path)
      if (rendered_.dispatch[n].div->on_click) {
        pending_click_ = rendered_.dispatch[n].div->global_id;
        pending_down_ = e;
        break;
      }
    propagate_ = true;
    for (int n : path) {
      for (auto& [button, f] : rendered_.dispatch[n].div->mouse_down) {
        if (button != e.button) continue;
        f(e, *this, app_);
        if (!propagate_) return;
      }
    }
  });
}

void Window::on_mouse_up(const MouseUpEvent& e) {
  mouse_position_ = e.position;
  modifiers_ = e.modifiers;
  auto frame_root = rendered_.root;
  app_.update([&](App&) {
    const auto path = hit_path(e.position);
    std::set<int> on_path(path.begin(), path.end());
    propagate_ = true;
    for (int n : path)
      for (auto& [button, f] : rendered_.dispatch[n].div->mouse_up) {
        // Once a listener clears `propagate_`, the remaining mouse-up listeners are skipped, but
        // the out-of-path pass below still runs.
        if (button != e.button || !propagate_) continue;
        f(e, *this, app_);
      }
    // Every div not under the pointer hears about a release of its button anywhere.
    for (size_t n = 0; n < rendered_.dispatch.size(); ++n)
      if (!on_path.count(static_cast<int>(n)))
        for (auto& [button, f] : rendered_.dispatch[n].div->mouse_up_out)
          if (button == e.button) f(e, *this, app_);
    // Fires only for the same button and when the innermost clickable div under the release is the
    // one pressed: press a button, drag onto a clickable parent, release, and the ids differ so
    // nothing fires.
    auto pressed = std::exchange(pending_click_, std::nullopt);
    if (!pressed || e.button != pending_down_.button) return;
    for (int n : path) {
      DivNode* div = rendered_.dispatch[n].div;
      if (!div->on_click) continue;
      if (div->global_id == *pressed) {
        ClickEvent click{pending_down_, e, false};
        div->on_click(click, *this, app_);
      }
      break;
    }
  });
}

void Window::on_mouse_move(const MouseMoveEvent& e) {
  mouse_position_ = e.position;
  modifiers_ = e.modifiers;
  auto frame_root = rendered_.root;
  app_.update([&](App&) {
    propagate_ = true;
    // Every painted div's listeners run, topmost first and wherever the pointer is; clearing
    // `propagate_` stops before the next div, not between one div's listeners.
    for (auto it = rendered_.dispatch.rbegin(); it != rendered_.dispatch.rend() && propagate_; ++it)
      if (it->painted)
        for (auto& f : it->div->mouse_move) f(e, *this, app_);
    update_hover();
  });
}

void Window::on_mouse_exit() {
  // A position above and left of the window's origin, so hover is cleared.
  mouse_position_ = {-1, -1};
  update_hover();
}

void Window::on_scroll_wheel(const ScrollWheelEvent& e) {
  mouse_position_ = e.position;
  auto frame_root = rendered_.root;
  app_.update([&](App&) {
    const auto path = hit_path(e.position);
    propagate_ = true;
    for (int n : path)
      for (auto& f : rendered_.dispatch[n].div->scroll_wheel) {
        f(e, *this, app_);
        if (!propagate_) return;
      }
    // The innermost uniform list under the pointer scrolls first (its rows are not
    // scroll containers), else the innermost scrolling div on the path.
    std::function<UniformListNode*(ElementNode&)> find_list =
        [&](ElementNode& node) -> UniformListNode* {
      for (auto& c : node.children)
        if (auto* found = find_list(*c)) return found;
      auto* list = dynamic_cast<UniformListNode*>(&node);
      return list && list->bounds.contains(e.position) ? list : nullptr;
    };
    if (UniformListNode* list = rendered_.root ? find_list(*rendered_.root) : nullptr) {
      // The offset lives in the list's scroll handle when it has one, else in the window, keyed by
      // the list's global id.
      float& offset = list->scroll ? list->scroll->state()->offset : scroll_offset(list->global_id);
      // Content 1000 high in a 300-high list, offset 690, delta 50: 740 is clamped to 700.
      offset = std::clamp(offset + e.delta.y, 0.f,
                          std::max(0.f, list->content_height - list->bounds.size.height));
      refresh();
      return;
    }
    for (int n : path) {
      DivNode* div = rendered_.dispatch[n].div;
      if (div->style.overflow_y != Overflow::Scroll) continue;
      float& offset = div->scroll ? div->scroll->state()->offset : scroll_offset(div->global_id);
      offset += e.delta.y;  // clamped at the next layout
      refresh();
      return;
    }
  });
}

// ---- window state

void Window::on_frame_requested() {
  // Frame requests with nothing changed draw nothing.
  if (dirty_) draw();
}

void Window::on_active_changed(bool) {
  app_.update([&](App& app) {
    // Observers removed by an earlier observer in this pass are skipped.
    for (auto& [key, f] : activation_observers_.snapshot())
      if (activation_observers_.alive(key)) (*f)(*this, app);
  });
  refresh();
}

void Window::on_appearance_changed(WindowAppearance) {
  app_.update([&](App& app) {
    for (auto& [key, f] : appearance_observers_.snapshot())
      if (appearance_observers_.alive(key)) (*f)(*this, app);
  });
  refresh();
}

// Layout depends on the window size, so a resize redraws.
void Window::on_resized(Size) { refresh(); }
void Window::on_moved(Point) {}

}  // namespace ui
