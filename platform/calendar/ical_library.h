// libical, opened when the Calendar first reads or writes an event rather than at start
// (see base/shared_library.h).
#pragma once

#include <libical/ical.h>

#include <string>

namespace tavlin_platform::calendar {

// The functions this program calls, named and typed as libical/ical.h declares them.
struct IcalLibrary {
  // Every pointer starts null and is set by ical_library's binding. Its type comes from the
  // header's declaration through decltype, so each call through it is checked against libical's
  // own prototype.
  decltype(::icalcomponent_add_component)* icalcomponent_add_component = nullptr;
  decltype(::icalcomponent_add_property)* icalcomponent_add_property = nullptr;
  // Returns a string the caller owns, which must be released with icalmemory_free_buffer.
  decltype(::icalcomponent_as_ical_string_r)* icalcomponent_as_ical_string_r = nullptr;
  // The calendar reader's component deleter calls this to free a parsed tree together with its
  // children.
  decltype(::icalcomponent_free)* icalcomponent_free = nullptr;
  decltype(::icalcomponent_get_first_component)* icalcomponent_get_first_component = nullptr;
  decltype(::icalcomponent_get_first_property)* icalcomponent_get_first_property = nullptr;
  decltype(::icalcomponent_get_next_component)* icalcomponent_get_next_component = nullptr;
  decltype(::icalcomponent_get_next_property)* icalcomponent_get_next_property = nullptr;
  decltype(::icalcomponent_get_parent)* icalcomponent_get_parent = nullptr;
  decltype(::icalcomponent_get_summary)* icalcomponent_get_summary = nullptr;
  // Looks up a VTIMEZONE of a VCALENDAR by TZID; the calendar reader tries it only after the
  // system's zone data.
  decltype(::icalcomponent_get_timezone)* icalcomponent_get_timezone = nullptr;
  decltype(::icalcomponent_get_uid)* icalcomponent_get_uid = nullptr;
  decltype(::icalcomponent_isa)* icalcomponent_isa = nullptr;
  decltype(::icalcomponent_new)* icalcomponent_new = nullptr;
  decltype(::icaldurationtype_as_int)* icaldurationtype_as_int = nullptr;
  // This is the only libical function called during binding itself.
  decltype(::icalerror_set_errors_are_fatal)* icalerror_set_errors_are_fatal = nullptr;
  decltype(::icalmemory_free_buffer)* icalmemory_free_buffer = nullptr;
  decltype(::icalparameter_get_tzid)* icalparameter_get_tzid = nullptr;
  // Reads a NUL-terminated string, which is why the calendar reader cuts its input at the first
  // NUL before calling it.
  decltype(::icalparser_parse_string)* icalparser_parse_string = nullptr;
  decltype(::icalproperty_get_dtend)* icalproperty_get_dtend = nullptr;
  decltype(::icalproperty_get_dtstart)* icalproperty_get_dtstart = nullptr;
  decltype(::icalproperty_get_duration)* icalproperty_get_duration = nullptr;
  decltype(::icalproperty_get_exdate)* icalproperty_get_exdate = nullptr;
  decltype(::icalproperty_get_first_parameter)* icalproperty_get_first_parameter = nullptr;
  decltype(::icalproperty_get_rdate)* icalproperty_get_rdate = nullptr;
  decltype(::icalproperty_get_recurrenceid)* icalproperty_get_recurrenceid = nullptr;
  decltype(::icalproperty_get_rrule)* icalproperty_get_rrule = nullptr;
  decltype(::icalproperty_new_dtend)* icalproperty_new_dtend = nullptr;
  decltype(::icalproperty_new_dtstamp)* icalproperty_new_dtstamp = nullptr;
  decltype(::icalproperty_new_dtstart)* icalproperty_new_dtstart = nullptr;
  decltype(::icalproperty_new_prodid)* icalproperty_new_prodid = nullptr;
  decltype(::icalproperty_new_summary)* icalproperty_new_summary = nullptr;
  decltype(::icalproperty_new_uid)* icalproperty_new_uid = nullptr;
  decltype(::icalproperty_new_version)* icalproperty_new_version = nullptr;
  decltype(::icalrecur_iterator_free)* icalrecur_iterator_free = nullptr;
  // The reader creates one iterator per rule, and each must be released with
  // icalrecur_iterator_free.
  decltype(::icalrecur_iterator_new)* icalrecur_iterator_new = nullptr;
  decltype(::icalrecur_iterator_next)* icalrecur_iterator_next = nullptr;
  // The reader calls this only when skipping ahead in rules it does not treat as fine-grained.
  // Timed secondly, minutely and hourly rules are instead restarted from a wall time aligned to
  // their steps.
  decltype(::icalrecur_iterator_set_start)* icalrecur_iterator_set_start = nullptr;
  decltype(::icaltime_as_timet)* icaltime_as_timet = nullptr;
  decltype(::icaltime_as_timet_with_zone)* icaltime_as_timet_with_zone = nullptr;
  decltype(::icaltime_from_timet_with_zone)* icaltime_from_timet_with_zone = nullptr;
  // A null time returned by icalrecur_iterator_next marks the end of a rule's instances.
  decltype(::icaltime_is_null_time)* icaltime_is_null_time = nullptr;
  decltype(::icaltime_is_utc)* icaltime_is_utc = nullptr;
  decltype(::icaltime_null_date)* icaltime_null_date = nullptr;
  decltype(::icaltime_null_time)* icaltime_null_time = nullptr;
  // The TZID becomes a path under the zone data, so the reader first rejects names that contain ..
  // or NUL.
  decltype(::icaltimezone_get_builtin_timezone)* icaltimezone_get_builtin_timezone = nullptr;
  decltype(::icaltimezone_get_utc_timezone)* icaltimezone_get_utc_timezone = nullptr;
};

// libical, opened by the first call from any thread with its errors made reports rather
// than aborts; null when it cannot be opened, with the dynamic linker's reason in `*why`.
// The first failure is also printed once.
const IcalLibrary* ical_library(std::string* why = nullptr);

}  // namespace tavlin_platform::calendar
