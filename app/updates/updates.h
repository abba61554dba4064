// Self-update: the app-wide update state, the daily feed check, the installation of a
// newer release and the relaunch into it.
//
// The feed is one JSON object, {"version": "1.4.0", "url": "https://…/tavlin.tar.gz",
// "notes": "…", "sha256": "…"} ("notes" and "sha256" optional), at the built-in address
// or at TAVLIN_UPDATE_FEED. Launch sets `Updates` to Idle and, when this Tavlin runs
// from an install folder, starts `update_check_loop`. The Settings row's button calls
// `on_update_button`; the row and the workbench footer draw from the texts below.
//
// Network, file and process work runs on the background executor; its outcome comes
// back to the main thread as the next state. Nothing is written to standard error:
// every failure is a sentence in the Failed state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "platform/update/install.h"
#include "platform/update/unpack.h"
#include "ui/app.h"
#include "ui/task.h"

namespace tavlin::updates {

struct Release {
  std::string version;
  std::string url;
  std::optional<std::string> notes;  // kept, shown nowhere
  std::optional<std::string> sha256;
};

struct Updates {
  enum class State { Idle, Checking, UpToDate, Available, Installing, Installed, Failed };
  State state = State::Idle;
  std::optional<Release> release;  // Available, Installing and Installed
  std::string message;             // Failed

  static Updates of(State state) { return Updates{state, std::nullopt, {}}; }
  static Updates with(State state, Release release) {
    return Updates{state, std::move(release), {}};
  }
  static Updates failed(std::string message) {
    return Updates{State::Failed, std::nullopt, std::move(message)};
  }

  // Read access to the current state; reading it before launch set it stops the program.
  static const Updates& global(ui::App& app);
  // Replaces the state, runs its observers and redraws every window.
  static void set(ui::App& app, Updates value);
};

// This program's version.
inline constexpr std::string_view kVersion = TAVLIN_VERSION;

// The Ed25519 public key that signs releases (its raw 32 bytes in base64): the build
// setting TAVLIN_UPDATE_PUBLIC_KEY, empty when the build has none. A program that links a
// definition of its own trusts that key instead, as the update tests' panel program does.
std::string_view trusted_update_key();

// Where the updater looks, what it trusts and what it may touch. Launch installs
// `built_in_setup()`; tests install their own. Without one, the built-in one is used.
struct UpdateSetup {
  // The install folder this Tavlin runs from, or why there is none.
  tavlin_base::Expected<std::filesystem::path, std::string> app_folder;
  std::string feed_url;    // the built-in feed address; its host names the server in texts
  std::string public_key;  // the raw Ed25519 key in base64
  std::optional<std::filesystem::path> work_folder;  // none: no home folder
  std::string running_version{kVersion};
  uint64_t download_cap = 209715200;
  tavlin_platform::update::UnpackLimits unpack;
  tavlin_platform::update::SwapOps swap = tavlin_platform::update::system_swap_ops();
  std::string shell = "/bin/sh";  // runs the relaunch script

  static const UpdateSetup& global(ui::App& app);
};
UpdateSetup built_in_setup();

// The feed address: TAVLIN_UPDATE_FEED when set and valid UTF-8 (empty counts as set),
// else the built-in one.
std::string feed_address(const UpdateSetup& setup);

// Reads a feed's bytes into a release, or the message of what is wrong with them;
// `host` is the built-in feed's host, named in the messages.
tavlin_base::Expected<Release, std::string> read_feed(std::string_view bytes,
                                                      std::string_view host);

// Background work: downloads (at most 1 MiB) and reads the feed at `address`.
tavlin_base::Expected<Release, std::string> check_feed(const std::string& address,
                                                       std::string_view host);

// The state a check's outcome leads to, for a program at `running_version`.
Updates check_outcome(const tavlin_base::Expected<Release, std::string>& result,
                      std::string_view running_version);

// Starts a feed check unless one runs, an installation runs or one is installed.
void check_now(ui::App& app);

// Foreground task: turns a check's outcome into the next state.
ui::Task<void> apply_check_result(ui::App& app,
                                  ui::Task<tavlin_base::Expected<Release, std::string>> check);

// The daily task: after 30 seconds, then every 86,400 seconds, a check when the
// check_updates setting is on.
ui::Task<void> update_check_loop(ui::App& app);

// Background work: downloads, verifies and installs `release`; nothing on success, else
// the message.
std::optional<std::string> download_and_install(Release release, const UpdateSetup& setup);

// Foreground task: Installed on success, Failed with the message otherwise.
ui::Task<void> apply_install_result(ui::App& app, Release release,
                                    ui::Task<std::optional<std::string>> install);

// Starts the installed program one second from now through the shell and quits. From a
// build: quits without starting anything. When the shell cannot start, the state becomes
// Failed with the system's text and the application goes on.
void relaunch(ui::App& app);

// What the Settings row's button does in the current state.
void on_update_button(ui::App& app);

// What the Settings rows' texts rest on: whether this Tavlin runs from an install folder,
// the feed's host and the running version.
struct RowFacts {
  bool installed = false;
  std::string feed_host;
  std::string running_version;

  static RowFacts of(const UpdateSetup& setup);
};

// The Settings page's "Updates" row: its subtitle and its button's label (none: no
// button), for a program installed or not.
std::string row_subtitle(const Updates& updates, const RowFacts& facts);
std::optional<std::string> row_button(const Updates& updates, const RowFacts& facts);
std::string row_subtitle(const Updates& updates, const UpdateSetup& setup);
std::optional<std::string> row_button(const Updates& updates, const UpdateSetup& setup);
// The subtitle of the "Check for updates" switch row.
std::string check_row_subtitle(std::string_view feed_host);
std::string check_row_subtitle(const UpdateSetup& setup);

}  // namespace tavlin::updates
