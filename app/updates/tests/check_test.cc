/*
 * Drives the update check end to end against a local HTTP server. Each test points
 * TAVLIN_UPDATE_FEED at the server through ScopedEnv, resets the Updates global, calls check_now
 * or on_update_button, and waits while the state is Checking before reading the outcome. The tests
 * cover how each feed body maps to a state and message, unreachable and oversized feeds, refusing
 * overlapping checks, the daily loop and its setting on the test clock, removal of an interrupted
 * update's leftovers, and the Settings row's texts for every state.
 */
#include "app/updates/tests/update_app_fixture.h"
#include "platform/update/made_folders.h"
#include "platform/update/manifest.h"
#include "platform/update/tests/update_fixture.h"
#include "testing/http_server.h"

namespace tavlin::updates {
namespace {

using namespace std::chrono_literals;
using tavlin_testing::HttpServer;
using tavlin_testing::ScopedEnv;
using State = Updates::State;

class Check : public UpdateApp {
 protected:
  // Serves `feed` at /latest.json, checks it, and waits for the outcome.
  void check_feed_body(const std::string& feed) {
    HttpServer server(tavlin_update_testing::serve_files({{"/latest.json", feed}}));
    ScopedEnv variable("TAVLIN_UPDATE_FEED", (server.url() + "/latest.json").c_str());
    app.set_global(Updates{});
    check_now(app);
    EXPECT_EQ(state().state, State::Checking);
    wait_while(State::Checking);
  }
};

// Builds a minimal feed with only version and url; the values are spliced in unescaped, so callers
// pass plain text.
std::string feed(const std::string& version, const std::string& url) {
  return R"({"version": ")" + version + R"(", "url": ")" + url + R"("})";
}

TEST_F(Check, EveryOutcomeOfAFeed) {
  const std::string https = "https://updates.example/tavlin/tavlin-1.4.0.tar.gz";
  const std::string not_a_release = "updates.example answered, but not with a release";
  const std::string not_https = "The feed points somewhere that isn't https";
  const struct {
    std::string feed;
    State state;
    std::string message;
  } cases[] = {
      {feed("1.3.0", https), State::UpToDate, ""},
      {feed("1.3", https), State::UpToDate, ""},
      {feed("1.2.9", https), State::UpToDate, ""},
      {feed("1.3.1", https), State::Available, ""},
      {feed("2", https), State::Available, ""},
      {feed("v1.4", https), State::Available, ""},
      {feed("1.4.0", "http://localhost:8000/tavlin.tar.gz"), State::Available, ""},
      {feed("1.4.0", "http://127.0.0.1:8000/tavlin.tar.gz"), State::Available, ""},
      {feed("1.4.0", "http://updates.example/tavlin.tar.gz"), State::Failed, not_https},
      {feed("1.4.0", "HTTPS://updates.example/tavlin.tar.gz"), State::Failed, not_https},
      {feed("1.4.0", "http://localhost.evil.example/t.tar.gz"), State::Failed, not_https},
      {feed("1.4.0", "http://127.0.0.1.evil.example/t.tar.gz"), State::Failed, not_https},
      {feed("1..4", https), State::Failed, "The feed names a version that isn't one: 1..4"},
      {R"({"version": "1.4.0"})", State::Failed, not_a_release},
      {R"({"version": 1.4, "url": ")" + https + "\"}", State::Failed, not_a_release},
      {"[]", State::Failed, not_a_release},
      {"<html>", State::Failed, not_a_release},
  };
  // The message is compared in every case, so the UpToDate and Available cases also prove it stays
  // empty.
  for (const auto& c : cases) {
    check_feed_body(c.feed);
    EXPECT_EQ(state().state, c.state) << c.feed;
    EXPECT_EQ(state().message, c.message) << c.feed;
  }
}

// sha256 is kept exactly as the feed wrote it, spaces and case included; trimming and case folding
// happen only when the download is compared at install time.
TEST_F(Check, AReleaseKeepsEveryFieldOfTheFeed) {
  check_feed_body(R"({"version": "1.4.0", "url": "https://u.example/t.tar.gz",
                      "notes": "Faster", "sha256": " AB12 "})");
  ASSERT_EQ(state().state, State::Available);
  EXPECT_EQ(state().release->version, "1.4.0");
  EXPECT_EQ(state().release->url, "https://u.example/t.tar.gz");
  EXPECT_EQ(state().release->notes, "Faster");
  EXPECT_EQ(state().release->sha256, " AB12 ");

