// A window: draws its root view, keeps the last frame for input, and dispatches mouse and
// keyboard input along it.
//
// Each frame: the root view renders an element tree, which is laid out (flexbox), then
// prepainted and painted into a display list that the backend presents. A frame is drawn
// only after something asked for it (a notify of an entity the window shows, refresh()).
//
// Keyboard input, in order: keystroke interceptors; key bindings, by precedence, each
// winning action dispatched along the focus path (capture from the root, then bubble from
// the focused element, then app-wide listeners) until a listener uses it up; key-down
// listeners; Enter on a focused clickable element clicks it; typed text goes to the
// focused text field's input handler. A key that comes while a frame is owed has it drawn
// first, so that it goes where the keys before it sent the focus.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/app.h"
#include "ui/display_list.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/platform.h"

namespace ui {

namespace detail {
struct WindowBackend;
struct WindowFrame;
}  // namespace detail

class Window : private PlatformWindowEvents {
 public:
  Window(App& app, const WindowOptions& options);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  App& app() { return app_; }
  void set_root(AnyView root);
  const AnyView& root() const { return root_; }

  // --- The native window
  void show();  // show, raise and take keyboard focus, then draw a frame while it maps
  void hide();
  // Readies the native window and draws a frame, all without putting it on screen, so a
  // later show has less to do.
  void warm_up();
  bool is_visible() const { return platform_->is_visible(); }
  bool is_active() const { return platform_->is_active(); }
  Bounds bounds() const { return platform_->bounds(); }
  Size size() const { return platform_->bounds().size; }
  void set_origin(Point origin) { platform_->set_origin(origin); }
  void set_opacity(float opacity) { platform_->set_opacity(opacity); }
  float opacity() const { return platform_->opacity(); }
  // For transparent windows: the colour behind everything drawn (none: see-through).
  void set_backdrop(std::optional<Hsla> color) { platform_->set_backdrop(color); }
  WindowAppearance appearance() const { return platform_->appearance(); }
  uint64_t native_id() const { return platform_->native_id(); }
  // Lets the window manager move the window with the pointer.
  bool start_move() { return platform_->start_move(); }

  Subscription observe_activation(std::function<void(Window&, App&)> f);
  Subscription observe_appearance(std::function<void(Window&, App&)> f);
  // Runs once after the next frame is drawn and on screen.
  void on_next_frame(std::function<void(Window&, App&)> f);
  // Asks for a new frame.
  void refresh();

  // --- Focus
  void focus(const FocusHandle& handle);
  void blur();
  std::optional<FocusId> focused() const { return focused_; }
  bool is_focused(FocusId id) const { return focused_ == id; }
  // `id` is focused or lies on the focus path of the last frame.
  bool contains_focused(FocusId id) const;
  // Moves focus along the tab stops of the last frame (by tab index, then tree order).
  void focus_next();
  void focus_previous();

  // --- Event flow (inside listeners)
  // Mouse and key events: later listeners do not run.
  void stop_propagation() { propagate_ = false; }
  // Actions: lets the action pass to the next listener, or the next key binding.
  void propagate() { propagate_ = true; }

  // Dispatches along the focus path; returns whether a listener used it up.
  bool dispatch_action(const Action& action);

  // --- Painting, for custom elements
  TextSystem& text_system() { return app_.text_system(); }
  // The text style in effect at the element being painted.
  const TextStyle& text_style() const { return current_text_style_; }
  void paint_quad(const Quad& quad);
  // Draws one shaped line with its runs' colours and decorations; `origin` is its top left.
  void paint_line(const ShapedLine& line, Point origin, float line_height);
  // Draws a wrapped line, row under row.
  void paint_wrapped_line(const WrappedLine& line, Point origin);
  void paint_underline(const Underline& underline);
  // Clips everything painted until pop_clip (intersected with the clip in force).
  void push_clip(Bounds bounds);
  void pop_clip();
  Bounds content_mask() const;
  // Registers the text field that takes input-method text this frame; only while `focus` is
  // the focused handle.
  void handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler,
                    Bounds element_bounds);

  Point mouse_position() const { return mouse_position_; }
  Modifiers modifiers() const { return modifiers_; }

