// A test app with the update state, settings and a setup of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "app/updates/updates.h"
#include "core/settings/settings.h"
#include "testing/temp_dir.h"
#include "ui/testing/test_platform.h"

namespace tavlin::updates {

// A release as the feed names it.
inline Release release_of(std::string version, std::string url = "",
                          std::optional<std::string> sha256 = std::nullopt) {
  return Release{std::move(version), std::move(url), std::nullopt, std::move(sha256)};
}

inline constexpr const char* kFeedUrl = "https://updates.example/tavlin/latest.json";

class UpdateApp : public ::testing::Test {
 protected:
  ui::testing::TestApp t;
  ui::App& app = t.app();
  tavlin_testing::TempDir temp;

  void SetUp() override {
    app.set_global(tavlin_core::settings::Settings{});
    app.set_global(Updates{});
    UpdateSetup setup;
    setup.app_folder = temp / "home/.local/opt/tavlin";
    setup.feed_url = kFeedUrl;
    setup.work_folder = temp / "home/.cache/tavlin/update";
    app.set_global(std::move(setup));
    t.run_until_parked();
  }
  UpdateSetup& setup() { return app.global<UpdateSetup>(); }
  const Updates& state() { return Updates::global(app); }

  // Background work runs on real threads; its result comes back on the main thread.
  void wait_while(Updates::State busy) {
    for (int i = 0; i < 1000 && state().state == busy; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      t.run_until_parked();
    }
    ASSERT_NE(state().state, busy);
  }
};

}  // namespace tavlin::updates
