/*
 * Implements the calendar store over a vdir folder: finding the folder in force, checking that it
 * opens, reading the event occurrences of a span of local days through the platform's .ics cache,
 * and writing a new event as a fresh .ics file built with libical. events_in_range brackets its
 * reads between the cache's begin_load and end_load, then sorts. save_event lists the calendars
 * afresh, picks the target with khal's configuration, and only then needs libical, whose functions
 * the helpers below reach through ical().
 */
#include "app/accessories/calendar/calendar_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "base/files.h"
#include "platform/calendar/ical_library.h"
#include "platform/calendar/khal_config.h"

namespace tavlin::accessories::calendar {

namespace platform = tavlin_platform::calendar;
namespace fs = std::filesystem;

// The environment variable wins when set and not empty. An empty variable falls through to the
// chosen folder, and an empty chosen string counts as no choice: TAVLIN_CALENDARS_DIR="" with
// chosen "/x" gives /x.
std::optional<std::filesystem::path> calendar_folder(const std::optional<std::string>& chosen) {
  if (const char* override_dir = std::getenv(kCalendarsFolderVariable);
      override_dir != nullptr && *override_dir != '\0') {
    return std::filesystem::path(override_dir);
  }
  if (chosen && !chosen->empty()) return std::filesystem::path(*chosen);
  return std::nullopt;
}

std::filesystem::path chooser_start_folder() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the root folder, so the chooser then starts at / or
  // /.calendars.
  const std::filesystem::path home_dir = home != nullptr && *home != '\0' ? home : "/";
  std::error_code error;
  // The error_code overload makes a failed check read as "not a folder" instead of throwing.
  if (std::filesystem::is_directory(home_dir / ".calendars", error)) return home_dir / ".calendars";
  return home_dir;
}

// Only whether the folder opens as a directory is tested. Whether it holds any calendar is found
// later, by events_in_range through has_calendars.
int authorization_status(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return kStatusNotDetermined;
  DIR* dir = ::opendir(folder->c_str());
  if (dir == nullptr) return kStatusDenied;
  ::closedir(dir);
  return kStatusFullAccess;
}

EventStore new_event_store(const std::filesystem::path& folder) {
  EventStore store;
  store.folder = folder;
  return store;
}

bool request_full_access(EventStore& store, const std::optional<std::filesystem::path>& picked) {
  // A cancelled choice, or a folder that does not open, leaves the store unchanged.
  if (!picked || authorization_status(*picked) != kStatusFullAccess) return false;
  store.folder = *picked;
  // A fresh cache, so nothing parsed from the previous folder is reused for the new one.
  store.cache = platform::IcsCache();
  return true;
}

CalendarEvent read_event(const platform::Occurrence& occurrence,
                         const platform::CalendarInfo& calendar) {
  CalendarEvent event;
  event.title = occurrence.title;
  event.calendar = calendar.title;
  event.start = occurrence.start;
  event.end = occurrence.end;
  // Without a calendar colour the event keeps CalendarEvent's default grey.
  if (calendar.color) event.color = *calendar.color;
  event.all_day = occurrence.all_day;
  return event;
}

void sort_events(std::vector<CalendarEvent>& events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const CalendarEvent& a, const CalendarEvent& b) {
                     // All-day events come before timed ones whatever their start. Within each
                     // group the earlier start comes first, and stable_sort keeps the listing
                     // order for equal starts.
                     if (a.all_day != b.all_day) return a.all_day;
                     return a.start < b.start;
                   });
}

