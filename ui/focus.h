// Focus handles: identities that elements track; one of them per window has keyboard focus.
#pragma once

#include <cstdint>
#include <memory>

namespace ui {

class Window;
using FocusId = uint64_t;

class FocusHandle {
 public:
  FocusHandle();  // a new identity

  FocusId id() const { return state_->id; }
  // Tab order: tab stops ordered by tab index, then by position in the element tree.
  FocusHandle& tab_index(int index) {
    state_->tab_index = index;
    return *this;
  }
  FocusHandle& tab_stop(bool stop) {
    state_->tab_stop = stop;
    return *this;
  }
  int get_tab_index() const { return state_->tab_index; }
  bool is_tab_stop() const { return state_->tab_stop; }

  void focus(Window& window) const;
  bool is_focused(const Window& window) const;
  // This handle or an element inside the one that tracks it has focus.
  bool contains_focused(const Window& window) const;

  friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.id() == b.id(); }

 private:
  struct State {
    FocusId id;
    int tab_index = 0;
    bool tab_stop = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace ui
