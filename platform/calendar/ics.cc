#include "platform/calendar/ics.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/calendar/ical_library.h"
#include "platform/calendar/local_time.h"

namespace tavlin_platform::calendar {

namespace {

// libical's functions; everything below runs on a file that IcsFile::parse read with them.
const IcalLibrary& ical() { return *ical_library(); }

// Bounds the instances one rule may step over without showing them, so that a
// rule like FREQ=SECONDLY with a COUNT, which must be counted from its start,
// cannot stall the caller.
constexpr int kMaxIterationsPerRule = 50000;

struct ComponentFree {
  void operator()(icalcomponent* component) const { ical().icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

bool days_in_range(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > kDays[month - 1]) return false;
  if (month == 2 && day == 29) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap;
  }
  return true;
}

// libical accepts out-of-range fields from malformed text; such values are
// treated as missing rather than passed to its arithmetic.
bool sane(const icaltimetype& t) {
  if (ical().icaltime_is_null_time(t)) return false;
  if (t.year < 1 || t.year > 9999 || !days_in_range(t.year, t.month, t.day)) return false;
  if (t.is_date) return true;
  return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
         t.second <= 60;
}

bool safe_zone_name(std::string_view tzid) {
  // The name becomes a path under the zone data folder.
  return tzid.find("..") == std::string_view::npos && tzid.find('\0') == std::string_view::npos;
}

// The zone a TZID parameter names: the system's zone data first, since it is
// kept current, then a VTIMEZONE of the file; floating (null) otherwise.
icaltimezone* zone_of(icalproperty* property, icalcomponent* calendar) {
  icalparameter* parameter = ical().icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (parameter == nullptr) return nullptr;
  const char* tzid = ical().icalparameter_get_tzid(parameter);
  if (tzid == nullptr || *tzid == '\0') return nullptr;
  if (safe_zone_name(tzid)) {
    if (icaltimezone* zone = ical().icaltimezone_get_builtin_timezone(tzid)) return zone;
  }
  if (calendar != nullptr && ical().icalcomponent_isa(calendar) == ICAL_VCALENDAR_COMPONENT) {
    if (icaltimezone* zone = ical().icalcomponent_get_timezone(calendar, tzid)) return zone;
  }
  return nullptr;
}

icaltimetype with_zone(icaltimetype t, icalproperty* property, icalcomponent* calendar) {
  if (t.is_date || ical().icaltime_is_utc(t)) return t;
  t.zone = zone_of(property, calendar);
  return t;
}

LocalDateTime wall(const icaltimetype& t) {
  if (t.is_date) return LocalDateTime{{t.year, t.month, t.day}, 0, 0, 0, 0};
  return LocalDateTime{{t.year, t.month, t.day}, t.hour, t.minute, std::min(t.second, 59), 0};
}

int64_t to_unix(const icaltimetype& t) {
  if (t.is_date) return local_timestamp(wall(t));
  if (ical().icaltime_is_utc(t)) return static_cast<int64_t>(ical().icaltime_as_timet(t));
  if (t.zone != nullptr) {
    return static_cast<int64_t>(
        ical().icaltime_as_timet_with_zone(t, const_cast<icaltimezone*>(t.zone)));
  }
  return local_timestamp(wall(t));
}

// The wall time in `like`'s zone (or local time) of an instant, of the same
// kind (date or date-time) as `like`.
icaltimetype from_unix_like(int64_t instant, const icaltimetype& like) {
  icaltimetype t = ical().icaltime_null_time();
  if (!like.is_date && like.zone != nullptr) {
    t = ical().icaltime_from_timet_with_zone(static_cast<time_t>(instant), 0,
                                             const_cast<icaltimezone*>(like.zone));
    return t;
  }
  const LocalDateTime local = local_date_time(instant);
  t.year = local.date.year;
  t.month = local.date.month;
  t.day = local.date.day;
  t.is_date = like.is_date;
  if (!like.is_date) {
    t.hour = local.hour;
    t.minute = local.minute;
    t.second = local.second;
  }
  return t;
}

int64_t date_days(const icaltimetype& t) {
  return days_from_civil(LocalDate{t.year, t.month, t.day});
}

struct ExtraDate {
  icaltimetype start;
  std::optional<int64_t> end;  // a PERIOD brings its own end
};

// One VEVENT, read once.
struct Event {
  std::string title;
  std::string uid;
  bool all_day = false;
  icaltimetype dtstart = ical().icaltime_null_time();
  int64_t length = 0;  // whole days when all-day, else seconds
  int64_t start = 0;   // the first instance
  int64_t end = 0;
  std::optional<int64_t> recurrence_id;
  std::vector<icalproperty*> rules;
  std::vector<ExtraDate> extra_dates;
  std::vector<int64_t> excluded;       // instants
  std::vector<int64_t> excluded_days;  // DATE exclusions of a timed event
  std::vector<int64_t> overridden;     // instants replaced by another VEVENT
  int64_t earliest = 0;                // no instance starts before this

