// Reads any bytes as khal's configuration and expands its paths: no crash, hang or
// sanitizer report, and a configuration read has calendars, each named once.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "platform/calendar/khal_config.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::optional<std::string> variable(const std::string& name) {
  if (name == "HOME") return "/home/kari";
  if (name.size() == 1) return std::string(name) + "/" + name;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavlin_platform::calendar;
  const auto config =
      parse_khal_config(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!config) return 0;
  check(!config->calendars.empty());
  std::set<std::string> names;
  for (const KhalCalendar& calendar : config->calendars) {
    check(!calendar.name.empty());
    check(names.insert(calendar.name).second);
    // `~user` would ask the password database.
    if (calendar.path.starts_with('~') && !calendar.path.starts_with("~/") && calendar.path != "~")
      continue;
    const std::string path = expand_khal_path(calendar.path, variable);
    if (calendar.path.starts_with('~')) check(path.starts_with("/home/kari"));
  }
  return 0;
}