std::vector<CalendarEvent> events_in_range(EventStore& store, const LocalDate& from,
                                           const LocalDate& to) {
  std::vector<CalendarEvent> events;
  // The two cache calls bracket every read of this load, the calendar listing included.
  store.cache.begin_load();
  // The span runs from local midnight of `from` to local midnight of `to`. A day view of 15 May
  // passes 15 and 16 May.
  const int64_t from_instant = local_timestamp(LocalDateTime{from});
  const int64_t to_instant = local_timestamp(LocalDateTime{to});
  std::vector<platform::Occurrence> occurrences;
  std::vector<const platform::IcsFile*> files;
  const std::vector<platform::CalendarInfo> calendars = platform::list_calendars(
      store.folder,
      [&store](const std::filesystem::path& folder) { return store.cache.contents(folder); });
  // Feeds CalendarView::folder_is_empty: a readable folder with no calendar gets the access
  // screen, not an empty list.
  store.has_calendars = !calendars.empty();
  for (const platform::CalendarInfo& calendar : calendars) {
    // Both buffers are reused across iterations and cleared so each fill starts empty.
    files.clear();
    store.cache.folder_files(calendar.folder, files);
    for (const platform::IcsFile* file : files) {
      occurrences.clear();
      file->occurrences(from_instant, to_instant, occurrences);
      for (const platform::Occurrence& occurrence : occurrences) {
        events.push_back(read_event(occurrence, calendar));
      }
    }
  }
  store.cache.end_load();
  sort_events(events);
  return events;
}

namespace {

// libical's functions; save_event checks first that they are there.
const platform::IcalLibrary& ical() { return *platform::ical_library(); }

struct ComponentFree {
  void operator()(icalcomponent* component) const { ical().icalcomponent_free(component); }
};

// Sixteen random bytes, four per 32-bit draw, low byte first. The version and variant bits are
// set, then the bytes are written as upper-case hex in 8-4-4-4-12 groups.
std::string new_uid() {
  std::random_device random;
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint32_t word = random();
    for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uid;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) uid += '-';
    uid += kHex[bytes[i] >> 4];
    uid += kHex[bytes[i] & 15];
  }
  return uid;
}

icaltimetype date_value(const LocalDate& date) {
  // icaltime_null_date gives a date-only value, so all-day DTSTART and DTEND are written as dates
  // without a time.
  icaltimetype t = ical().icaltime_null_date();
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  return t;
}

icaltimetype utc_value(int64_t instant) {
  // Converted in the UTC zone, so timed events are stored as UTC instants whatever local zone they
  // were entered in.
  return ical().icaltime_from_timet_with_zone(static_cast<time_t>(instant), 0,
                                              ical().icaltimezone_get_utc_timezone());
}

// A new item, durable and never replacing one: readers and a crash never see
// a partial item.
tavlin_base::Status<std::string> write_new_item(const std::filesystem::path& path,
                                                std::string_view bytes) {
  auto written = tavlin_base::write_file_atomically(
      path, bytes, {.mode = 0600, .durable = true, .exclusive = true});
  if (!written) return written.error().message();
  return {};
}

// The folder `folder` is, links and ".." resolved; nothing when it cannot be resolved.
std::optional<fs::path> resolved(const fs::path& folder) {
  std::error_code error;
  // canonical fails for a path that does not exist, so such a folder is unresolved and matches
  // nothing.
  fs::path path = fs::canonical(folder, error);
  if (error) return std::nullopt;
  return path;
}

// The calendar of `calendars` new events go to, as `save_event` says; none when no calendar
// may take them.
const platform::CalendarInfo* calendar_for_new_events(
    const std::vector<platform::CalendarInfo>& calendars,
    const std::optional<platform::KhalConfig>& khal) {
  // khal's folders, resolved; compared with ours as paths, component by component.
  std::vector<std::pair<fs::path, platform::KhalFolder>> known;
  // Folders khal names that cannot be resolved are dropped, so they count neither as the default
  // nor as read-only.
  if (khal) {
    for (platform::KhalFolder& folder : platform::khal_folders(*khal))
      if (auto path = resolved(folder.folder))
        known.emplace_back(std::move(*path), std::move(folder));
  }
  auto readonly = [&known](const fs::path& path) {
    return std::any_of(known.begin(), known.end(), [&](const auto& item) {
      return item.second.readonly && item.first == path;
    });
  };
  // Parallel to `calendars`, index for index. An unresolvable calendar folder is empty here and
  // never matches khal's default.
  std::vector<std::optional<fs::path>> paths;
  paths.reserve(calendars.size());
  for (const platform::CalendarInfo& calendar : calendars)
    paths.push_back(resolved(calendar.folder));

  // khal's default wins only when a known folder has that name, is not read-only, and is one of
  // the listed calendars. The `clean` test is not applied to it.
  if (khal && !khal->default_calendar.empty()) {
    const auto chosen = std::find_if(known.begin(), known.end(), [&](const auto& item) {
      return item.second.name == khal->default_calendar;
    });
    if (chosen != known.end() && !readonly(chosen->first)) {
      for (size_t i = 0; i < calendars.size(); ++i)
        if (paths[i] == chosen->first) return &calendars[i];
    }
  }
  // Otherwise the first clean calendar in listing order whose folder is not marked read-only. An
  // unresolved folder cannot be found read-only, so it stays eligible.
  for (size_t i = 0; i < calendars.size(); ++i) {
    if (calendars[i].clean && !(paths[i] && readonly(*paths[i]))) return &calendars[i];
  }
  return nullptr;
}

}  // namespace

