// The side of ui::Window that views do not call: what a backend and the frame loop call
// (WindowBackend), and what element nodes call while a frame is built (WindowFrame).
// Backends (ui/qt, ui/testing), the toolkit's own elements, and tests or benchmarks that
// stand in for a backend include this header; views do not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/window.h"

namespace ui::detail {

struct WindowBackend {
  // The window's side of the platform window: input, frame requests, activation, input
  // methods.
  static PlatformWindowEvents& events(Window& w) { return w; }
  static PlatformWindow& platform_window(Window& w) { return *w.platform_; }
  // A frame was asked for and is not drawn yet.
  static bool needs_frame(const Window& w) { return w.dirty_; }
  // Draws a frame now (backends call this when the platform asks).
  static void draw(Window& w) { w.draw(); }
};

struct WindowFrame {
  static void build_subtree(Window& w, ElementNode& node, const TextStyle& parent_style,
                            uint64_t parent_id, size_t index) {
    w.build_subtree(node, parent_style, parent_id, index);
  }
  static void register_div(Window& w, DivNode& div, bool painted = true) {
    w.register_div(div, painted);
  }
  static void end_div(Window& w, DivNode& div) { w.end_div(div); }
  static void set_text_style(Window& w, const TextStyle& s) { w.set_text_style(s); }
  // Scroll offset of a scrolling element across frames.
  static float& scroll_offset(Window& w, uint64_t global_id) { return w.scroll_offset(global_id); }
  static bool is_hovered(const Window& w, uint64_t global_id) { return w.is_hovered(global_id); }
};

}  // namespace ui::detail
