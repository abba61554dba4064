/*
 * Tests AccessoryList against six fake accessories: how make picks the starting entry from a
 * stored id, how select clamps an index, how step finds a neighbour with wrap-around, and that an
 * empty list stops the program. Each test builds its own TestApp because make and the accessories'
 * id calls take the app.
 */
#include "core/accessory/accessory.h"

#include <gtest/gtest.h>

#include <limits>

#include "ui/testing/test_platform.h"

namespace tavlin_core::accessory {
namespace {

// A fake accessory whose id and title are both the string it was made with; every other member
// returns a fixed or empty value.
struct Named : Accessory {
  explicit Named(std::string id) : id_(std::move(id)) {}
  std::string_view id(ui::App&) const override { return id_; }
  std::string title(ui::App&) const override { return id_; }
  std::string_view icon(ui::App&) const override { return "*"; }
  ui::AnyView view() const override { return {}; }
  ui::FocusHandle focus_handle(ui::App&) const override { return focus_; }
  void on_enter(ui::Window&, ui::App&) override {}
  void on_leave(ui::App&) override {}
  std::string id_;
  ui::FocusHandle focus_;
};

// Six accessories in a fixed order, so index 1 is "calculator" and index 5, the last, is
// "contacts".
std::vector<std::shared_ptr<Accessory>> six() {
  std::vector<std::shared_ptr<Accessory>> list;
  for (const char* id :
       {"notepad", "calculator", "code-tools", "clipboard", "calendar", "contacts"})
    list.push_back(std::make_shared<Named>(id));
  return list;
}

TEST(AccessoryList, StartsOnTheExactlyMatchingIdElseTheFirst) {
  ui::testing::TestApp t;
  // The match is exact. A different case ("Calculator"), a trailing space, an unknown id and the
  // empty string all fall back to index 0, the same as an unset id.
  struct Case {
    std::optional<std::string> stored;
    size_t index;
  } cases[] = {{std::nullopt, 0},  {"calculator", 1}, {"contacts", 5}, {"Calculator", 0},
               {"calculator ", 0}, {"notes", 0},      {"", 0}};
  for (const auto& c : cases) {
    auto list = AccessoryList::make(six(), c.stored, t.app());
    EXPECT_EQ(list.current_index(), c.index) << c.stored.value_or("(unset)");
    EXPECT_EQ(list.current()->id(t.app()), list.at(c.index)->id(t.app()));
  }
}

TEST(AccessoryList, SelectClampsToTheLast) {
  ui::testing::TestApp t;
  auto list = AccessoryList::make(six(), std::nullopt, t.app());
  // Each out-of-range index, up to the largest size_t, lands on index 5. Resetting to 0 first
  // shows that the clamp, and not the earlier selection, decides the result.
  for (size_t index : {size_t{6}, size_t{8}, std::numeric_limits<size_t>::max()}) {
    list.select(0);
    list.select(index);
    EXPECT_EQ(list.current_index(), 5u) << index;
  }
  list.select(2);
  EXPECT_EQ(list.current_index(), 2u);
}

TEST(AccessoryList, StepWrapsAroundBothWays) {
  ui::testing::TestApp t;
  // step returns the neighbour of the current index without moving to it. From 5, +1 gives 0 and
  // -1 gives 4; from 0, -1 gives 5 and +1 gives 1.
  auto list = AccessoryList::make(six(), "contacts", t.app());
  EXPECT_EQ(list.step(+1), 0u);
  EXPECT_EQ(list.step(-1), 4u);
  list.select(0);
  EXPECT_EQ(list.step(-1), 5u);
  EXPECT_EQ(list.step(+1), 1u);
}

// make ends the process with this message when it is given no accessories.
TEST(AccessoryListDeathTest, AnEmptyListStops) {
  EXPECT_DEATH(
      {
        ui::testing::TestApp t;
        AccessoryList::make({}, std::nullopt, t.app());
      },
      "the panel needs an accessory");
}

}  // namespace
}  // namespace tavlin_core::accessory