  // --- The last frame
  const DisplayList& display_list() const { return rendered_.display; }
  // Bounds of the first element with this id in the last frame.
  std::optional<Bounds> element_bounds(std::string_view id) const;
  bool rendered_view(uint64_t entity_id) const { return rendered_.views.count(entity_id) != 0; }

 private:
  // Backends, the frame loop and element nodes reach what follows through
  // ui/window_detail.h.
  friend struct detail::WindowBackend;
  friend struct detail::WindowFrame;

  // --- PlatformWindowEvents
  void on_frame_requested() override;
  void on_key_down(const KeyDownEvent& e) override;
  void on_key_up(const KeyUpEvent& e) override;
  void on_mouse_down(const MouseDownEvent& e) override;
  void on_mouse_up(const MouseUpEvent& e) override;
  void on_mouse_move(const MouseMoveEvent& e) override;
  void on_mouse_exit() override;
  void on_scroll_wheel(const ScrollWheelEvent& e) override;
  void on_active_changed(bool active) override;
  void on_presented() override;
  void on_appearance_changed(WindowAppearance appearance) override;
  void on_resized(Size size) override;
  void on_moved(Point origin) override;
  InputHandler* input_handler() override;
  std::optional<Bounds> input_bounds() override;

  // Draws a frame now (backends call this when the platform asks).
  void draw();

  // --- For element nodes during a frame
  void build_subtree(ElementNode& node, const TextStyle& parent_style, uint64_t parent_id,
                     size_t index);
  // `painted`: false for an element scrolled or clipped out of view, which keeps its place in
  // the tab order and on the focus path but takes no pointer input.
  void register_div(DivNode& div, bool painted = true);
  void end_div(DivNode& div);
  void set_text_style(const TextStyle& s) { current_text_style_ = s; }
  // Scroll offset of a scrolling element across frames.
  float& scroll_offset(uint64_t global_id) { return scroll_offsets_[global_id]; }
  bool is_hovered(uint64_t global_id) const { return hovered_ids_.count(global_id) != 0; }

  struct DispatchNode {
    int parent = -1;
    DivNode* div = nullptr;
    bool painted = true;
  };
  struct Hitbox {
    Bounds bounds;
    int dispatch = -1;
  };
  struct Frame {
    std::shared_ptr<ElementNode> root;
    DisplayList display;
    std::vector<DispatchNode> dispatch;
    std::vector<Hitbox> hitboxes;
    std::unordered_map<FocusId, int> focus_nodes;
    std::vector<std::pair<std::string, Bounds>> ids;
    std::set<uint64_t> views;
    std::vector<int> tab_stops;  // dispatch nodes, tree order
    std::shared_ptr<InputHandler> input;
    Bounds input_bounds;
  };

  std::vector<int> focus_path() const;       // dispatch nodes, root first
  std::vector<int> hit_path(Point p) const;  // innermost first
  bool dispatch_action_on(const Action& action, const std::vector<int>& path);
  void dispatch_key(const KeyDownEvent& e);
  void update_hover();
  void move_focus(int step);

  App& app_;
  std::unique_ptr<PlatformWindow> platform_;
  AnyView root_;
  bool dirty_ = true;
  bool drawing_ = false;
  Frame rendered_;
  Frame next_;
  std::vector<int> dispatch_stack_;
  std::vector<Bounds> clip_stack_;
  TextStyle current_text_style_;
  std::optional<FocusId> focused_;
  bool propagate_ = true;
  Point mouse_position_{-1, -1};
  Modifiers modifiers_;
  std::optional<uint64_t> pending_click_;  // global id of the element pressed
  MouseDownEvent pending_down_;
  std::set<uint64_t> hovered_ids_;
  std::unordered_map<uint64_t, float> scroll_offsets_;
  detail::CallbackList<std::function<void(Window&, App&)>> activation_observers_;
  detail::CallbackList<std::function<void(Window&, App&)>> appearance_observers_;
  std::vector<std::function<void(Window&, App&)>> next_frame_;
  // Drawn, waiting for the backend to put the frame on screen.
  std::vector<std::function<void(Window&, App&)>> presenting_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
