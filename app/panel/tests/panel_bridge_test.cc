#include "app/panel/panel_bridge.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

// Two screens side by side; the second has a 30 px panel at its top.
const std::vector<Screen> kScreens = {
    {{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}},
    {{{1920, 0}, {1280, 1024}}, {{1920, 30}, {1280, 994}}},
};

TEST(PanelPlacement, RecentresOnlyOnAnotherScreen) {
  ui::Bounds panel{{600, 300}, {720, 480}};
  struct Case {
    std::optional<ui::Point> mouse;
    std::optional<ui::Point> origin;
  } cases[] = {
      {ui::Point{100, 100}, std::nullopt},           // the panel's own screen
      {ui::Point{2000, 500}, ui::Point{2200, 287}},  // 1920 + 280, 30 + 257 rounded
      {ui::Point{1920, 0}, ui::Point{2200, 287}},    // the left edge belongs to the right screen
      {ui::Point{3200, 500}, std::nullopt},          // past the right edge: no screen
      {ui::Point{2000, 1030}, std::nullopt},         // below the shorter screen
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recentred_origin(kScreens, c.mouse, panel), c.origin)
        << (c.mouse ? c.mouse->x : -1) << "," << (c.mouse ? c.mouse->y : -1);
  }
  // A panel whose centre lies on no screen is brought to the mouse's screen.
  EXPECT_EQ(recentred_origin(kScreens, ui::Point{100, 100}, {{5000, 5000}, {720, 480}}),
            (ui::Point{600, 300}));
}

TEST(PanelPlacement, TheMouseMattersOnlyWithSeveralScreensOrAPanelOffTheScreen) {
  const std::vector<Screen> one = {kScreens[0]};
  EXPECT_FALSE(recentring_needs_mouse(one, {{600, 300}, {720, 480}}));
  // Its centre past the only screen: the mouse's screen is another one.
  EXPECT_TRUE(recentring_needs_mouse(one, {{1800, 300}, {720, 480}}));
  EXPECT_TRUE(recentring_needs_mouse(kScreens, {{600, 300}, {720, 480}}));
  EXPECT_TRUE(recentring_needs_mouse({}, {{600, 300}, {720, 480}}));
}

TEST(PanelPlacement, SavedOriginNeedsItsCentreOnAScreen) {
  ui::Size size{720, 480};
  EXPECT_TRUE(origin_on_a_screen(kScreens, {100, 100}, size));
  EXPECT_TRUE(origin_on_a_screen(kScreens, {2000, 500}, size));
  // Centre exactly on the right edge of the whole desktop: outside.
  EXPECT_FALSE(origin_on_a_screen(kScreens, {3200 - 360, 100}, size));
  EXPECT_TRUE(origin_on_a_screen(kScreens, {3200 - 361, 100}, size));
  // Centre on the bottom edge of the first screen: outside it, and not on the second.
  EXPECT_FALSE(origin_on_a_screen(kScreens, {100, 1080 - 240}, size));
  EXPECT_FALSE(origin_on_a_screen({}, {100, 100}, size));
}

}  // namespace
}  // namespace tavlin
