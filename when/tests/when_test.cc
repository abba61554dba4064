/*
 * Runs parse_when end to end. Each row gives free text and a fixed "now", and expects a timed or
 * all-day Event, a Question, a Day, or no result. The small helpers build the expected When
 * values, and check compares every row, quoting the text on failure. The tables cover Norwegian
 * and English phrasing, how a time or weekday is placed relative to now, ranges and durations, the
 * last day of the supported range, question forms, and input that yields nothing.
 */
#include "when/when.h"

#include <gtest/gtest.h>

#include "when/tests/test_support.h"

namespace tavlin_when {
namespace {

// Wednesday 13 May 2026, 11:00.
const DateTime kNow = DT(2026, 5, 13, 11, 0);

// Expected timed events carry all_day false. Callers pass the end explicitly, one hour after the
// start unless a range or duration sets it.
When event(const char* title, DateTime start, DateTime end) {
  return Event{title, start, end, false};
}
// An all-day event runs from midnight to the next midnight, so it needs the following day to
// exist. That is why "møte i dag" yields nothing on the last supported day.
When all_day(const char* title, Date date) {
  return Event{title, DateTime{date, T(0, 0)}, DateTime{date.add_days(1).value(), T(0, 0)}, true};
}
When question(DateTime start, DateTime end) { return Question{start, end}; }
When day(Date date) { return Day{date}; }

// An empty expected means parse_when must return no result for that text.
struct Case {
  const char* text;
  std::optional<When> expected;
};

// Taking the table by array reference lets any table size pass without a count. now defaults to
// kNow, Wednesday 11:00.
template <size_t N>
void check(const Case (&cases)[N], DateTime now = kNow) {
  for (const Case& c : cases)
    EXPECT_EQ(parse_when(c.text, now), c.expected) << "'" << c.text << "'";
}

// A title keeps the remaining words as typed, with fillers and trailing marks dropped. A date
// without a time gives an all-day event, and a date alone gives a Day. For example, "møte med
// styret fre 10" puts Friday at 15 May and 10 at 10:00, ending at 11:00. In "møte 12.05", 12 May
// has passed by 13 May 2026, so the date moves to 2027.
TEST(ParseWhenTest, EventsAndDaysInBothLanguages) {
  const Case cases[] = {
      {"møte med styret fre 10",
       event("møte med styret", DT(2026, 5, 15, 10, 0), DT(2026, 5, 15, 11, 0))},
      {"Meeting with the board friday at 10",
       event("Meeting with the board", DT(2026, 5, 15, 10, 0), DT(2026, 5, 15, 11, 0))},
      {"fredag", day(D(2026, 5, 15))},
      {"lunsj 12-13", event("lunsj", DT(2026, 5, 13, 12, 0), DT(2026, 5, 13, 13, 0))},
      {"lunch today 12:30-1pm", event("lunch", DT(2026, 5, 13, 12, 30), DT(2026, 5, 13, 13, 0))},
      {"lunsj kl 9", event("lunsj", DT(2026, 5, 14, 9, 0), DT(2026, 5, 14, 10, 0))},
      {"Middag på Hotel fredag 19",
       event("Middag Hotel", DT(2026, 5, 15, 19, 0), DT(2026, 5, 15, 20, 0))},
      {"møte 12.05", all_day("møte", D(2027, 5, 12))},
      {"møte 14.30", event("møte", DT(2026, 5, 13, 14, 30), DT(2026, 5, 13, 15, 30))},
      {"Bursdag 17. mai", all_day("Bursdag", D(2026, 5, 17))},
      {"party may 20 8pm", event("party", DT(2026, 5, 20, 20, 0), DT(2026, 5, 20, 21, 0))},
      {"kurs 9-16 i morgen", event("kurs", DT(2026, 5, 14, 9, 0), DT(2026, 5, 14, 16, 0))},
      {"3 kaker i morgen", all_day("3 kaker", D(2026, 5, 14))},
      {"lunsj i morgen?", all_day("lunsj", D(2026, 5, 14))},
      {"Tannlege! 2026-06-01 kl. 8", event("Tannlege", DT(2026, 6, 1, 8, 0), DT(2026, 6, 1, 9, 0))},
      {"MØTE I DAG KLOKKEN 15", event("MØTE", DT(2026, 5, 13, 15, 0), DT(2026, 5, 13, 16, 0))},
      // 24 and malformed clock times stay in the title.
      {"møte i dag 24", all_day("møte 24", D(2026, 5, 13))},
      {"møte i dag 9:5 10:30:00", all_day("møte 9:5 10:30:00", D(2026, 5, 13))},
      // Days without a title.
      {"i morgen", day(D(2026, 5, 14))},
      {"idag", day(D(2026, 5, 13))},
      {"overmorgen", day(D(2026, 5, 15))},
      {"i overmorgen", day(D(2026, 5, 15))},
      {"17. mai", day(D(2026, 5, 17))},
      {"12. mai", day(D(2027, 5, 12))},
      {"mai 17", day(D(2026, 5, 17))},
      {"3 march", day(D(2027, 3, 3))},
      {"1.2.27", day(D(2027, 2, 1))},
      {"1/2/2027", day(D(2027, 2, 1))},
      {"17/5", day(D(2026, 5, 17))},
      {"2026-05-17", day(D(2026, 5, 17))},
      {"på den 17.5", day(D(2026, 5, 17))},
      // A Date wins over a Weekday.
      {"fredag 20.5", day(D(2026, 5, 20))},
  };
  check(cases);
}

// Times are compared with now. "møte onsdag 10" falls before 11:00 on this Wednesday, so it moves
// to 20 May, while "møte 11:00" equals now and stays today. "12am" is midnight, already passed, so
// it becomes 14 May.
TEST(ParseWhenTest, TimesAroundNow) {
  const Case cases[] = {
      // Same weekday: later today stays today, earlier moves a week on.
      {"møte onsdag 12", event("møte", DT(2026, 5, 13, 12, 0), DT(2026, 5, 13, 13, 0))},
      {"møte onsdag 10", event("møte", DT(2026, 5, 20, 10, 0), DT(2026, 5, 20, 11, 0))},
      {"møte onsdag 11", event("møte", DT(2026, 5, 13, 11, 0), DT(2026, 5, 13, 12, 0))},
      {"onsdag", day(D(2026, 5, 13))},
      {"neste onsdag", day(D(2026, 5, 20))},
      {"next friday", day(D(2026, 5, 15))},
      {"tirsdag", day(D(2026, 5, 19))},
      // A bare time: today unless it has passed; equal stays today.
      {"møte 10:30", event("møte", DT(2026, 5, 14, 10, 30), DT(2026, 5, 14, 11, 30))},
      {"møte 11:00", event("møte", DT(2026, 5, 13, 11, 0), DT(2026, 5, 13, 12, 0))},
      {"møte 12am", event("møte", DT(2026, 5, 14, 0, 0), DT(2026, 5, 14, 1, 0))},
      {"møte 12pm", event("møte", DT(2026, 5, 13, 12, 0), DT(2026, 5, 13, 13, 0))},
      {"møte 0pm", event("møte", DT(2026, 5, 13, 12, 0), DT(2026, 5, 13, 13, 0))},
      // A later time replaces an earlier one.
      {"møte 10:00 i dag 14:00", event("møte", DT(2026, 5, 13, 14, 0), DT(2026, 5, 13, 15, 0))},
  };
  check(cases);

  // On a Friday, "neste fredag" is a week ahead.
  const Case friday[] = {
      {"neste fredag", day(D(2026, 5, 22))},
      {"fredag", day(D(2026, 5, 15))},
  };
  // With now on Friday 15 May, a bare "fredag" means today and "neste fredag" means the 22nd. On
  // Wednesday, "next friday" gave the 15th.
  check(friday, DT(2026, 5, 15, 9, 0));

  // A time equal to now's hour and minute but before its seconds has passed.
  const DateTime just_after{D(2026, 5, 13), Time::from_hms(11, 0, 0, 1).value()};
  // Now is one nanosecond past 11:00:00. Since seconds and nanoseconds count in the comparison,
  // 11:00 has passed and moves to tomorrow or next Wednesday.
  EXPECT_EQ(parse_when("møte 11:00", just_after),
            event("møte", DT(2026, 5, 14, 11, 0), DT(2026, 5, 14, 12, 0)));
  EXPECT_EQ(parse_when("møte onsdag 11", just_after),
            event("møte", DT(2026, 5, 20, 11, 0), DT(2026, 5, 20, 12, 0)));
}

// In "fest 22-1 i dag" the range end falls before its start, so the default hour applies. Adding
// "3h" ends it at 01:00 the next day. In "9-12 14:00" the range end is not later than the new
// start, so the event gets the default hour to 15:00. 100000 hours is 4166 days and 16 hours,
// which takes 10:00 on 14 May 2026 to 02:00 on 10 Oct 2037.
TEST(ParseWhenTest, RangesAndDurations) {
  const Case cases[] = {
      {"fest 22-1 i dag", event("fest", DT(2026, 5, 13, 22, 0), DT(2026, 5, 13, 23, 0))},
      {"fest 22-1 i dag 3h", event("fest", DT(2026, 5, 13, 22, 0), DT(2026, 5, 14, 1, 0))},
      {"kurs i morgen 9–16 2 timer", event("kurs", DT(2026, 5, 14, 9, 0), DT(2026, 5, 14, 16, 0))},
      // A time after a range replaces the start and keeps the range end when it is later.
      {"kurs i morgen 9-16 10:00", event("kurs", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 16, 0))},
      {"kurs i morgen 9-12 14:00", event("kurs", DT(2026, 5, 14, 14, 0), DT(2026, 5, 14, 15, 0))},
      {"kurs i morgen 10-10", event("kurs", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 0))},
      // Three forms of duration.
      {"tannlege i morgen 8 i 1,5 timer",
       event("tannlege", DT(2026, 5, 14, 8, 0), DT(2026, 5, 14, 9, 30))},
      {"dentist tomorrow 8 for 2 hours",
       event("dentist", DT(2026, 5, 14, 8, 0), DT(2026, 5, 14, 10, 0))},
      {"møte i morgen 10 45 min", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 10, 45))},
      {"møte i morgen 10 30min", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 10, 30))},
      {"møte i morgen 10 1,5t", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 30))},
      {"møte i morgen 10 0.5 min", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 10, 1))},
      // The last duration counts.
      {"møte i morgen 10 2h 20m", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 10, 20))},
      // Long but inside the range.
      {"tokt i morgen 10 i 100000 timer",
       event("tokt", DT(2026, 5, 14, 10, 0), DT(2037, 10, 10, 2, 0))},
      // A duration without a time makes no span.
      {"ferie i morgen 2 timer", all_day("ferie", D(2026, 5, 14))},
  };
  check(cases);
}

