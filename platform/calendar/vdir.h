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
  bool described = false;  // a `displayname` or `color` file is there, as vdirsyncer keeps
};

// The calendars under `root`, by folder name byte order: `root` itself first
// when it holds .ics files, then each subfolder whose name does not begin with
// '.'. An unreadable root gives none.
std::vector<CalendarInfo> list_calendars(const std::filesystem::path& root);

// Whether `folder` holds a .ics file whose name does not begin with '.'; false when it
// cannot be read.
bool holds_ics_files(const std::filesystem::path& folder);

// A `color` file's text, "#RRGGBB" or "#RRGGBBAA" (the '#' optional, white
// space around it ignored), as sRGB components; nothing for any other text.
std::optional<std::array<float, 3>> parse_color(std::string_view text);

// Parsed files by path, parsed again only when their modification time or
// size changes, since the calendar reloads on every keystroke. Each calendar
// folder is watched with inotify, so a load looks at the files of a folder
// again only after something in it changed (where inotify is unavailable,
// every load looks). Floating and date times depend on the local zone, so a
// change of TZ empties the cache.
class IcsCache {
 public:
  IcsCache() = default;
  IcsCache(IcsCache&& other) noexcept;
  IcsCache& operator=(IcsCache&& other) noexcept;
  ~IcsCache();

  // Starts a load; `end_load` then drops the folders not visited since.
  void begin_load();
  void end_load();

  // The parsed .ics files of `folder`, by file name bytes; hidden files (our
  // own temporary files among them) and files that cannot be read left out.
  void folder_files(const std::filesystem::path& folder, std::vector<const IcsFile*>& out);

  // How many files are held, parsed or not.
  size_t size() const;

 private:
  struct Entry {
    int64_t mtime_ns = 0;
    int64_t size = 0;
    std::optional<IcsFile> file;
  };
  struct Folder {
    uint64_t seen = 0;
    int watch = -1;                      // inotify watch, -1 without one
    bool dirty = true;                   // changed since the last scan, or never scanned
    std::vector<const IcsFile*> parsed;  // of the last scan, by name; point into `files`
    std::unordered_map<std::string, Entry> files;
  };

  void scan(const std::filesystem::path& path, Folder& folder);
  void drain_events();
  void reset();

  std::unordered_map<std::string, Folder> folders_;
  uint64_t generation_ = 0;
  std::optional<std::string> zone_;
  int notify_ = -1;
  bool notify_failed_ = false;
};

}  // namespace tavlin_platform::calendar
