/*
 * Binds the libical functions the calendar code needs into one IcalLibrary table, loading the
 * library by its soname through the shared-library helper. The bind lambda fills every pointer by
 * symbol name and then checks once whether all of them succeeded. On failure it prints a
 * diagnostic and returns the loader's error, which the helper can pass on through why. On success
 * it turns off libical's fatal-error mode as the last step of binding.
 */
#include "platform/calendar/ical_library.h"

#include "base/diagnostic.h"
#include "base/shared_library.h"

namespace tavlin_platform::calendar {

namespace {

// The soname names libical 3's ABI, the header's.
static_assert(ICAL_MAJOR_VERSION == 3);
// Matching the soname to the header's major version keeps the function types in IcalLibrary valid
// for the library that is actually loaded.
constexpr const char* kSoname = "libical.so.3";

}  // namespace

const IcalLibrary* ical_library(std::string* why) {
  // Returns an empty string on success or the error text otherwise. Every symbol is bound before
  // ok() is checked, so the diagnostic is printed once per attempt, not once for each missing
  // function.
  auto bind = [](tavlin_base::SharedLibrary& library, IcalLibrary& f) -> std::string {
    library.bind(f.icalcomponent_add_component, "icalcomponent_add_component");
    library.bind(f.icalcomponent_add_property, "icalcomponent_add_property");
    library.bind(f.icalcomponent_as_ical_string_r, "icalcomponent_as_ical_string_r");
    library.bind(f.icalcomponent_free, "icalcomponent_free");
    library.bind(f.icalcomponent_get_first_component, "icalcomponent_get_first_component");
    library.bind(f.icalcomponent_get_first_property, "icalcomponent_get_first_property");
    library.bind(f.icalcomponent_get_next_component, "icalcomponent_get_next_component");
    library.bind(f.icalcomponent_get_next_property, "icalcomponent_get_next_property");
    library.bind(f.icalcomponent_get_parent, "icalcomponent_get_parent");
    library.bind(f.icalcomponent_get_summary, "icalcomponent_get_summary");
    library.bind(f.icalcomponent_get_timezone, "icalcomponent_get_timezone");
    library.bind(f.icalcomponent_get_uid, "icalcomponent_get_uid");
    library.bind(f.icalcomponent_isa, "icalcomponent_isa");
    library.bind(f.icalcomponent_new, "icalcomponent_new");
    library.bind(f.icaldurationtype_as_int, "icaldurationtype_as_int");
    library.bind(f.icalerror_set_errors_are_fatal, "icalerror_set_errors_are_fatal");
    library.bind(f.icalmemory_free_buffer, "icalmemory_free_buffer");
    library.bind(f.icalparameter_get_tzid, "icalparameter_get_tzid");
    library.bind(f.icalparser_parse_string, "icalparser_parse_string");
    library.bind(f.icalproperty_get_dtend, "icalproperty_get_dtend");
    library.bind(f.icalproperty_get_dtstart, "icalproperty_get_dtstart");
    library.bind(f.icalproperty_get_duration, "icalproperty_get_duration");
    library.bind(f.icalproperty_get_exdate, "icalproperty_get_exdate");
    library.bind(f.icalproperty_get_first_parameter, "icalproperty_get_first_parameter");
    library.bind(f.icalproperty_get_rdate, "icalproperty_get_rdate");
    library.bind(f.icalproperty_get_recurrenceid, "icalproperty_get_recurrenceid");
    library.bind(f.icalproperty_get_rrule, "icalproperty_get_rrule");
    library.bind(f.icalproperty_new_dtend, "icalproperty_new_dtend");
    library.bind(f.icalproperty_new_dtstamp, "icalproperty_new_dtstamp");
    library.bind(f.icalproperty_new_dtstart, "icalproperty_new_dtstart");
    library.bind(f.icalproperty_new_prodid, "icalproperty_new_prodid");
    library.bind(f.icalproperty_new_summary, "icalproperty_new_summary");
    library.bind(f.icalproperty_new_uid, "icalproperty_new_uid");
    library.bind(f.icalproperty_new_version, "icalproperty_new_version");
    library.bind(f.icalrecur_iterator_free, "icalrecur_iterator_free");
    library.bind(f.icalrecur_iterator_new, "icalrecur_iterator_new");
    library.bind(f.icalrecur_iterator_next, "icalrecur_iterator_next");
    library.bind(f.icalrecur_iterator_set_start, "icalrecur_iterator_set_start");
    library.bind(f.icaltime_as_timet, "icaltime_as_timet");
    library.bind(f.icaltime_as_timet_with_zone, "icaltime_as_timet_with_zone");
    library.bind(f.icaltime_from_timet_with_zone, "icaltime_from_timet_with_zone");
    library.bind(f.icaltime_is_null_time, "icaltime_is_null_time");
    library.bind(f.icaltime_is_utc, "icaltime_is_utc");
    library.bind(f.icaltime_null_date, "icaltime_null_date");
    library.bind(f.icaltime_null_time, "icaltime_null_time");
    library.bind(f.icaltimezone_get_builtin_timezone, "icaltimezone_get_builtin_timezone");
    library.bind(f.icaltimezone_get_utc_timezone, "icaltimezone_get_utc_timezone");
    if (!library.ok()) {
      tavlin_base::print_diagnostic("can't read calendars: " + library.error());
      return library.error();
    }
    // This runs only after all bindings are known to be good, since it calls through the table.
    // With errors not fatal, malformed calendar text yields null or out-of-range values, which the
    // calendar reader checks with its sanity tests instead of aborting.
    f.icalerror_set_errors_are_fatal(0);
    return {};
  };
  // why receives the loader's error for callers that ask for it; the header lets it be null.
  return tavlin_base::library_functions<IcalLibrary>(kSoname, bind, why);
}

}  // namespace tavlin_platform::calendar
