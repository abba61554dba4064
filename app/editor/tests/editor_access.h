// The editor's internal state, for tests that set up or inspect what no public call
// reaches (history timing, the goal column, pending scroll requests, a bare editor's text).
#pragma once

#include "app/editor/editor.h"

namespace tavlin::editor {

struct EditorTestAccess {
  template <class E>
  static auto& text(E& e) {
    return e.text_;
  }
  template <class E>
  static auto& selection(E& e) {
    return e.selection_;
  }
  template <class E>
  static auto& marked_range(E& e) {
    return e.marked_range_;
  }
  template <class E>
  static auto& last_edit(E& e) {
    return e.last_edit_;
  }
  template <class E>
  static auto& goal_x(E& e) {
    return e.goal_x_;
  }
  template <class E>
  static auto& autoscroll(E& e) {
    return e.autoscroll_;
  }
  template <class E>
  static auto& selecting(E& e) {
    return e.selecting_;
  }
  template <class E>
  static auto& scroll_y(E& e) {
    return e.scroll_y_;
  }
  template <class E>
  static auto& layout(E& e) {
    return e.layout_;
  }
};

}  // namespace tavlin::editor