  bool recurring() const { return !rules.empty() || !extra_dates.empty(); }

  int64_t end_for(const icaltimetype& t, int64_t start_instant) const {
    if (!all_day) return start_instant + length;
    return local_timestamp(LocalDateTime{add_days(LocalDate{t.year, t.month, t.day}, length)});
  }
};

bool overlaps(int64_t start, int64_t end, int64_t from, int64_t to) {
  return start < to && (end > from || start >= from);
}

std::optional<Event> read_event(icalcomponent* vevent) {
  icalcomponent* calendar = ical().icalcomponent_get_parent(vevent);
  icalproperty* dtstart_property =
      ical().icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
  if (dtstart_property == nullptr) return std::nullopt;
  Event event;
  event.dtstart =
      with_zone(ical().icalproperty_get_dtstart(dtstart_property), dtstart_property, calendar);
  if (!sane(event.dtstart)) return std::nullopt;
  event.all_day = event.dtstart.is_date;
  if (const char* summary = ical().icalcomponent_get_summary(vevent))
    event.title = to_valid_utf8(summary);
  if (const char* uid = ical().icalcomponent_get_uid(vevent)) event.uid = uid;
  event.start = to_unix(event.dtstart);

  if (icalproperty* p = ical().icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY)) {
    const icaltimetype dtend = with_zone(ical().icalproperty_get_dtend(p), p, calendar);
    if (sane(dtend)) {
      event.length = event.all_day ? date_days(dtend) - date_days(event.dtstart)
                                   : to_unix(dtend) - event.start;
    }
  } else if (icalproperty* d =
                 ical().icalcomponent_get_first_property(vevent, ICAL_DURATION_PROPERTY)) {
    const icaldurationtype duration = ical().icalproperty_get_duration(d);
    const int64_t seconds = ical().icaldurationtype_as_int(duration);
    event.length = event.all_day ? (seconds + 86399) / 86400 : seconds;
  } else if (event.all_day) {
    event.length = 1;
  }
  // A broken end never makes an event run backwards; an all-day event lasts
  // at least its day.
  event.length = std::max<int64_t>(event.length, event.all_day ? 1 : 0);
  event.end = event.end_for(event.dtstart, event.start);

  if (icalproperty* p =
          ical().icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY)) {
    const icaltimetype id = with_zone(ical().icalproperty_get_recurrenceid(p), p, calendar);
    if (sane(id)) event.recurrence_id = to_unix(id);
  }
  if (!event.recurrence_id) {
    for (icalproperty* p = ical().icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY);
         p != nullptr; p = ical().icalcomponent_get_next_property(vevent, ICAL_RRULE_PROPERTY)) {
      event.rules.push_back(p);
    }
    for (icalproperty* p = ical().icalcomponent_get_first_property(vevent, ICAL_RDATE_PROPERTY);
         p != nullptr; p = ical().icalcomponent_get_next_property(vevent, ICAL_RDATE_PROPERTY)) {
      const icaldatetimeperiodtype value = ical().icalproperty_get_rdate(p);
      ExtraDate extra;
      if (!ical().icaltime_is_null_time(value.time)) {
        extra.start = with_zone(value.time, p, calendar);
      } else {
        extra.start = with_zone(value.period.start, p, calendar);
        if (!ical().icaltime_is_null_time(value.period.end)) {
          const icaltimetype period_end = with_zone(value.period.end, p, calendar);
          if (sane(period_end)) extra.end = to_unix(period_end);
        } else {
          extra.end = to_unix(extra.start) + ical().icaldurationtype_as_int(value.period.duration);
        }
      }
      if (!sane(extra.start)) continue;
      event.extra_dates.push_back(extra);
    }
    for (icalproperty* p = ical().icalcomponent_get_first_property(vevent, ICAL_EXDATE_PROPERTY);
         p != nullptr; p = ical().icalcomponent_get_next_property(vevent, ICAL_EXDATE_PROPERTY)) {
      const icaltimetype excluded = with_zone(ical().icalproperty_get_exdate(p), p, calendar);
      if (!sane(excluded)) continue;
      if (excluded.is_date && !event.all_day) {
        event.excluded_days.push_back(date_days(excluded));
      } else {
        event.excluded.push_back(to_unix(excluded));
      }
    }
  }
  event.earliest = event.start;
  for (const ExtraDate& extra : event.extra_dates) {
    event.earliest = std::min(event.earliest, to_unix(extra.start));
  }
  return event;
}

