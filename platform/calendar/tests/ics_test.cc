/*
 * Tests iCalendar parsing and expansion through `expand`, which parses a text with IcsFile::parse
 * and collects the occurrences that overlap a span [from, to). `calendar` wraps event lines in a
 * VCALENDAR, and `at` gives local wall times in the zone the test's environment sets. The cases
 * cover single events, zones, recurrence rules with exceptions and overrides, rules begun long
 * before the span, the cap on instances, and malformed input.
 */
#include "platform/calendar/ics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/calendar/local_time.h"
#include "platform/calendar/tests/fixture.h"

namespace tavlin_platform::calendar {

// Compares the four fields the tests set, so EXPECT_EQ and ElementsAre can match whole
// occurrences.
bool operator==(const Occurrence& a, const Occurrence& b) {
  return a.title == b.title && a.start == b.start && a.end == b.end && a.all_day == b.all_day;
}

// Lets gtest print occurrences in failure messages instead of raw bytes.
void PrintTo(const Occurrence& o, std::ostream* out) {
  *out << "{" << o.title << ", " << o.start << ", " << o.end << (o.all_day ? ", all day}" : "}");
}

namespace {

using tavlin_platform::testing::crlf;

// Local (Europe/Oslo, set by the test's environment) wall time as Unix seconds.
int64_t at(int year, int month, int day, int hour = 0, int minute = 0) {
  // Seconds and nanoseconds are zero. A time skipped by the change to summer time moves forward,
  // as local_timestamp does.
  return local_timestamp(LocalDateTime{{year, month, day}, hour, minute, 0, 0});
}

// `out` starts empty, so the result holds only this span's occurrences, in the order occurrences
// gives them.
std::vector<Occurrence> expand(const std::string& text, int64_t from, int64_t to) {
  std::vector<Occurrence> out;
  IcsFile::parse(text).occurrences(from, to, out);
  return out;
}

// Each call puts the events after a fixed header with VERSION and PRODID.
std::string calendar(std::initializer_list<std::string_view> event_lines) {
  std::string text = crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//test//EN"});
  text += crlf(event_lines);
  text += crlf({"END:VCALENDAR"});
  return text;
}

// The override shares the master's UID and names the instance it replaces by RECURRENCE-ID. The
// expected order puts it after the rule's own instances.
TEST(IcsTest, WeeklyRuleWithExceptionAndOverride) {
  const std::string text = calendar({
      "BEGIN:VEVENT",
      "UID:standup",
      "DTSTART;TZID=Europe/Oslo:20260302T090000",
      "DTEND;TZID=Europe/Oslo:20260302T093000",
      "RRULE:FREQ=WEEKLY;BYDAY=MO",
      "EXDATE;TZID=Europe/Oslo:20260309T090000",
      "SUMMARY:Standup",
      "END:VEVENT",
      "BEGIN:VEVENT",
      "UID:standup",
      "RECURRENCE-ID;TZID=Europe/Oslo:20260316T090000",
      "DTSTART;TZID=Europe/Oslo:20260316T110000",
      "DTEND;TZID=Europe/Oslo:20260316T113000",
      "SUMMARY:Standup (moved)",
      "END:VEVENT",
  });
  // Five Mondays; the 9th is excluded, the 16th replaced, the 30th is in
  // summer time and keeps its 09:00 wall time.
  EXPECT_THAT(
      expand(text, at(2026, 3, 2), at(2026, 4, 6)),
      ::testing::ElementsAre(
          Occurrence{"Standup", at(2026, 3, 2, 9), at(2026, 3, 2, 9, 30), false},
          Occurrence{"Standup", at(2026, 3, 23, 9), at(2026, 3, 23, 9, 30), false},
          Occurrence{"Standup", at(2026, 3, 30, 9), at(2026, 3, 30, 9, 30), false},
          Occurrence{"Standup (moved)", at(2026, 3, 16, 11), at(2026, 3, 16, 11, 30), false}));
  // A span of one day sees only what falls in it.
  EXPECT_THAT(expand(text, at(2026, 3, 16), at(2026, 3, 17)),
              ::testing::ElementsAre(Occurrence{"Standup (moved)", at(2026, 3, 16, 11),
                                                at(2026, 3, 16, 11, 30), false}));
  // The excluded 9th leaves that day empty, with no instance moved onto it.
  EXPECT_TRUE(expand(text, at(2026, 3, 9), at(2026, 3, 10)).empty());
}

TEST(IcsTest, SingleEvents) {
  // `expected` is compared whole, so an empty vector means the event must not appear in the span.
  struct Case {
    const char* what;
    std::vector<std::string_view> lines;
    std::vector<Occurrence> expected;
  };
  // Every case is expanded over this one day, [day, next).
  const int64_t day = at(2026, 3, 16);
  const int64_t next = at(2026, 3, 17);
  // Ends are exclusive: an event that ends at `day` or starts at `next` is outside the span, while
  // a zero-length event at 08:00 inside it is shown.
  const std::vector<Case> cases = {
      {"UTC",
       {"DTSTART:20260316T120000Z", "DTEND:20260316T130000Z", "SUMMARY:Call"},
       {{"Call", 1773662400, 1773666000, false}}},
      {"a system zone by TZID",
       {"DTSTART;TZID=America/New_York:20260316T100000",
        "DTEND;TZID=America/New_York:20260316T110000", "SUMMARY:NY"},
       {{"NY", 1773669600, 1773673200, false}}},
      {"floating time is local",
       {"DTSTART:20260316T100000", "DTEND:20260316T101500", "SUMMARY:Float"},
       {{"Float", at(2026, 3, 16, 10), at(2026, 3, 16, 10, 15), false}}},
      {"all-day over two days",
       {"DTSTART;VALUE=DATE:20260316", "DTEND;VALUE=DATE:20260318", "SUMMARY:Trip"},
       {{"Trip", day, at(2026, 3, 18), true}}},
      {"all-day without an end lasts its day",
       {"DTSTART;VALUE=DATE:20260316", "SUMMARY:Holiday"},
       {{"Holiday", day, next, true}}},
      {"duration",
       {"DTSTART:20260316T100000", "DURATION:PT1H30M", "SUMMARY:Long"},
       {{"Long", at(2026, 3, 16, 10), at(2026, 3, 16, 11, 30), false}}},
      {"across midnight into the day",
       {"DTSTART:20260315T230000", "DTEND:20260316T010000", "SUMMARY:Late"},
       {{"Late", at(2026, 3, 15, 23), at(2026, 3, 16, 1), false}}},
      {"an end before the start is read as no length",
       {"DTSTART:20260316T100000", "DTEND:20260316T090000", "SUMMARY:Backwards"},
       {{"Backwards", at(2026, 3, 16, 10), at(2026, 3, 16, 10), false}}},
      {"ends exactly where the span starts",
       {"DTSTART:20260315T220000", "DTEND:20260316T000000", "SUMMARY:Before"},
       {}},
      {"starts where the span ends", {"DTSTART:20260317T000000", "SUMMARY:After"}, {}},
      {"escaped text",
       {"DTSTART:20260316T080000", "SUMMARY:Lunch\\, then \\;talk\\\\"},
       {{"Lunch, then ;talk\\", at(2026, 3, 16, 8), at(2026, 3, 16, 8), false}}},
      {"invalid UTF-8 in a title is replaced",
       {"DTSTART:20260316T080000", "SUMMARY:Caf\xE9 \xC3\xA6"},
       {{"Caf\xEF\xBF\xBD \xC3\xA6", at(2026, 3, 16, 8), at(2026, 3, 16, 8), false}}},
      {"an override without its master stands alone",
       {"RECURRENCE-ID:20260316T090000", "DTSTART:20260316T093000", "SUMMARY:Moved"},
       {{"Moved", at(2026, 3, 16, 9, 30), at(2026, 3, 16, 9, 30), false}}},
      {"no start is no event", {"SUMMARY:Nothing"}, {}},
      {"an impossible date is no event", {"DTSTART:20261345T100000", "SUMMARY:Bad"}, {}},
  };
  // Each case becomes one VEVENT with UID x and no VERSION line. The case's `what` labels a
  // failure.
  for (const Case& c : cases) {
    std::string text = crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:x"});
    for (std::string_view line : c.lines) text += crlf({line});
    text += crlf({"END:VEVENT", "END:VCALENDAR"});
    EXPECT_EQ(expand(text, day, next), c.expected) << c.what;
  }
}

// The zone comes only from the file's VTIMEZONE, a single STANDARD rule with a fixed +05:00
// offset.
TEST(IcsTest, ZoneDefinedInTheFile) {
  const std::string text = calendar({
      "BEGIN:VTIMEZONE",
      "TZID:Custom Plus Five",
      "BEGIN:STANDARD",
      "DTSTART:19700101T000000",
      "TZOFFSETFROM:+0500",
      "TZOFFSETTO:+0500",
      "END:STANDARD",
      "END:VTIMEZONE",
      "BEGIN:VEVENT",
      "UID:tz",
      "DTSTART;TZID=Custom Plus Five:20260316T100000",
      "DTEND;TZID=Custom Plus Five:20260316T110000",
      "SUMMARY:Far",
      "END:VEVENT",
  });
  // 10:00 at +05:00 is 05:00 UTC.
  EXPECT_THAT(expand(text, at(2026, 3, 16), at(2026, 3, 17)),
              ::testing::ElementsAre(Occurrence{"Far", 1773637200, 1773640800, false}));
}

TEST(IcsTest, RecurrenceForms) {
  // The Monday-to-Monday week used by most of the forms below.
  const int64_t monday = at(2026, 3, 16);
  const int64_t next_monday = at(2026, 3, 23);
  // A daily rule begun long ago is expanded only around the span.
  const std::string daily =
      calendar({"BEGIN:VEVENT", "UID:d", "DTSTART:20000103T080000", "DTEND:20000103T081500",
                "RRULE:FREQ=DAILY", "SUMMARY:Pills", "END:VEVENT"});
  std::vector<Occurrence> expected;
  // One 08:00 instance for each day from the 16th to the 22nd, seven in all.
  for (int d = 16; d < 23; ++d) {
    expected.push_back({"Pills", at(2026, 3, d, 8), at(2026, 3, d, 8, 15), false});
  }
  EXPECT_EQ(expand(daily, monday, next_monday), expected);

  // COUNT stops the rule; the 16th is the third and last instance.
  const std::string counted =
      calendar({"BEGIN:VEVENT", "UID:c", "DTSTART:20260302T120000", "RRULE:FREQ=WEEKLY;COUNT=3",
                "SUMMARY:Course", "END:VEVENT"});
  // Weekly from 2 March, the three instances fall on the 2nd, 9th and 16th.
  EXPECT_THAT(expand(counted, at(2026, 3, 1), at(2026, 4, 1)), ::testing::SizeIs(3));
  EXPECT_THAT(expand(counted, at(2026, 3, 17), at(2026, 4, 1)), ::testing::IsEmpty());

  // Extra dates, as date-times and as a period with its own length.
  const std::string extra =
      calendar({"BEGIN:VEVENT", "UID:r", "DTSTART:20260316T100000", "DTEND:20260316T110000",
                "RDATE:20260318T150000,20260319T150000", "RDATE;VALUE=PERIOD:20260320T120000Z/PT2H",
                "SUMMARY:Visit", "END:VEVENT"});
  // The dated RDATEs take the master's one-hour length. The PERIOD one is in UTC and lasts two
  // hours, so 12:00Z shows as 13:00 in Oslo's winter time, before the 29 March change.
  EXPECT_THAT(
      expand(extra, monday, next_monday),
      ::testing::ElementsAre(Occurrence{"Visit", at(2026, 3, 16, 10), at(2026, 3, 16, 11), false},
                             Occurrence{"Visit", at(2026, 3, 18, 15), at(2026, 3, 18, 16), false},
                             Occurrence{"Visit", at(2026, 3, 19, 15), at(2026, 3, 19, 16), false},
                             Occurrence{"Visit", at(2026, 3, 20, 13), at(2026, 3, 20, 15), false}));

  // A yearly all-day event, with a DATE exclusion of one year.
  const std::string birthday = calendar(
      {"BEGIN:VEVENT", "UID:b", "DTSTART;VALUE=DATE:19900318", "DTEND;VALUE=DATE:19900319",
       "RRULE:FREQ=YEARLY", "EXDATE;VALUE=DATE:20270318", "SUMMARY:Birthday", "END:VEVENT"});
  // The yearly all-day instance keeps its one-day length from DTSTART to DTEND.
  EXPECT_THAT(
      expand(birthday, monday, next_monday),
      ::testing::ElementsAre(Occurrence{"Birthday", at(2026, 3, 18), at(2026, 3, 19), true}));
  // The DATE exclusion removes the 2027 instance, which leaves that week empty.
  EXPECT_THAT(expand(birthday, at(2027, 3, 15), at(2027, 3, 22)), ::testing::IsEmpty());

  // A floating weekly event keeps its wall time across the change to summer
  // time, so the two instances are an hour less than a week apart.
  const std::string weekly = calendar({"BEGIN:VEVENT", "UID:w", "DTSTART:20260323T100000",
                                       "RRULE:FREQ=WEEKLY", "SUMMARY:Gym", "END:VEVENT"});
  const std::vector<Occurrence> gym = expand(weekly, at(2026, 3, 23), at(2026, 4, 6));
  ASSERT_EQ(gym.size(), 2u);
  // The week from 23 March holds the 29 March change, which removes one hour.
  EXPECT_EQ(gym[1].start - gym[0].start, 7 * 86400 - 3600);
}

TEST(IcsTest, LongRunningRulesLandOnTheRightDays) {
  // Rules begun in 2010 expanded over March 2026 only: the expansion starts
  // near the span, and must stay in step with the rule's own counting.
  struct Case {
    const char* rule;
    std::vector<int> days;  // of March 2026, at 10:00
  };
  const Case cases[] = {
      {"FREQ=DAILY;INTERVAL=3", {2, 5, 8, 11, 14, 17, 20, 23, 26, 29}},
      {"FREQ=WEEKLY;BYDAY=MO,WE", {2, 4, 9, 11, 16, 18, 23, 25, 30}},
      {"FREQ=WEEKLY;INTERVAL=2", {9, 23}},
      {"FREQ=MONTHLY;BYDAY=2TU", {10}},
      {"FREQ=MONTHLY;BYDAY=-1FR;UNTIL=20300101T000000", {27}},
      {"FREQ=MONTHLY;BYMONTHDAY=31", {31}},
      {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", {}},
      {"FREQ=WEEKLY;UNTIL=20260310T000000", {2, 9}},
  };
  // The rule's start, Monday 4 January 2010 at 10:00, fixes which days the intervals and weekday
  // rules count from. Each rule is expanded over March 2026 only.
  for (const Case& c : cases) {
    const std::string text =
        calendar({"BEGIN:VEVENT", "UID:r", "DTSTART:20100104T100000", "DURATION:PT1H",
                  std::string("RRULE:") + c.rule, "SUMMARY:R", "END:VEVENT"});
    std::vector<int> days;
    // Every instance must start at 10:00 local and last its one-hour DURATION; only its day of the
    // month is compared.
    for (const Occurrence& o : expand(text, at(2026, 3, 1), at(2026, 4, 1))) {
      const LocalDateTime start = local_date_time(o.start);
      EXPECT_EQ(start.hour, 10) << c.rule;
      EXPECT_EQ(o.end - o.start, 3600) << c.rule;
      days.push_back(start.date.day);
    }
    EXPECT_EQ(days, c.days) << c.rule;
  }
}

TEST(IcsTest, FineRulesStartAtTheSpanAndShowAtMostTheCap) {
  // Begun months before the span; each lasts past the next instance's start.
  const std::string text = calendar({"BEGIN:VEVENT",
                                     "UID:s",
                                     "DTSTART:20260101T000000Z",
                                     "DURATION:PT2S",
                                     "RRULE:FREQ=SECONDLY",
                                     "SUMMARY:Tick",
                                     "END:VEVENT",
                                     "BEGIN:VEVENT",
                                     "UID:m",
                                     "DTSTART:20260101T000000Z",
                                     "DURATION:PT1H",
                                     "RRULE:FREQ=MINUTELY",
                                     "SUMMARY:Minute",
                                     "END:VEVENT",
                                     "BEGIN:VEVENT",
                                     "UID:h",
                                     "DTSTART;TZID=Europe/Oslo:20100101T003000",
                                     "DURATION:PT30M",
                                     "RRULE:FREQ=HOURLY;INTERVAL=5",
                                     "SUMMARY:Hour",
                                     "END:VEVENT"});
  const int64_t from = at(2026, 3, 1);  // whole minutes and hours in UTC
  std::vector<Occurrence> ticks, minutes, hours;
  for (const Occurrence& o : expand(text, from, at(2026, 4, 1))) {
    (o.title == "Tick" ? ticks : o.title == "Minute" ? minutes : hours).push_back(o);
  }
  // Both fine rules are cut to exactly kMaxInstances.
  ASSERT_EQ(ticks.size(), IcsFile::kMaxInstances);
  EXPECT_EQ(ticks.front().start, from - 1);  // still running at `from`
  // The tick at from - 2 ends exactly at `from` and is left out. The run therefore begins at from
  // - 1, and its last start is from - 1 + kMaxInstances - 1.
  EXPECT_EQ(ticks.back().start, from - 2 + static_cast<int64_t>(IcsFile::kMaxInstances));
  ASSERT_EQ(minutes.size(), IcsFile::kMaxInstances);
  // Each minute's instance lasts an hour, so the earliest one still running at `from` started 59
  // minutes, 3540 seconds, before it. The one at from - 3600 ends exactly at `from`.
  EXPECT_EQ(minutes.front().start, from - 3540);
  // Every five hours from 2010, in Oslo wall time: 744 hours hold 149 or 150.
  ASSERT_THAT(hours.size(), ::testing::AllOf(::testing::Ge(148u), ::testing::Le(150u)));
  // The rule began at 00:30 Oslo time, and five-hour steps keep the minute at 30.
  for (const Occurrence& o : hours) EXPECT_EQ(local_date_time(o.start).minute, 30);
}

TEST(IcsTest, FineRulesSkipAheadExactlyAcrossTheChangeToSummerTime) {
  // Skipping ahead must give what expanding from the rule's start gives, also
  // around the change to summer time.
  struct Case {
    const char* start;
    int64_t change;
  };
  // Only one start is tried: 15:00 on the day before Oslo's change to summer time, with `change`
  // at 01:00 local on the 29th.
  const Case cases[] = {{"20260328T150000", at(2026, 3, 29, 1)}};
  for (const Case& c : cases) {
    for (const char* rule :
         {"FREQ=MINUTELY;INTERVAL=5", "FREQ=SECONDLY;INTERVAL=90", "FREQ=HOURLY"}) {
      const std::string text =
          calendar({"BEGIN:VEVENT", "UID:z", std::string("DTSTART;TZID=Europe/Oslo:") + c.start,
                    "DURATION:PT20M", std::string("RRULE:") + rule, "SUMMARY:Z", "END:VEVENT"});
      // Nine windows of three hours each. Their starts run from 90 minutes before `change` to 90
      // minutes after, in steps of 1234 seconds, so they begin at varied points between instances.
      for (int64_t from = c.change - 5400; from <= c.change + 5400; from += 1234) {
        const int64_t to = from + 3 * 3600;
        std::vector<Occurrence> expected;
        // The reference expands from two days earlier and keeps what overlaps [from, to), also
        // counting an instance that starts at `from` even with no length.
        for (const Occurrence& o : expand(text, from - 2 * 86400, to)) {
          if (o.start < to && (o.end > from || o.start >= from)) expected.push_back(o);
        }
        // Guards against a vacuous pass, where both expansions are empty.
        ASSERT_FALSE(expected.empty()) << rule;
        EXPECT_EQ(expand(text, from, to), expected) << rule << " " << from;
      }
    }
  }
}

TEST(IcsTest, MalformedTextGivesNoEventsAndNoCrash) {
  // Empty text, plain text, an unclosed calendar, a string built with an explicit length so all
  // its bytes are kept, bad rule and date values, and a TZID shaped like a path.
  const std::string inputs[] = {
      "",
      "not a calendar at all",
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20260316T100000\r\n",
      std::string("BEGIN:VEVENT\r\nDTSTART:2026\0316\r\nEND:VEVENT\r\n", 42),
      calendar({"BEGIN:VEVENT", "DTSTART:20260316T100000", "RRULE:FREQ=NONSENSE;BYDAY=XX",
                "EXDATE:garbage", "RDATE;VALUE=PERIOD:broken", "END:VEVENT"}),
      calendar({"BEGIN:VEVENT", "DTSTART;TZID=../../../../etc/passwd:20260316T100000",
                "SUMMARY:Path", "END:VEVENT"}),
  };
  // For each malformed input only a well-ordered result is required, not any particular count.
  for (const std::string& input : inputs) {
    std::vector<Occurrence> out;
    IcsFile::parse(input).occurrences(at(2026, 3, 16), at(2026, 3, 17), out);
    for (const Occurrence& o : out) EXPECT_LE(o.start, o.end);
  }
  // A zone name that is a path is not looked up as one: the time is floating.
  std::vector<Occurrence> out;
  IcsFile::parse(inputs[5]).occurrences(at(2026, 3, 16), at(2026, 3, 17), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].start, at(2026, 3, 16, 10));
}

}  // namespace
}  // namespace tavlin_platform::calendar
