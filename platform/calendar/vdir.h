// The vdir layout of vdirsyncer and khal: a folder of calendars, one subfolder
// per calendar holding one .ics file per item, with optional `displayname` and
// `color` files beside them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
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
  // Holds nothing but items and vdir metadata, as vdirsyncer and khal keep a calendar, so
  // that new events may go into it; a folder with a letter or an editor's backup beside
  // its items is shown but not written to.
  bool clean = true;
};

// What a folder holds, as the vdir layout sorts its entries. Items are visible .ics
// files; vdir metadata (`displayname`, `color`, `description`, `order`), temporary
// `.tmp` files and entries whose names begin with '.' count as none of these.
struct FolderContents {
  bool items = false;    // a .ics entry that is not a folder
  bool folders = false;  // a visible folder
  bool others = false;   // any other visible entry, such as a letter
};

// Reads `folder`; nothing when it cannot be read.
std::optional<FolderContents> read_contents(const std::filesystem::path& folder);

// The calendars under `root`, by folder name byte order. A calendar is a folder that holds
// .ics items, whatever else it holds, as khal shows one; or one that holds nothing but vdir
// metadata, or nothing at all, so a collection just made or synced empty gets events. A
// folder with no items and other entries (a folder of letters, say) is none. `root` itself
// comes first when it is a calendar; it is clean while it holds no other files, since its
// folders may be calendars of its own. The rest are its subfolders that are calendars,
// names beginning with '.' left out; such a calendar is clean while it holds neither other
// files nor folders. A folder that cannot be read is none, and an unreadable root gives
// none. `contents` reads a subfolder: `read_contents`, or a cache's view of it.
using ContentsReader = std::function<std::optional<FolderContents>(const std::filesystem::path&)>;
std::vector<CalendarInfo> list_calendars(const std::filesystem::path& root,
                                         const ContentsReader& contents = read_contents);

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

  // What `folder` holds, as `read_contents` says, from the same watched scan.
  std::optional<FolderContents> contents(const std::filesystem::path& folder);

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
    int watch = -1;                          // inotify watch, -1 without one
    bool dirty = true;                       // changed since the last scan, or never scanned
    uint64_t scanned = 0;                    // the load that scanned it last
    std::optional<FolderContents> contents;  // of the last scan; none when it did not open
    std::vector<const IcsFile*> parsed;      // of the last scan, by name; point into `files`
    std::unordered_map<std::string, Entry> files;
  };

  // The folder's entry, scanned again when it changed since the last scan.
  Folder& visit(const std::filesystem::path& path);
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
