#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/home.h"

namespace tavlin {

// What main hands to the launch sequence.
struct LaunchArgs {
  bool bench = false;
  size_t bench_runs = 100;
  // "--toggle": the desktop's own shortcut asks for the panel. A running Tavlin toggles it;
  // a new one starts with the panel shown.
  bool toggle = false;
  // "--help" or "--version": print it and end, touching no instance.
  enum class Print : uint8_t { Nothing, Help, Version };
  Print print = Print::Nothing;
  // Monotonic: does not advance while the machine sleeps.
  std::chrono::steady_clock::time_point start;
};

// Reads "--toggle", "--help" and "--version" (the first of those two), and "--bench" with
// the run count that may follow it; the words after that count, and any other word, are
// ignored.
LaunchArgs parse_launch_args(std::span<const std::string_view> args_after_program);

// What "--help" and "--version" print on standard output, each ending in a line feed.
std::string help_text();
std::string version_text();

// Prints what `print` asks for on standard output; the program's exit status: 0, or 1 when
// it could not be written.
int print_and_exit_status(LaunchArgs::Print print);

// The bench run count: digits with an optional leading "+", else 100.
size_t parse_bench_runs(std::string_view text);

// The panel program, beside the program Tavlin (launcher.cc), which runs it when there is
// an instance to start.
inline constexpr const char* kPanelProgram = "tavlin-panel";

// Set by Tavlin for the panel program it runs: the monotonic instant it started, in decimal
// nanoseconds, from which the ready line counts.
inline constexpr const char* kLauncherStartVariable = "TAVLIN_LAUNCHER_START";
std::string launcher_start_text(std::chrono::steady_clock::time_point start);
// The instant `text` names; nothing unless it is such a text for a time not after `now`.
std::optional<std::chrono::steady_clock::time_point> launcher_start(
    const char* text, std::chrono::steady_clock::time_point now);

// The environment variable that names the data folder, and with it the instance.
inline constexpr const char* kDataFolderVariable = "TAVLIN_DATA_DIR";

// TAVLIN_DATA_DIR unchanged when present, else "tavlin" in the XDG data folder:
// $XDG_DATA_HOME when it is absolute, else ".local/share" under the home folder ($HOME,
// else `account_home`, the passwd entry's). Nothing when no home folder is known: the
// caller then keeps the database in memory rather than in a shared folder.
std::optional<std::filesystem::path> data_folder(
    const std::function<std::optional<std::filesystem::path>()>& account_home =
        tavlin_base::passwd_home);

// "ready in {}" for the time since start; a start in the future counts as zero.
std::string ready_message(std::chrono::steady_clock::time_point start,
                          std::chrono::steady_clock::time_point now);

}  // namespace tavlin
