// The calendar store: access to the user's calendars, the events of a span of
// local days in display order, and adding an event to the default calendar.
// The calendars are a vdir folder (see vdir.h); everything here runs on the
// caller's thread and keeps no state outside the `EventStore` it is given.
// Loads and saves belong on one thread (the main thread): libical's cache of
// system zones is process-wide and unlocked.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "platform/calendar/local_time.h"
#include "platform/calendar/vdir.h"

namespace tavlin::accessories::calendar {

// Local dates and times are the platform calendar's: its .ics reader keeps floating and
// all-day times in them.
using tavlin_platform::calendar::add_days;
using tavlin_platform::calendar::civil_from_days;
using tavlin_platform::calendar::days_from_civil;
using tavlin_platform::calendar::local_date_time;
using tavlin_platform::calendar::local_timestamp;
using tavlin_platform::calendar::LocalDate;
using tavlin_platform::calendar::LocalDateTime;
using tavlin_platform::calendar::weekday;

// One event as shown.
struct CalendarEvent {
  std::string title;
  std::string calendar;  // the calendar's title; empty without one
  int64_t start = 0;     // Unix seconds
  int64_t end = 0;
  std::array<float, 3> color{0.5f, 0.5f, 0.5f};  // sRGB; grey without a usable colour
  bool all_day = false;

  friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

// Authorization statuses, numbered as the accessory expects them.
inline constexpr int kStatusNotDetermined = 0;
inline constexpr int kStatusDenied = 2;
inline constexpr int kStatusFullAccess = 3;

// The access state of the Calendar view; used like an enum (`Access::Ask`).
class Access {
 public:
  enum Value : uint8_t { Ask, Allowed, Denied };

  constexpr Access(Value value = Ask) : value_(value) {}  // NOLINT: implicit by design
  constexpr operator Value() const { return value_; }

  // 0 (not determined) is Ask, 3 (full access) is Allowed, anything else Denied.
  static constexpr Access from_status(int status) {
    return status == kStatusNotDetermined ? Ask : status == kStatusFullAccess ? Allowed : Denied;
  }

 private:
  Value value_;
};

// The state key under which the chosen calendars folder is kept.
inline constexpr std::string_view kCalendarFolderKey = "calendar_folder";
// The environment variable that names a calendars folder, over any choice.
inline constexpr const char* kCalendarsFolderVariable = "TAVLIN_CALENDARS_DIR";

// The calendars folder in force: $TAVLIN_CALENDARS_DIR when set and not empty,
// else `chosen` (the folder kept under `kCalendarFolderKey`), else none.
std::optional<std::filesystem::path> calendar_folder(const std::optional<std::string>& chosen);

// Where the folder chooser of the access request starts: ~/.calendars when it
// is a folder (vdirsyncer's and khal's usual place), else the home folder.
std::filesystem::path chooser_start_folder();

// Not determined while no folder is known, full access when the folder opens
// for reading, denied when it cannot be opened.
int authorization_status(const std::optional<std::filesystem::path>& folder);

// One store per Calendar view, kept for the view's life: the folder and the
// parsed-file cache.
struct EventStore {
  std::filesystem::path folder;
  tavlin_platform::calendar::IcsCache cache;
  // Whether the last load found a calendar in the folder (see `list_calendars`; a folder
  // of letters is none).
  bool has_calendars = true;
};

EventStore new_event_store(const std::filesystem::path& folder);

// The end of the access request once the user has chosen a folder (or
// cancelled, `picked` empty): a folder that opens becomes the store's folder
// and the result is true; the caller keeps it under `kCalendarFolderKey` and
// then reads the access state again. Safe to call on a background thread when
// the store is not used elsewhere meanwhile.
bool request_full_access(EventStore& store, const std::optional<std::filesystem::path>& picked);

// Every event overlapping `from` 00:00 to `to` 00:00 local time, sorted by
// `sort_events`. Calendars, files and events within a file come in a fixed
// order (folder and file names by bytes, then file order), which the sort keeps
// for equal keys.
std::vector<CalendarEvent> events_in_range(EventStore& store, const LocalDate& from,
                                           const LocalDate& to);

// One instance of an event of `calendar` as shown.
CalendarEvent read_event(const tavlin_platform::calendar::Occurrence& occurrence,
                         const tavlin_platform::calendar::CalendarInfo& calendar);

// Stable: all-day events first, then by start; equal keys keep their order.
void sort_events(std::vector<CalendarEvent>& events);

// Adds an event to the default calendar as a new .ics file with a fresh UID, written
// atomically. The default calendar is one of `list_calendars`: the one whose folder khal's
// `default_calendar` names (see khal_config.h), even when it holds other files, since the
// user chose it; else the first that holds nothing but items and metadata (the folder
// itself first when it is a calendar, then by name). A folder khal's configuration marks
// read-only is never written to; a configuration that is missing or refused changes
// nothing. `start` and `end` are local date-times; an all-day event covers the days from
// `start`'s date up to `end` (a midnight `end` is exclusive). On failure, the error text to
// show after "Couldn't add it: " (the system's own words for a failed write).
tavlin_base::Status<std::string> save_event(EventStore& store, std::string_view title,
                                            const LocalDateTime& start, const LocalDateTime& end,
                                            bool all_day);

}  // namespace tavlin::accessories::calendar