void collect_events(icalcomponent* component, std::vector<icalcomponent*>& out, int depth) {
  if (component == nullptr || depth > 3) return;
  if (ical().icalcomponent_isa(component) == ICAL_VEVENT_COMPONENT) {
    out.push_back(component);
    return;
  }
  for (icalcomponent* child =
           ical().icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
       child != nullptr;
       child = ical().icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
    const icalcomponent_kind kind = ical().icalcomponent_isa(child);
    if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VCALENDAR_COMPONENT ||
        kind == ICAL_XROOT_COMPONENT) {
      collect_events(child, out, depth + 1);
    }
  }
}

}  // namespace

struct IcsFile::Impl {
  ComponentPtr root;  // kept only while a recurring event needs its rules
  std::vector<Event> events;
};

IcsFile::IcsFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IcsFile::IcsFile(IcsFile&&) noexcept = default;
IcsFile& IcsFile::operator=(IcsFile&&) noexcept = default;
IcsFile::~IcsFile() = default;

IcsFile IcsFile::parse(std::string_view text) {
  auto impl = std::make_unique<Impl>();
  // Without libical (printed once) no file has events.
  if (!ical_library()) return IcsFile(std::move(impl));
  // libical reads a C string; an embedded NUL ends the text as it would a file.
  const std::string copy(text.substr(0, text.find('\0')));
  impl->root.reset(ical().icalparser_parse_string(copy.c_str()));
  std::vector<icalcomponent*> vevents;
  collect_events(impl->root.get(), vevents, 0);
  bool keep_root = false;
  for (icalcomponent* vevent : vevents) {
    std::optional<Event> event = read_event(vevent);
    if (!event) continue;
    keep_root = keep_root || event->recurring();
    impl->events.push_back(std::move(*event));
  }
  // Instances that another VEVENT of the same UID replaces.
  for (const Event& changed : impl->events) {
    if (!changed.recurrence_id) continue;
    for (Event& master : impl->events) {
      if (!master.recurrence_id && master.uid == changed.uid) {
        master.overridden.push_back(*changed.recurrence_id);
      }
    }
  }
  if (!keep_root) impl->root.reset();
  return IcsFile(std::move(impl));
}