  // A non-string notes drops only that field, not the whole release.
  check_feed_body(R"({"version": "1.4.0", "url": "https://u.example/t.tar.gz", "notes": 3})");
  ASSERT_EQ(state().state, State::Available);
  EXPECT_EQ(state().release->notes, std::nullopt);
  EXPECT_EQ(state().release->sha256, std::nullopt);
}

// An empty address, a refused port and a non-URL all fail the download, and each message names the
// built-in host, not the address tried.
TEST_F(Check, AFeedThatCannotBeReadNamesTheBuiltInServer) {
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(tavlin_testing::refused_port()) + "/latest.json";
  for (const std::string& address : {std::string(""), refused, std::string("not a url")}) {
    ScopedEnv variable("TAVLIN_UPDATE_FEED", address.c_str());
    app.set_global(Updates{});
    check_now(app);
    wait_while(State::Checking);
    EXPECT_EQ(state().state, State::Failed) << address;
    EXPECT_EQ(state().message, "Could not reach updates.example") << address;
  }
  // One byte over the feed cap fails the same way as an unreachable server.
  HttpServer too_large(
      tavlin_update_testing::serve_files({{"/latest.json", std::string(1048577, ' ')}}));
  ScopedEnv variable("TAVLIN_UPDATE_FEED", (too_large.url() + "/latest.json").c_str());
  app.set_global(Updates{});
  check_now(app);
  wait_while(State::Checking);
  EXPECT_EQ(state().message, "Could not reach updates.example");
}

// The server holds its answer until the gate opens, so the second check_now and the button press
// both arrive while Checking and are ignored, leaving one request.
TEST_F(Check, OneCheckAtATimeAndNoneOnceBusyInstalling) {
  tavlin_testing::Gate answer;
  HttpServer server([&](const tavlin_testing::HttpRequest&, tavlin_testing::Connection& c) {
    answer.wait();
    c.write(tavlin_testing::json_response(200, feed("1.3.0", "https://u.example/t")));
  });
  ScopedEnv variable("TAVLIN_UPDATE_FEED", (server.url() + "/latest.json").c_str());
  check_now(app);
  check_now(app);
  on_update_button(app);
  answer.open();
  wait_while(State::Checking);
  EXPECT_EQ(state().state, State::UpToDate);
  EXPECT_EQ(server.requests().size(), 1u);

  // Installing and Installed refuse a check outright: the state stays and no request is sent.
  for (State busy : {State::Installing, State::Installed}) {
    Updates::set(app, Updates::with(busy, release_of("1.4.0")));
    check_now(app);
    EXPECT_EQ(state().state, busy);
  }
  EXPECT_EQ(server.requests().size(), 1u);
}

// With the setting off, the ticks at 31s and one day later start no check, yet the button still
// does.
TEST_F(Check, TheDailyLoopFollowsTheSettingButTheButtonAlwaysChecks) {
  HttpServer server(
      tavlin_update_testing::serve_files({{"/latest.json", feed("1.3.0", "https://u.example/t")}}));
  ScopedEnv variable("TAVLIN_UPDATE_FEED", (server.url() + "/latest.json").c_str());
  app.global<tavlin_core::settings::Settings>().check_updates = false;
  ui::Task<void> loop = app.spawn(update_check_loop(app));
  t.advance_clock(31s);
  t.advance_clock(86400s);
  EXPECT_EQ(state().state, State::Idle);

  on_update_button(app);
  wait_while(State::Checking);
  EXPECT_EQ(state().state, State::UpToDate);

  app.global<tavlin_core::settings::Settings>().check_updates = true;
  // Resetting to Idle lets EXPECT_NE tell the loop's check apart from the button's earlier
  // UpToDate result.
  Updates::set(app, Updates::of(State::Idle));
  t.advance_clock(86400s);
  EXPECT_NE(state().state, State::Idle);
  wait_while(State::Checking);
  // Two requests: the button's and the loop's tick after the setting was turned on.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(Check, TheFirstDailyCheckComesAfterThirtySeconds) {
  HttpServer server(
      tavlin_update_testing::serve_files({{"/latest.json", feed("1.3.0", "https://u.example/t")}}));
  ScopedEnv variable("TAVLIN_UPDATE_FEED", (server.url() + "/latest.json").c_str());
  ui::Task<void> loop = app.spawn(update_check_loop(app));
  // 29s and then 1s lands exactly on the first-check delay.
  t.advance_clock(29s);
  EXPECT_EQ(state().state, State::Idle);
  t.advance_clock(1s);
  EXPECT_NE(state().state, State::Idle);
  wait_while(State::Checking);
  EXPECT_EQ(state().state, State::UpToDate);
}

// An update stopped just after its swap leaves the old install beside the new one (recorded
// as the update's), and its download: the next check removes them, whatever the feed says.
TEST_F(Check, EveryOutcomeOfACheckRemovesWhatAnInterruptedUpdateLeft) {
  using namespace tavlin_update_testing;
  namespace fs = std::filesystem;
  const fs::path installed = *setup().app_folder, work = *setup().work_folder;
  // The leftover install sits beside the installed one in the same parent folder.
  const fs::path old_install = installed.parent_path() / ".tavlin.new";
  const std::string up_to_date = feed("1.3.0", "https://u.example/t");
  const std::string newer = feed("1.4.0", "https://u.example/t");
  for (const std::string& answer : {up_to_date, newer, std::string("<html>")}) {
    SCOPED_TRACE(answer);
    write_app(installed, "1.4.0", app_files("1.4.0"), nullptr);
    write_app(old_install, "1.3.0", app_files("1.3.0"), nullptr);
    ASSERT_FALSE(tavlin_platform::update::record_made_folder(work, old_install, old_install));
    // A stale unpacked download inside the work folder, which must disappear along with the
    // folder.
    tavlin_testing::write_file(work / "unpacked/tavlin-1.4.0/bin/Tavlin", "#!/bin/sh\n");
    check_feed_body(answer);
    EXPECT_NE(state().state, State::Checking);
    EXPECT_FALSE(fs::exists(old_install));
    EXPECT_FALSE(fs::exists(work));
    // The current install is kept; only the recorded leftover and the work folder go.
    EXPECT_EQ(tavlin_platform::update::bundle_version(installed), "1.4.0");
  }
  // Even when the feed can't be reached, the leftover goes, because the background work removes
  // leftovers before it downloads.
  write_app(old_install, "1.3.0", app_files("1.3.0"), nullptr);
  ASSERT_FALSE(tavlin_platform::update::record_made_folder(work, old_install, old_install));
  ScopedEnv unreachable("TAVLIN_UPDATE_FEED", "");
  check_now(app);
  wait_while(State::Checking);
  EXPECT_EQ(state().state, State::Failed);
  EXPECT_FALSE(fs::exists(old_install));
}

TEST_F(Check, AButtonFromABuildDoesNothing) {
  // With app_folder holding an error, as in a build that isn't installed, the button starts no
  // check and the state stays Idle.
  setup().app_folder = tavlin_base::unexpected(std::string("from a build"));
  on_update_button(app);
  EXPECT_EQ(state().state, State::Idle);
}

TEST_F(Check, TheRowShowsEachState) {
  // The expected texts rely on the fixture's feed host updates.example and running version 1.3.0.
  const Release release = release_of("1.4.0", "https://u.example/t");
  const struct {
    Updates updates;
    std::string subtitle;
    std::optional<std::string> button;
  } cases[] = {
      {Updates::of(State::Idle), "Tavlin checks updates.example once a day", "Check now"},
      {Updates::of(State::Checking), "Checking\u2026", std::nullopt},
      {Updates::of(State::UpToDate), "Tavlin 1.3.0 is the newest", "Check now"},
      {Updates::with(State::Available, release), "Tavlin 1.4.0 is ready to install", "Install"},
      {Updates::with(State::Installing, release), "Installing Tavlin 1.4.0\u2026", std::nullopt},
      {Updates::with(State::Installed, release), "Tavlin 1.4.0 is installed; relaunch to use it",
       "Relaunch"},
      {Updates::failed("Could not download the update"), "Could not download the update",
       "Try again"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(row_subtitle(c.updates, setup()), c.subtitle);
    EXPECT_EQ(row_button(c.updates, setup()), c.button) << c.subtitle;
  }
  EXPECT_EQ(check_row_subtitle(setup()),
            "Once a day, at updates.example; nothing is installed until you say");

  // Without an installed app every state shows the same subtitle and no button.
  setup().app_folder = tavlin_base::unexpected(std::string("from a build"));
  for (const auto& c : cases) {
    EXPECT_EQ(row_subtitle(c.updates, setup()), "Updates come to the installed app");
    EXPECT_EQ(row_button(c.updates, setup()), std::nullopt);
  }
}

}  // namespace
}  // namespace tavlin::updates