// A duration that would end before the start, or beyond the supported dates,
// is dropped and the default hour applies.
TEST(ParseWhenTest, NegativeAndHugeDurationsFallBackToAnHour) {
  // Negative, infinite and out-of-range counts all fall back to one hour, and a Question gets the
  // same fallback. "-0,4 min" rounds to zero and "nan h" converts to zero, so both give an event
  // of zero length.
  const Case cases[] = {
      {"møte i morgen 10 i -2 timer",
       event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 0))},
      {"møte i morgen 10 -30min", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 0))},
      {"møte i morgen 10 -inf min", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 0))},
      {"møte i morgen 10 i 1e20 timer",
       event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 0))},
      {"møte i morgen 10 inf h", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 0))},
      {"møte i morgen 10 1e400 min", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 0))},
      {"møte i morgen 10 i 9000000000000 min",
       event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 0))},
      {"ledig i morgen 10 -1 time", question(DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 0))},
      // Zero, and what rounds or reads as zero, is an event without length.
      {"møte i morgen 10 0 min", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 10, 0))},
      {"møte i morgen 10 -0,4 min", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 10, 0))},
      {"møte i morgen 10 nan h", event("møte", DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 10, 0))},
  };
  check(cases);
}

// Now is 22:00 on the last supported day. "møte 23:30" would end at 00:30 in the next year, so no
// result. "møte 21:00" has passed and would move to tomorrow. A weekday resolves to a day after
// now, also beyond the range. "i dag" as a bare Day still fits.
TEST(ParseWhenTest, EdgesOfTheDateRange) {
  const DateTime last_evening = DT(kMaxYear, 12, 31, 22, 0);
  const Case cases[] = {
      {"møte 22:30", event("møte", DT(kMaxYear, 12, 31, 22, 30), DT(kMaxYear, 12, 31, 23, 30))},
      {"møte 22:30 1h", event("møte", DT(kMaxYear, 12, 31, 22, 30), DT(kMaxYear, 12, 31, 23, 30))},
      // The duration would leave the range: the default hour still fits.
      {"møte 22:30 2h", event("møte", DT(kMaxYear, 12, 31, 22, 30), DT(kMaxYear, 12, 31, 23, 30))},
      // Neither the duration nor the default hour fits.
      {"møte 23:30", std::nullopt},
      {"møte 23:30 i 1 time", std::nullopt},
      {"møte 22-23", event("møte", DT(kMaxYear, 12, 31, 22, 0), DT(kMaxYear, 12, 31, 23, 0))},
      {"ledig 23:30", std::nullopt},
      {"31.12", day(D(kMaxYear, 12, 31))},
      // Tomorrow, next week and the day after an all-day event lie beyond it.
      {"i morgen", std::nullopt},
      {"møte tomorrow 10", std::nullopt},
      {"møte 21:00", std::nullopt},
      {"møte onsdag", std::nullopt},
      {"onsdag 23", std::nullopt},
      {"møte i dag", std::nullopt},
      {"i dag", day(D(kMaxYear, 12, 31))},
  };
  check(cases, last_evening);
}

