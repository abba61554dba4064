// iCalendar files read with libical and their events expanded over a span:
// recurrence rules, extra dates, excluded dates and overriding instances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace tavlin_platform::calendar {

// One instance of an event: start and end in Unix seconds. All-day events
// start and end at local midnights; floating and date values are read as local
// time in the zone in force when the file was parsed.
struct Occurrence {
  std::string title;
  int64_t start = 0;
  int64_t end = 0;
  bool all_day = false;
};

// A parsed .ics file. Parsing reads every VEVENT once; `occurrences` then
// expands them for any span without parsing again.
class IcsFile {
 public:
  // Never fails: text that is not iCalendar gives a file without events, as does any
  // text when libical cannot be opened (platform/calendar/ical_library.h).
  static IcsFile parse(std::string_view text);

  IcsFile(IcsFile&&) noexcept;
  IcsFile& operator=(IcsFile&&) noexcept;
  ~IcsFile();

  // The most instances of one recurring event a query gives: the first ones
  // by time. Work before the span does not grow with the rule's frequency (a
  // rule without COUNT starts at the span), so a query costs about what it
  // returns.
  static constexpr size_t kMaxInstances = 1000;

  // Appends every instance overlapping [from, to) to `out`, in the order of
  // the events in the file, each recurring event's instances by time (at most
  // `kMaxInstances` of each).
  void occurrences(int64_t from, int64_t to, std::vector<Occurrence>& out) const;

 private:
  struct Impl;
  explicit IcsFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

using tavlin_base::to_valid_utf8;

}  // namespace tavlin_platform::calendar
