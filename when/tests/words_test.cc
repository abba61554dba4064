/*
 * Tests the word tables and small readers used by the tokenizer. They cover Norwegian and English
 * weekday and month names, the next occurrence of a month and day, clock times with or without
 * am/pm, bare hours, duration units, and the filler and question word classes. The readers expect
 * already-lowered words, so capitalised forms like "Fre", "Mai" and "Free" must fail.
 */
#include "when/words.h"

#include <gtest/gtest.h>

#include "when/tests/test_support.h"

namespace tavlin_when {
namespace {

// Weekdays number Monday 0 through Sunday 6. Two-letter forms, a trailing dot and ASCII spellings
// without ø or ö-like letters ("lor", "sondag") are rejected.
TEST(WordsTest, Weekdays) {
  const std::pair<const char*, int> known[] = {
      {"man", 0},      {"mon", 0},    {"mandag", 0}, {"monday", 0},    {"tir", 1},
      {"tue", 1},      {"tirs", 1},   {"tues", 1},   {"tirsdag", 1},   {"tuesday", 1},
      {"ons", 2},      {"wed", 2},    {"onsdag", 2}, {"wednesday", 2}, {"tor", 3},
      {"thu", 3},      {"tors", 3},   {"thur", 3},   {"thurs", 3},     {"torsdag", 3},
      {"thursday", 3}, {"fre", 4},    {"fri", 4},    {"fredag", 4},    {"friday", 4},
      {"sat", 5},      {"lør", 5},    {"lørdag", 5}, {"saturday", 5},  {"sun", 6},
      {"søn", 6},      {"søndag", 6}, {"sunday", 6},
  };
  for (const auto& [word, day] : known) EXPECT_EQ(weekday(word), day) << word;
  for (const char* word :
       {"ma", "ti", "on", "to", "fr", "lø", "sø", "Fre", "fre.", "mondays", "lor", "sondag", ""})
    EXPECT_EQ(weekday(word), std::nullopt) << word;
}

// Months number 1 to 12. Trailing dots are allowed ("jan.", "sept..."), but a leading dot or text
// after the dot is not.
TEST(WordsTest, Months) {
  const std::pair<const char*, int> known[] = {
      {"jan", 1},      {"januar", 1},   {"january", 1},   {"feb", 2},       {"februar", 2},
      {"february", 2}, {"mar", 3},      {"mars", 3},      {"march", 3},     {"apr", 4},
      {"april", 4},    {"mai", 5},      {"may", 5},       {"jun", 6},       {"juni", 6},
      {"june", 6},     {"jul", 7},      {"juli", 7},      {"july", 7},      {"aug", 8},
      {"august", 8},   {"sep", 9},      {"sept", 9},      {"september", 9}, {"okt", 10},
      {"oct", 10},     {"oktober", 10}, {"october", 10},  {"nov", 11},      {"november", 11},
      {"des", 12},     {"dec", 12},     {"desember", 12}, {"december", 12}, {"jan.", 1},
      {"sept...", 9},
  };
  for (const auto& [word, number] : known) EXPECT_EQ(month(word), number) << word;
  for (const char* word : {"ja", "mei", ".mai", "mai.x", "Mai", "", "."})
    EXPECT_EQ(month(word), std::nullopt) << word;
}

// upcoming_date keeps this year when the date is today or later, otherwise moves to next year. It
// gives nothing when that year lacks the date or lies past kMaxYear. With today at 1 Mar 2024, 29
// Feb has passed and 2025 has none, so the result is empty and no later leap year is tried.
TEST(WordsTest, UpcomingDate) {
  const Date today = D(2026, 5, 13);
  struct Case {
    Date today;
    uint32_t month, day;
    std::optional<Date> date;
  };
  const Case cases[] = {
      {today, 5, 13, D(2026, 5, 13)},  // today itself
      {today, 5, 17, D(2026, 5, 17)},
      {today, 5, 12, D(2027, 5, 12)},  // passed: next year
      {today, 1, 1, D(2027, 1, 1)},
      {today, 2, 29, std::nullopt},  // not in 2026
      {D(2024, 1, 1), 2, 29, D(2024, 2, 29)},
      {D(2024, 3, 1), 2, 29, std::nullopt},  // passed, and 2025 has none
      {today, 4, 31, std::nullopt},
      {today, 13, 1, std::nullopt},
      {today, 0, 1, std::nullopt},
      {today, 5, 0, std::nullopt},
      {today, 5, 32, std::nullopt},
      {today, UINT32_MAX, UINT32_MAX, std::nullopt},
      {D(kMaxYear, 12, 31), 12, 30, std::nullopt},  // next year is beyond the range
      {D(kMaxYear, 12, 30), 12, 31, D(kMaxYear, 12, 31)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(upcoming_date(c.today, c.month, c.day), c.date) << c.month << '/' << c.day;
}

// clock_time needs a one- or two-digit hour and exactly two minute digits, joined by ':' or '.',
// with hours 0 to 23. With pm, hours 1 to 11 gain 12, while 0pm and 12pm give noon and 12am gives
// midnight. Hours 13 to 23 keep their value under either suffix, and 24pm is rejected.
TEST(WordsTest, ClockTime) {
  struct Case {
    const char* word;
    std::optional<Time> time;
  };
  const Case cases[] = {
      {"9:05", T(9, 5)},       {"14.30", T(14, 30)},
      {"00:00", T(0, 0)},      {"23:59", T(23, 59)},
      {"+9:+5", T(9, 5)},      {"2pm", T(14, 0)},
      {"12am", T(0, 0)},       {"12pm", T(12, 0)},
      {"0pm", T(12, 0)},       {"0am", T(0, 0)},
      {"13pm", T(13, 0)},      {"11am", T(11, 0)},
      {"2.30pm", T(14, 30)},   {"9:05am", T(9, 5)},
      {"12:30am", T(0, 30)},   {"23pm", T(23, 0)},
      {"9:5", std::nullopt},   {"10:30:00", std::nullopt},
      {":30", std::nullopt},   {"24:00", std::nullopt},
      {"12:60", std::nullopt}, {"9", std::nullopt},
      {"am", std::nullopt},    {"pm", std::nullopt},
      {"24pm", std::nullopt},  {"13am", T(13, 0)},
      {"2:3pm", std::nullopt}, {"2:300pm", std::nullopt},
      {"xpm", std::nullopt},   {"9:5x", std::nullopt},
      {"1.2.3", std::nullopt}, {"4294967308pm", std::nullopt},  // 2^32 + 12 must not wrap to noon
      {"9.ø0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(clock_time(c.word), c.time) << c.word;
}

// time_or_hour adds a bare hour from 0 to 23 to the forms clock_time reads. 24, a sign and empty
// text are rejected.
TEST(WordsTest, TimeOrHour) {
  EXPECT_EQ(time_or_hour("9"), T(9, 0));
  EXPECT_EQ(time_or_hour("0"), T(0, 0));
  EXPECT_EQ(time_or_hour("23"), T(23, 0));
  EXPECT_EQ(time_or_hour("24"), std::nullopt);
  EXPECT_EQ(time_or_hour("9:30"), T(9, 30));
  EXPECT_EQ(time_or_hour("4pm"), T(16, 0));
  EXPECT_EQ(time_or_hour(""), std::nullopt);
  EXPECT_EQ(time_or_hour("-1"), std::nullopt);
}

// duration_unit gives minutes per unit: 60 for hour words, including Norwegian "t", "time" and
// "timer", and 1 for minute words. Seconds, days and words with a trailing dot are unknown.
TEST(WordsTest, DurationUnitsAndWordClasses) {
  for (const char* word : {"h", "t", "hr", "hrs", "time", "hour", "timer", "hours"})
    EXPECT_EQ(duration_unit(word), 60) << word;
  for (const char* word : {"m", "min", "mins", "minutt", "minute", "minutes", "minutter"})
    EXPECT_EQ(duration_unit(word), 1) << word;
  for (const char* word : {"", "s", "sec", "d", "dager", "timen", "hour."})
    EXPECT_EQ(duration_unit(word), std::nullopt) << word;

  // Every clock filler is also a filler. "on", "på" and "den" are fillers only, so a number after
  // them is not read as an hour by these words alone.
  for (const char* word : {"@", "kl", "kl.", "klokka", "klokken", "at"}) {
    EXPECT_TRUE(is_filler(word)) << word;
    EXPECT_TRUE(is_clock_filler(word)) << word;
  }
  for (const char* word : {"on", "på", "den"}) {
    EXPECT_TRUE(is_filler(word)) << word;
    EXPECT_FALSE(is_clock_filler(word)) << word;
  }
  for (const char* word : {"i", "for", "klo", "kl..", "pa", "the"}) EXPECT_FALSE(is_filler(word));

  // Question words match only the exact lowered word, so punctuation such as '?' must be stripped
  // before the check.
  for (const char* word : {"free", "busy", "ledig", "opptatt", "available"})
    EXPECT_TRUE(is_question_word(word)) << word;
  for (const char* word : {"freely", "busy?", "opptatte", "Free"})
    EXPECT_FALSE(is_question_word(word)) << word;
}

}  // namespace
}  // namespace tavlin_when
