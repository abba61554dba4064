/*
 * Gives each new handle a fresh id from an atomic counter starting at 1; copies share State, and
 * focus queries defer to the Window.
 */
#include "ui/focus.h"

#include <atomic>

#include "ui/window.h"

namespace ui {

FocusHandle::FocusHandle() : state_(std::make_shared<State>()) {
  static std::atomic<FocusId> next{1};
  state_->id = next++;
}

void FocusHandle::focus(Window& window) const { window.focus(*this); }
bool FocusHandle::is_focused(const Window& window) const { return window.is_focused(id()); }
bool FocusHandle::contains_focused(const Window& window) const {
  return window.contains_focused(id());
}

}  // namespace ui
