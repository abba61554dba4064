// The update state, the feed check and the Settings row's texts.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/updates/updates.h"
#include "base/diagnostic.h"
#include "base/utf8.h"
#include "core/settings/global.h"
#include "platform/update/update.h"

namespace tavlin::updates {

namespace {

using State = Updates::State;
using tavlin_base::unexpected;
using namespace std::chrono_literals;
namespace update = tavlin_platform::update;

// Byte cap handed to download_bytes for the feed body; the tests show a body one byte over it is
// reported as "Could not reach" the host rather than as an unreadable feed.
constexpr uint64_t kFeedCap = 1048576;
// Delay between update_check_loop starting and its first check; the tests see Idle at 29s and a
// check under way at 30s.
constexpr auto kFirstCheck = 30s;
// Wait between the loop's later checks, which matches the "once a day" the row's texts promise.
constexpr auto kCheckInterval = 86400s;

// The host shown in the row and in error texts comes from the built-in feed URL, not from the
// TAVLIN_UPDATE_FEED override, so a failing override still names that built-in host.
std::string host_of(const UpdateSetup& setup) { return update::url_host(setup.feed_url); }

// Refuses a new check while one runs and once an install has started or finished, so a check
// result never replaces a pending install or relaunch; Idle, UpToDate, Available and Failed all
// let a check start.
bool check_may_start(Updates::State state) {
  using State = Updates::State;
  return state != State::Checking && state != State::Installing && state != State::Installed;
}

}  // namespace

// Reading before any Updates::set has stored a state ends the program through fatal instead of
// returning a default state.
const Updates& Updates::global(ui::App& app) {
  const Updates* updates = app.try_global<Updates>();
  if (!updates) tavlin_base::fatal("the update state is read before launch set it");
  return *updates;
}

// Windows refresh after every store so the Settings row redraws from the new state; each state
// change in this file goes through here.
void Updates::set(ui::App& app, Updates value) {
  app.set_global<Updates>(std::move(value));
  app.refresh_windows();
}

// A weak symbol: a strong definition linked elsewhere replaces this one, otherwise the key is the
// build-time macro.
[[gnu::weak]] std::string_view trusted_update_key() { return TAVLIN_UPDATE_PUBLIC_KEY; }

UpdateSetup built_in_setup() {
  UpdateSetup setup;
  setup.app_folder = update::running_app_bundle();
  setup.feed_url = TAVLIN_UPDATE_FEED_URL;
  setup.public_key = trusted_update_key();
  setup.work_folder = update::work_folder();
  return setup;
}

// Built lazily from built_in_setup on the first read; a setup the app already holds, as the tests
// store, is returned unchanged.
const UpdateSetup& UpdateSetup::global(ui::App& app) {
  if (!app.has_global<UpdateSetup>()) app.set_global(built_in_setup());
  return app.global<UpdateSetup>();
}

// The environment variable replaces the built-in URL when it is set and valid UTF-8; otherwise the
// built-in URL is used.
std::string feed_address(const UpdateSetup& setup) {
  const char* value = std::getenv("TAVLIN_UPDATE_FEED");
  if (value && tavlin_base::is_valid_utf8(value)) return value;
  return setup.feed_url;
}

// version and url must both be JSON strings or the body is "not a release"; notes and sha256 are
// optional and become nullopt when missing or not strings. Version syntax and the URL scheme are
// checked last, each with its own message.
tavlin_base::Expected<Release, std::string> read_feed(std::string_view bytes,
                                                      std::string_view host) {
  using nlohmann::json;
  const std::string not_a_release = std::string(host) + " answered, but not with a release";
  // With exceptions off, malformed input such as "<html>" gives a discarded value instead of
  // throwing; "[]" parses but fails is_object.
  const json doc = json::parse(bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return unexpected(not_a_release);
  // Yields nullopt for a missing key or a non-string value, so "version": 1.4 counts as missing.
  const auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  Release release;
  auto version = text("version");
  auto url = text("url");
  if (!version || !url) return unexpected(not_a_release);
  release.version = std::move(*version);
  release.url = std::move(*url);
  release.notes = text("notes");
  release.sha256 = text("sha256");
  if (!update::parse_version(release.version))
    return unexpected("The feed names a version that isn't one: " + release.version);
  if (!update::url_allowed(release.url))
    return unexpected(std::string("The feed points somewhere that isn't https"));
  return release;
}

// Runs on a background thread; a failed or over-cap download becomes one "Could not reach" message
// naming the host, and only a body that arrived is parsed.
tavlin_base::Expected<Release, std::string> check_feed(const std::string& address,
                                                       std::string_view host) {
  auto bytes = update::download_bytes(address, kFeedCap);
  if (!bytes) return unexpected("Could not reach " + std::string(host));
  return read_feed(*bytes, host);
}

Updates check_outcome(const tavlin_base::Expected<Release, std::string>& result,
                      std::string_view running_version) {
  Updates next;
  if (!result) {
    next.state = Updates::State::Failed;
    next.message = result.error();
  } else if (update::version_newer(result->version, running_version)) {
    next.state = Updates::State::Available;
    next.release = *result;
  } else {
    next.state = Updates::State::UpToDate;
  }
  return next;
}

// Awaits the background check on the app side, then reads the running version when the result
// arrives.
ui::Task<void> apply_check_result(ui::App& app,
                                  ui::Task<tavlin_base::Expected<Release, std::string>> check) {
  auto result = co_await check;
  Updates::set(app, check_outcome(result, UpdateSetup::global(app).running_version));
}

void check_now(ui::App& app) {
  if (!check_may_start(Updates::global(app).state)) return;
  // Checking is stored before the background work starts, so a second call made before the answer
  // arrives is already refused.
  Updates::set(app, Updates::of(State::Checking));
  const UpdateSetup& setup = UpdateSetup::global(app);
  // The lambda captures copies of the address, host and folders, so the background thread never
  // reads the app's globals.
  auto check = app.spawn_background([address = feed_address(setup), host = host_of(setup),
                                     installed = setup.app_folder, work = setup.work_folder] {
    // Whatever the feed answers, nothing an interrupted update left stays for the next one.
    if (installed && work) update::remove_update_leftovers(*installed, *work);
    return check_feed(address, host);
  });
  app.spawn(apply_check_result(app, std::move(check))).detach();
}

// Never returns: after the first delay, each tick checks only if the check_updates setting is on
// at that moment, so turning the setting on or off counts from the next tick.
ui::Task<void> update_check_loop(ui::App& app) {
  co_await app.timer(kFirstCheck);
  for (;;) {
    if (tavlin_core::settings::global_settings(app).check_updates) check_now(app);
    co_await app.timer(kCheckInterval);
  }
}

void on_update_button(ui::App& app) {
  const Updates& current = Updates::global(app);
  switch (current.state) {
    case Updates::State::Available: {
      if (!current.release) return;
      Release release = *current.release;
      // Installing is stored before the download starts, so a second press or a check finds the
      // app busy.
      Updates::set(app, Updates::with(State::Installing, release));
      auto install = app.spawn_background([release, setup = UpdateSetup::global(app)] {
        return download_and_install(release, setup);
      });
      app.spawn(apply_install_result(app, release, std::move(install))).detach();
      return;
    }
    case Updates::State::Installed:
      relaunch(app);
      return;
    // Idle, UpToDate and Failed start a check; Checking and Installing also land here but
    // check_now ignores them, and without an installed app folder nothing happens at all.
    default:
      if (UpdateSetup::global(app).app_folder) check_now(app);
      return;
  }
}

RowFacts RowFacts::of(const UpdateSetup& setup) {
  return RowFacts{bool(setup.app_folder), host_of(setup), setup.running_version};
}

// Without an installed app every state shows the same text; version stays empty when no release is
// stored, as in Failed.
std::string row_subtitle(const Updates& updates, const RowFacts& facts) {
  if (!facts.installed) return "Updates come to the installed app";
  const std::string version = updates.release ? updates.release->version : "";
  switch (updates.state) {
    case Updates::State::Idle:
      return "Tavlin checks " + facts.feed_host + " once a day";
    case Updates::State::Checking:
      return "Checking\u2026";
    case Updates::State::UpToDate:
      return "Tavlin " + facts.running_version + " is the newest";
    case Updates::State::Available:
      return "Tavlin " + version + " is ready to install";
    case Updates::State::Installing:
      return "Installing Tavlin " + version + "\u2026";
    case Updates::State::Installed:
      return "Tavlin " + version + " is installed; relaunch to use it";
    case Updates::State::Failed:
      return updates.message;
  }
  return "";
}

// nullopt hides the button, both when the app isn't installed and while a check or install is
// running.
std::optional<std::string> row_button(const Updates& updates, const RowFacts& facts) {
  if (!facts.installed) return std::nullopt;
  switch (updates.state) {
    case Updates::State::Idle:
    case Updates::State::UpToDate:
      return "Check now";
    case Updates::State::Available:
      return "Install";
    case Updates::State::Installed:
      return "Relaunch";
    case Updates::State::Failed:
      return "Try again";
    case Updates::State::Checking:
    case Updates::State::Installing:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string row_subtitle(const Updates& updates, const UpdateSetup& setup) {
  return row_subtitle(updates, RowFacts::of(setup));
}

std::optional<std::string> row_button(const Updates& updates, const UpdateSetup& setup) {
  return row_button(updates, RowFacts::of(setup));
}

std::string check_row_subtitle(std::string_view feed_host) {
  return "Once a day, at " + std::string(feed_host) + "; nothing is installed until you say";
}

std::string check_row_subtitle(const UpdateSetup& setup) {
  return check_row_subtitle(host_of(setup));
}

}  // namespace tavlin::updates