tavlin_base::Status<std::string> save_event(EventStore& store, std::string_view title,
                                            const LocalDateTime& start, const LocalDateTime& end,
                                            bool all_day) {
  // Read afresh, not from the cache: a calendar that gained a letter since the last load
  // takes no new events any more.
  const std::vector<platform::CalendarInfo> calendars = platform::list_calendars(store.folder);
  const platform::CalendarInfo* target =
      calendar_for_new_events(calendars, platform::read_khal_config());
  // Checked before libical, so a folder with no usable calendar reports that even when libical is
  // missing.
  if (target == nullptr) return "There is no calendar to add to";

  // On failure `missing` holds the text to show, which is returned as the error.
  if (std::string missing; !platform::ical_library(&missing)) return missing;
  icaltimetype dtstart;
  icaltimetype dtend;
  if (all_day) {
    if (end.date < start.date) return "The start date must be before the end date.";
    // A midnight end closes the previous day; any later time includes its day.
    const bool midnight =
        end.hour == 0 && end.minute == 0 && end.second == 0 && end.nanosecond == 0;
    // Start 15 May and end 17 May 00:00 give DTEND 17 May, covering 15 and 16. End 17 May 10:00
    // gives 18 May. A midnight end on the start's own date still gives the next day, so an all-day
    // event covers at least one day.
    LocalDate last = midnight && end.date > start.date ? end.date : add_days(end.date, 1);
    dtstart = date_value(start.date);
    dtend = date_value(last);
  } else {
    const int64_t from = local_timestamp(start);
    const int64_t to = local_timestamp(end);
    // Equal start and end pass; only an end before the start is refused.
    if (to < from) return "The start date must be before the end date.";
    dtstart = utc_value(from);
    dtend = utc_value(to);
  }

  const std::string uid = new_uid();
  // ComponentFree releases the VCALENDAR on every return from here. The VEVENT is added to it
  // before any return.
  std::unique_ptr<icalcomponent, ComponentFree> calendar(
      ical().icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  ical().icalcomponent_add_property(calendar.get(), ical().icalproperty_new_version("2.0"));
  ical().icalcomponent_add_property(calendar.get(),
                                    ical().icalproperty_new_prodid("-//Tavlin//Tavlin//EN"));
  icalcomponent* event = ical().icalcomponent_new(ICAL_VEVENT_COMPONENT);
  ical().icalcomponent_add_property(event, ical().icalproperty_new_uid(uid.c_str()));
  ical().icalcomponent_add_property(event,
                                    ical().icalproperty_new_dtstamp(utc_value(std::time(nullptr))));
  ical().icalcomponent_add_property(event, ical().icalproperty_new_dtstart(dtstart));
  ical().icalcomponent_add_property(event, ical().icalproperty_new_dtend(dtend));
  const std::string summary(title);
  ical().icalcomponent_add_property(event, ical().icalproperty_new_summary(summary.c_str()));
  ical().icalcomponent_add_component(calendar.get(), event);

  // The _r variant hands back a buffer the caller must free. It is copied into `bytes` before
  // icalmemory_free_buffer releases it.
  char* text = ical().icalcomponent_as_ical_string_r(calendar.get());
  if (text == nullptr) return "The event could not be written";
  const std::string bytes(text);
  ical().icalmemory_free_buffer(text);
  // The file name is the fresh UID plus ".ics" in the target calendar's folder, and the exclusive
  // write never replaces an existing file.
  return write_new_item(target->folder / (uid + ".ics"), bytes);
}

}  // namespace tavlin::accessories::calendar
