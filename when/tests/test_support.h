// Short constructors and printers for the parser's value types in tests.
#pragma once

#include <ostream>
#include <string>

#include "when/date.h"
#include "when/when.h"

namespace tavlin_when {

// from_ymd's result is unwrapped with value(), so D, T and DT are only for dates and times the
// test knows to be valid.
inline Date D(int64_t year, int64_t month, int64_t day) {
  return Date::from_ymd(year, month, day).value();
}
inline Time T(int64_t hour, int64_t minute) { return Time::from_hms(hour, minute).value(); }
// Date and time are built by D and T separately, so each part gets its own unwrap.
inline DateTime DT(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute) {
  return DateTime{D(year, month, day), T(hour, minute)};
}

// googletest finds these PrintTo overloads by argument-dependent lookup, so a failed comparison
// prints readable values instead of raw bytes.
inline void PrintTo(const Date& d, std::ostream* os) {
  *os << d.year() << '-' << d.month() << '-' << d.day();
}
inline void PrintTo(const Time& t, std::ostream* os) {
  *os << t.hour() << ':' << t.minute() << ':' << t.second() << '+' << t.nanos() << "ns";
}
inline void PrintTo(const DateTime& dt, std::ostream* os) {
  PrintTo(dt.date, os);
  *os << ' ';
  PrintTo(dt.time, os);
}
// The all_day flag is printed as well as the range, so two events with the same start, end and
// title still show how they differ.
inline void PrintTo(const Event& e, std::ostream* os) {
  *os << "Event{\"" << e.title << "\", ";
  PrintTo(e.start, os);
  *os << " – ";
  PrintTo(e.end, os);
  *os << (e.all_day ? ", all day}" : "}");
}
inline void PrintTo(const Question& q, std::ostream* os) {
  *os << "Question{";
  PrintTo(q.start, os);
  *os << " – ";
  PrintTo(q.end, os);
  *os << '}';
}
inline void PrintTo(const Day& d, std::ostream* os) {
  *os << "Day{";
  PrintTo(d.date, os);
  *os << '}';
}

}  // namespace tavlin_when