// A question word or a trailing '?' turns a timed phrase into a Question with a one-hour slot.
// With only a date it gives a Day. "Busy!" works because trailing marks are stripped. "fri?" reads
// fri as Friday. A question form with no date or time gives nothing.
TEST(ParseWhenTest, Questions) {
  const Case cases[] = {
      {"ledig torsdag 14?", question(DT(2026, 5, 14, 14, 0), DT(2026, 5, 14, 15, 0))},
      {"free lunch fredag 12", question(DT(2026, 5, 15, 12, 0), DT(2026, 5, 15, 13, 0))},
      {"Busy! tomorrow 9-10", question(DT(2026, 5, 14, 9, 0), DT(2026, 5, 14, 10, 0))},
      {"am I available at 15", question(DT(2026, 5, 13, 15, 0), DT(2026, 5, 13, 16, 0))},
      {"opptatt i morgen", day(D(2026, 5, 14))},
      {"møte i morgen 10?", question(DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 0))},
      {"i morgen kl 10 ?", question(DT(2026, 5, 14, 10, 0), DT(2026, 5, 14, 11, 0))},
      {"fri?", day(D(2026, 5, 15))},
      {"Lunsj?", std::nullopt},
      {"ledig?", std::nullopt},
  };
  check(cases);
}

// No result comes from blank text, a bare number with no day to anchor it, impossible dates such
// as 29 Feb 2026 or month 13, unknown words, a duration alone, a filler alone, and ill-formed
// UTF-8.
TEST(ParseWhenTest, NoResult) {
  const Case cases[] = {
      {"", std::nullopt},
      {" \t\n\u00a0\u3000", std::nullopt},
      {"lunsj 9", std::nullopt},
      {"møte 10 2h", std::nullopt},
      {"29. feb", std::nullopt},
      {"30 feb", std::nullopt},
      {"31.2 møte", std::nullopt},
      {"13.13.2026", std::nullopt},
      {"next week", std::nullopt},
      {"ma ti on to", std::nullopt},
      {"2 timer", std::nullopt},
      {"kl", std::nullopt},
      {"\xff\xfe\xc3", std::nullopt},
  };
  check(cases);
}

}  // namespace
}  // namespace tavlin_when
