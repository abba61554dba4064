/*
 * Keeps the window a show was made over, read lazily, and decides where a show puts the panel.
 * Copies of a PasteTarget share one Answer, so the pending query runs at most once, on the first
 * window() call, and every copy then sees the cached result. Placement reduces the panel to its
 * centre point and compares the screen whose half-open frame holds that centre with the mouse's
 * screen.
 */
#include "app/panel/panel_bridge.h"

#include <cmath>
#include <utility>

namespace tavlin {
namespace {
bool contains(const ui::Bounds& b, ui::Point p) {
  return b.origin.x <= p.x && p.x < b.origin.x + b.size.width && b.origin.y <= p.y &&
         p.y < b.origin.y + b.size.height;
}
ui::Point centre(ui::Point origin, ui::Size size) {
  return {origin.x + size.width / 2, origin.y + size.height / 2};
}
}  // namespace

PasteTarget::PasteTarget(PendingAppWindow pending,
                         std::function<std::optional<std::string>(AppWindow)> name_of)
    : answer_(std::make_shared<Answer>(Answer{std::move(pending), std::nullopt})),
      name_of_(std::move(name_of)) {}

std::optional<AppWindow> PasteTarget::window() const {
  if (!answer_) return std::nullopt;
  // Exchanging before the call empties pending, so later calls return the cached window; a target
  // built with no pending function answers none.
  if (answer_->pending) answer_->window = std::exchange(answer_->pending, nullptr)();
  return answer_->window;
}

std::optional<std::string> PasteTarget::app_name() const {
  auto target = window();
  if (!target || !name_of_) return std::nullopt;
  return name_of_(*target);
}

std::optional<size_t> screen_containing(const std::vector<Screen>& screens, ui::Point p) {
  for (size_t i = 0; i < screens.size(); ++i)
    if (contains(screens[i].frame, p)) return i;
  return std::nullopt;
}

std::optional<ui::Point> recentred_origin(const std::vector<Screen>& screens,
                                          std::optional<ui::Point> mouse, ui::Bounds panel) {
  if (!mouse) return std::nullopt;
  auto target = screen_containing(screens, *mouse);
  if (!target) return std::nullopt;
  if (screen_containing(screens, centre(panel.origin, panel.size)) == target) return std::nullopt;
  // Example: a panel at {600,300} sized {720,480} with the mouse at {2000,500} on a screen whose
  // visible area is {1920,30} {1280,994} gives 1920+280=2200 and 30+257=287.
  const ui::Bounds& v = screens[*target].visible;
  // std::round takes halves away from zero.
  return ui::Point{std::round(v.origin.x + (v.size.width - panel.size.width) / 2),
                   std::round(v.origin.y + (v.size.height - panel.size.height) / 2)};
}

bool recentring_needs_mouse(const std::vector<Screen>& screens, ui::Bounds panel) {
  return screens.size() != 1 || !screen_containing(screens, centre(panel.origin, panel.size));
}

bool origin_on_a_screen(const std::vector<Screen>& screens, ui::Point origin, ui::Size size) {
  return screen_containing(screens, centre(origin, size)).has_value();
}

}  // namespace tavlin
