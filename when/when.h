// The date-phrase parser of the Calendar's quick-add field: one short English
// or Norwegian line ("møte fre 10", "lunsj i morgen 12-13", "ledig torsdag
// 14?") becomes an event to add, a free-or-busy question, or a day to show.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "when/date.h"

namespace tavlin_when {

// An event to add. A timed event has `all_day` false; an all-day event runs
// from 00:00 of its date to 00:00 of the next day. `end` is never before
// `start`, and `title` is never empty.
struct Event {
  std::string title;
  DateTime start;
  DateTime end;
  bool all_day = false;

  friend bool operator==(const Event&, const Event&) = default;
};

// Whether the user is free or busy from `start` to `end`; never added to a
// calendar.
struct Question {
  DateTime start;
  DateTime end;

  friend bool operator==(const Question&, const Question&) = default;
};

// A phrase that names a day but nothing to add: no title, or a question
// without a time.
struct Day {
  Date date;

  friend bool operator==(const Day&, const Day&) = default;
};

using When = std::variant<Event, Question, Day>;

// Reads `text` (UTF-8, the whole field) against `now`, the local date and time
// of the call. None when the phrase names no date, weekday or time. Pure: no
// clock, locale or setting is read and nothing is kept between calls.
std::optional<When> parse_when(std::string_view text, DateTime now);

}  // namespace tavlin_when