namespace {

struct Span {
  int64_t start;
  int64_t end;
  bool operator<(const Span& other) const {
    return start != other.start ? start < other.start : end < other.end;
  }
  bool operator==(const Span& other) const = default;
};

bool excluded(const Event& event, const icaltimetype& t, int64_t instant) {
  auto has = [](const std::vector<int64_t>& list, int64_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  if (has(event.excluded, instant) || has(event.overridden, instant)) return true;
  return !event.excluded_days.empty() && has(event.excluded_days, date_days(t));
}

int64_t wall_seconds(const icaltimetype& t) {
  return date_days(t) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// The last wall time at or before `t` that lies on the rule's steps from its
// start, counted in wall time. libical steps over a skipped hour in real time,
// so steps that do not divide an hour drift from this at each change to
// summer time in the rule's zone.
icaltimetype on_grid(const icaltimetype& t, const icaltimetype& dtstart,
                     const icalrecurrencetype& rule) {
  const int64_t unit = rule.freq == ICAL_SECONDLY_RECURRENCE   ? 1
                       : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60
                                                               : 3600;
  const int64_t step = unit * std::max<int64_t>(rule.interval, 1);
  const int64_t since = wall_seconds(t) - wall_seconds(dtstart);
  const int64_t wall = wall_seconds(dtstart) + (since - (since % step + step) % step);
  const int64_t days = wall >= 0 ? wall / 86400 : -((-wall + 86399) / 86400);
  const int64_t seconds = wall - days * 86400;
  const LocalDate date = civil_from_days(days);
  icaltimetype aligned = t;
  aligned.year = date.year;
  aligned.month = date.month;
  aligned.day = date.day;
  aligned.hour = static_cast<int>(seconds / 3600);
  aligned.minute = static_cast<int>(seconds / 60 % 60);
  aligned.second = static_cast<int>(seconds % 60);
  return aligned;
}

void expand(const Event& event, int64_t from, int64_t to, std::vector<Span>& spans) {
  auto consider = [&](const icaltimetype& t, int64_t instant, std::optional<int64_t> end) {
    if (excluded(event, t, instant)) return;
    const int64_t finish = end ? std::max(*end, instant) : event.end_for(t, instant);
    if (overlaps(instant, finish, from, to)) spans.push_back(Span{instant, finish});
  };
  consider(event.dtstart, event.start, std::nullopt);

  for (icalproperty* property : event.rules) {
    const icalrecurrencetype rule = ical().icalproperty_get_rrule(property);
    // An instance that starts this long before `from` may still reach into it.
    // Rules of a day or longer steps may skip ahead loosely (two days cost a
    // few steps, and cover any zone's offset change); finer ones must land on
    // the span itself, or the steps before it would outnumber those in it. Wall
    // times map to instants in order, so the wall time of the instant before
    // the first that can reach into the span is exact for them.
    const bool fine = !event.all_day && (rule.freq == ICAL_SECONDLY_RECURRENCE ||
                                         rule.freq == ICAL_MINUTELY_RECURRENCE ||
                                         rule.freq == ICAL_HOURLY_RECURRENCE);
    const int64_t reach = event.all_day ? (event.length + 2) * 86400
                          : fine        ? event.length + 1
                                        : event.length + 2 * 86400;
    const bool skip = rule.count == 0 && from - reach > event.start;
    // libical's set_start loses the steps of these rules, so they start anew
    // from a wall time on their steps.
    const icaltimetype first =
        skip && fine ? on_grid(from_unix_like(from - reach, event.dtstart), event.dtstart, rule)
                     : event.dtstart;
    icalrecur_iterator* it = ical().icalrecur_iterator_new(rule, first);
    if (it == nullptr) continue;
    if (skip && !fine) {
      ical().icalrecur_iterator_set_start(it, from_unix_like(from - reach, event.dtstart));
    }
    for (int missed = 0; missed < kMaxIterationsPerRule && spans.size() < IcsFile::kMaxInstances;) {
      icaltimetype t = ical().icalrecur_iterator_next(it);
      if (ical().icaltime_is_null_time(t) || !sane(t)) break;
      t.zone = event.dtstart.zone;
      const int64_t instant = to_unix(t);
      if (instant >= to) break;
      const size_t before = spans.size();
      consider(t, instant, std::nullopt);
      if (spans.size() == before) ++missed;
    }
    ical().icalrecur_iterator_free(it);
  }
  for (const ExtraDate& extra : event.extra_dates) {
    consider(extra.start, to_unix(extra.start), extra.end);
  }
  std::sort(spans.begin(), spans.end());
  spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
  if (spans.size() > IcsFile::kMaxInstances) spans.resize(IcsFile::kMaxInstances);
}

}  // namespace

void IcsFile::occurrences(int64_t from, int64_t to, std::vector<Occurrence>& out) const {
  std::vector<Span> spans;
  for (const Event& event : impl_->events) {
    if (!event.recurring()) {
      if (overlaps(event.start, event.end, from, to)) {
        out.push_back(Occurrence{event.title, event.start, event.end, event.all_day});
      }
      continue;
    }
    if (event.earliest >= to) continue;
    spans.clear();
    expand(event, from, to, spans);
    for (const Span& span : spans) {
      out.push_back(Occurrence{event.title, span.start, span.end, event.all_day});
    }
  }
}

}  // namespace tavlin_platform::calendar
