/*
 * Reads the command line and the environment a start depends on, and builds the texts it prints.
 * parse_launch_args scans the words once, and print_and_exit_status writes help or version.
 * launcher_start_text and launcher_start carry the launcher's steady-clock instant to the panel
 * program as decimal nanoseconds. data_folder picks the folder by precedence, and ready_message
 * formats the time since that instant through latency::millisecond_text.
 */
#include "app/launch/launch_args.h"

#include <cstdio>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/latency/latency.h"
#include "base/home.h"

namespace tavlin {

size_t parse_bench_runs(std::string_view text) {
  constexpr size_t kDefault = 100;
  // Examples: "+250" gives 250 and "0" gives 0, while "", "+", "-3" and "1e3" give 100.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return kDefault;
  for (char c : text)
    if (c < '0' || c > '9') return kDefault;
  size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits too many for size_t make from_chars report result_out_of_range, so the default applies.
  if (ec != std::errc() || end != text.data() + text.size()) return kDefault;
  return value;
}

LaunchArgs parse_launch_args(std::span<const std::string_view> args) {
  LaunchArgs launch;
  for (size_t i = 0; i < args.size(); ++i) {
    // --toggle counts anywhere before --bench. The print request keeps the first of --help and
    // --version.
    if (args[i] == "--toggle") launch.toggle = true;
    if (launch.print == LaunchArgs::Print::Nothing) {
      if (args[i] == "--help") launch.print = LaunchArgs::Print::Help;
      if (args[i] == "--version") launch.print = LaunchArgs::Print::Version;
    }
    if (args[i] != "--bench") continue;
    launch.bench = true;
    // The next word is taken as the count even when it is an option. Scanning then stops, so
    // "--bench --toggle" gives 100 runs with toggle left false.
    if (i + 1 < args.size()) launch.bench_runs = parse_bench_runs(args[i + 1]);
    break;
  }
  return launch;
}

std::string help_text() {
  return "Usage: Tavlin [--toggle | --bench [RUNS] | --help | --version]\n"
         "Tavlin waits in the tray; its hot key (Alt+Space unless set otherwise) opens a\n"
         "panel of accessories: notes, a calculator, code tools, clipboard history, a\n"
         "calendar and contacts.\n"
         "\n"
         "  --toggle        show the panel when it is hidden, hide it when it is shown;\n"
         "                  bind \"Tavlin --toggle\" to a key in the desktop's shortcuts\n"
         "  --bench [RUNS]  show and hide the panel RUNS times (default 100), print the\n"
         "                  open latency and exit, with status 0 when every show took\n"
         "                  under 50 ms\n"
         "  --help          print this help and exit\n"
         "  --version       print the version and exit\n"
         "\n"
         "When Tavlin already runs with the same data folder, a second start asks it to\n"
         "show its panel (with --toggle: to toggle it) and exits.\n"
         "\n"
         "Environment:\n"
         "  TAVLIN_DATA_DIR  the data folder (default: $XDG_DATA_HOME/tavlin, else\n"
         "                   ~/.local/share/tavlin)\n"
         "  DISPLAY          the X display to draw on (XWayland in a Wayland session)\n"
         "  TAVLIN_AI_URL    a local model server for the writing and model tools\n";
}

// TAVLIN_VERSION must be defined as a string literal when this file is built, since it is joined
// to the literals around it.
std::string version_text() { return "Tavlin " TAVLIN_VERSION "\n"; }

std::string launcher_start_text(std::chrono::steady_clock::time_point start) {
  // The count is comparable only with other readings of the same steady clock, as launcher_start
  // makes in the program this is passed to.
  return std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
}

int print_and_exit_status(LaunchArgs::Print print) {
  std::fputs((print == LaunchArgs::Print::Help ? help_text() : version_text()).c_str(), stdout);
  // A write error from fputs shows up when flushing, for example on a closed standard output,
  // giving status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

std::optional<std::chrono::steady_clock::time_point> launcher_start(
    const char* text, std::chrono::steady_clock::time_point now) {
  if (!text) return std::nullopt;
  std::string_view digits(text);
  int64_t ns = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ns);
  // Rejects empty text, trailing non-digits, overflow, and negative values such as "-5", which
  // from_chars accepts.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || ns < 0)
    return std::nullopt;
  std::chrono::steady_clock::time_point start{
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::nanoseconds(ns))};
  // An instant later than now cannot be a start of this run, for example a value inherited from
  // another boot.
  if (start > now) return std::nullopt;
  return start;
}

std::optional<std::filesystem::path> data_folder(
    const std::function<std::optional<std::filesystem::path>()>& account_home) {
  // A set but empty TAVLIN_DATA_DIR gives an empty path, which instance_lock.cc treats as the
  // working folder.
  if (const char* data = std::getenv(kDataFolderVariable)) return std::filesystem::path(data);
  if (auto xdg = tavlin_base::xdg_home("XDG_DATA_HOME")) return *xdg / "tavlin";
  std::optional<std::filesystem::path> home;
  // An empty HOME counts as unset.
  if (const char* env = std::getenv("HOME"); env && *env)
    home = env;
  else
    home = account_home();  // never a world-writable /tmp
  if (!home) return std::nullopt;
  return *home / ".local/share/tavlin";
}

std::string ready_message(std::chrono::steady_clock::time_point start,
                          std::chrono::steady_clock::time_point now) {
  // Clamping keeps elapsed at zero or above, so the text never shows a negative time.
  auto elapsed = now > start ? now - start : std::chrono::steady_clock::duration::zero();
  return "ready in " +
         latency::millisecond_text(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
}

}  // namespace tavlin
