/*
 * Checks change_settings on a TestApp holding an in-memory Database and default Settings. A no-op
 * change neither writes a row nor wakes the observer. Real changes each run the observer once, in
 * order, and it sees the record already installed. Reading the globals before they are set must
 * end the process.
 */
#include "core/settings/global.h"

#include <gtest/gtest.h>

#include "core/theme/theme.h"
#include "store/database.h"
#include "store/queries.h"
#include "ui/app.h"
#include "ui/testing/test_platform.h"

namespace tavlin_core::settings {
namespace {

class GlobalSettings : public ::testing::Test {
 protected:
  ui::testing::TestApp t;
  ui::App& app = t.app();
  std::vector<bool> seen;  // fetch_rates as each observer run saw it
  ui::Subscription observer;

  void SetUp() override {
    app.set_global(Database{tavlin_store::open_in_memory()});
    app.set_global(Settings{});
    // Runs pending work before subscribing, so that the setup's own set_global calls are settled
    // before seen starts recording.
    t.run_until_parked();
    observer = app.observe_global<Settings>(
        [this](ui::App& a) { seen.push_back(global_settings(a).fetch_rates); });
  }
};

TEST_F(GlobalSettings, ObserversRunOnlyForRealChangesAndSeeTheNewRecord) {
  change_settings(app, [](Settings& s) { s.hotkey = "alt+Space"; });  // no change
  t.run_until_parked();
  EXPECT_TRUE(seen.empty());
  // The hotkey equals its default, so no save happened at all and not even this row was written.
  EXPECT_EQ(tavlin_store::get_setting(global_database(app).connection, "hotkey"), std::nullopt);

  change_settings(app, [](Settings& s) { s.fetch_rates = false; });
  change_settings(app, [](Settings& s) { s.fetch_rates = true; });
  t.run_until_parked();
  // Two real changes give two observer runs, each seeing the fetch_rates of its own change. The
  // last one leaves the stored row at "1".
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  EXPECT_EQ(tavlin_store::get_setting(global_database(app).connection, "fetch_rates"), "1");
  EXPECT_TRUE(global_settings(app).fetch_rates);
}

TEST(GlobalSettingsDeathTest, ReadingBeforeLaunchStops) {
  ui::testing::TestApp t;
  // Both the settings reader and the theme reader stop with a message containing "before launch".
  EXPECT_DEATH(global_settings(t.app()), "before launch");
  EXPECT_DEATH(tavlin_core::theme::global_theme(t.app()), "before launch");
}

}  // namespace
}  // namespace tavlin_core::settings
