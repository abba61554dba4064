// The vdir layout of vdirsyncer and khal: a folder of calendars, one subfolder
// per calendar holding one .ics file per item, with optional `displayname` and
// `color` files beside them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/calendar/ics.h"

namespace tavlin_platform::calendar {

// One calendar folder and its metadata.
struct CalendarInfo {
  std::string title;  // `displayname`, else the folder's name
  std::filesystem::path folder;
  std::optional<std::array<float, 3>> color;  // sRGB, 0..1; none without a usable `color`
};

// The calendars under `root`, by folder name byte order: `root` itself first
// when it holds .ics files, then each subfolder whose name does not begin with
// '.'. An unreadable root gives none.
std::vector<CalendarInfo> list_calendars(const std::filesystem::path& root);

// A `color` file's text, "#RRGGBB" or "#RRGGBBAA" (the '#' optional, white
// space around it ignored), as sRGB components; nothing for any other text.
std::optional<std::array<float, 3>> parse_color(std::string_view text);

// The .ics file names in `folder`, sorted by bytes; hidden files (our own
// temporary files among them) are left out.
std::vector<std::string> list_ics_files(const std::filesystem::path& folder);

// Parsed files by path, parsed again only when their modification time or
// size changes, since the calendar reloads on every keystroke. Floating and
// date times depend on the local zone, so a change of TZ empties the cache.
class IcsCache {
 public:
  // The parsed file `name` in `folder`; null when it cannot be read.
  const IcsFile* get(const std::filesystem::path& folder, const std::string& name);

  // Starts a load; `end_load` then drops entries of files not asked for since.
  void begin_load();
  void end_load();

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    int64_t mtime_ns = 0;
    int64_t size = 0;
    uint64_t seen = 0;
    std::optional<IcsFile> file;
  };
  std::unordered_map<std::string, Entry> entries_;
  uint64_t generation_ = 0;
  std::optional<std::string> zone_;
};

}  // namespace tavlin_platform::calendar
