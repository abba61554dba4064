#include "app/launch/launch_args.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/latency/latency.h"
#include "core/settings/settings.h"

namespace tavlin {

size_t parse_bench_runs(std::string_view text) {
  constexpr size_t kDefault = 100;
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return kDefault;
  for (char c : text)
    if (c < '0' || c > '9') return kDefault;
  size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return kDefault;
  return value;
}

LaunchArgs parse_launch_args(std::span<const std::string_view> args) {
  LaunchArgs launch;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--toggle") launch.toggle = true;
    if (args[i] != "--bench") continue;
    launch.bench = true;
    if (i + 1 < args.size()) launch.bench_runs = parse_bench_runs(args[i + 1]);
    break;
  }
  return launch;
}

std::optional<std::filesystem::path> data_folder() {
  if (const char* data = std::getenv("TAVLIN_DATA_DIR")) return std::filesystem::path(data);
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
  if (const char* xdg = std::getenv("XDG_DATA_HOME");
      xdg && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg) / "tavlin";
  std::optional<std::filesystem::path> home;
  if (const char* env = std::getenv("HOME"); env && *env)
    home = env;
  else
    home = tavlin_core::settings::passwd_home();  // never a world-writable /tmp
  if (!home) return std::nullopt;
  return *home / ".local/share/tavlin";
}

std::string ready_message(std::chrono::steady_clock::time_point start,
                          std::chrono::steady_clock::time_point now) {
  auto elapsed = now > start ? now - start : std::chrono::steady_clock::duration::zero();
  return "ready in " +
         latency::millisecond_text(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
}

}  // namespace tavlin
