/*
 * Holds the fixed English and Norwegian word tables and the small readers over them; each lookup
 * is a linear scan that compares bytes exactly, so callers must pass words already lowered and
 * stripped. Clock times come from hour_and_minutes, with clock_time adding the am/pm shift and
 * time_or_hour falling back to a bare hour, while upcoming_date places a day and month on their
 * next date.
 */
#include "when/words.h"

#include <algorithm>
#include <iterator>

#include "when/numbers.h"

namespace tavlin_when {
namespace {

template <size_t N>
bool contains(const std::string_view (&list)[N], std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

struct Entry {
  std::string_view word;
  int value;
};

template <size_t N>
std::optional<int> look_up(const Entry (&table)[N], std::string_view word) {
  for (const Entry& entry : table)
    if (entry.word == word) return entry.value;
  return std::nullopt;
}

constexpr Entry kWeekdays[] = {
    {"man", 0},      {"mon", 0},    {"mandag", 0}, {"monday", 0},    {"tir", 1},
    {"tue", 1},      {"tirs", 1},   {"tues", 1},   {"tirsdag", 1},   {"tuesday", 1},
    {"ons", 2},      {"wed", 2},    {"onsdag", 2}, {"wednesday", 2}, {"tor", 3},
    {"thu", 3},      {"tors", 3},   {"thur", 3},   {"thurs", 3},     {"torsdag", 3},
    {"thursday", 3}, {"fre", 4},    {"fri", 4},    {"fredag", 4},    {"friday", 4},
    {"sat", 5},      {"lør", 5},    {"lørdag", 5}, {"saturday", 5},  {"sun", 6},
    {"søn", 6},      {"søndag", 6}, {"sunday", 6},
};

constexpr Entry kMonths[] = {
    {"jan", 1},      {"januar", 1},   {"january", 1},   {"feb", 2},       {"februar", 2},
    {"february", 2}, {"mar", 3},      {"mars", 3},      {"march", 3},     {"apr", 4},
    {"april", 4},    {"mai", 5},      {"may", 5},       {"jun", 6},       {"juni", 6},
    {"june", 6},     {"jul", 7},      {"juli", 7},      {"july", 7},      {"aug", 8},
    {"august", 8},   {"sep", 9},      {"sept", 9},      {"september", 9}, {"okt", 10},
    {"oct", 10},     {"oktober", 10}, {"october", 10},  {"nov", 11},      {"november", 11},
    {"des", 12},     {"dec", 12},     {"desember", 12}, {"december", 12},
};

// Each value is minutes per unit of the word.
constexpr Entry kDurationUnits[] = {
    {"h", 60},    {"t", 60},     {"hr", 60},    {"hrs", 60},    {"time", 60},
    {"hour", 60}, {"timer", 60}, {"hours", 60}, {"m", 1},       {"min", 1},
    {"mins", 1},  {"minutt", 1}, {"minute", 1}, {"minutes", 1}, {"minutter", 1},
};

// Only these let decide_bare_numbers read a nearby number as an hour; kOtherFillers are merely
// passed over.
constexpr std::string_view kClockFillers[] = {"@", "kl", "kl.", "klokka", "klokken", "at"};
constexpr std::string_view kOtherFillers[] = {"on", "på", "den"};
constexpr std::string_view kQuestionWords[] = {"free", "busy", "ledig", "opptatt", "available"};

// Hour and minutes around the first ":" or "." of `text`; the minutes are
// exactly two characters and both parts unsigned decimals.
std::optional<Time> hour_and_minutes(std::string_view text) {
  const size_t sep = text.find_first_of(":.");
  // The minutes must be exactly two characters after the separator: "9:05" passes, while "9:5" and
  // ":30" do not.
  if (sep == std::string_view::npos || sep == 0 || text.size() - sep - 1 != 2) return std::nullopt;
  const auto hour = parse_unsigned(text.substr(0, sep));
  const auto minutes = parse_unsigned(text.substr(sep + 1));
  if (!hour || !minutes) return std::nullopt;
  return Time::from_hms(*hour, *minutes);
}

}  // namespace

std::optional<int> weekday(std::string_view word) { return look_up(kWeekdays, word); }

std::optional<int> month(std::string_view word) {
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  return look_up(kMonths, word);
}

std::optional<Date> upcoming_date(Date today, uint32_t month, uint32_t day) {
  // An out-of-range month or day fails before any date is built.
  if (month > 12 || day > 31) return std::nullopt;
  const auto this_year = Date::from_ymd(today.year(), month, day);
  if (!this_year) return std::nullopt;
  // Today itself counts as upcoming; when today is later in the year than 5 May, "5 mai" gives 5
  // May of the next year.
  if (*this_year >= today) return this_year;
  return Date::from_ymd(int64_t{today.year()} + 1, month, day);
}

std::optional<Time> clock_time(std::string_view word) {
  const bool am = word.ends_with("am");
  // Something must come before the suffix, so "am" or "pm" alone falls through to
  // hour_and_minutes, which finds no separator and fails.
  if (word.size() > 2 && (am || word.ends_with("pm"))) {
    const std::string_view number = word.substr(0, word.size() - 2);
    uint32_t hour;
    uint32_t minutes = 0;
    // A plain hour such as "2" is tried first, then "2.30" as hour and minutes.
    if (const auto plain = parse_unsigned(number)) {
      hour = *plain;
    } else {
      const auto t = hour_and_minutes(number);
      if (!t) return std::nullopt;
      hour = static_cast<uint32_t>(t->hour());
      minutes = static_cast<uint32_t>(t->minute());
    }
    // 12am is midnight and 12pm stays noon; other pm hours below 12 get 12 added, so "2.30pm"
    // gives 14:30.
    if (am && hour == 12) hour = 0;
    if (!am && hour < 12) hour += 12;
    return Time::from_hms(hour, minutes);
  }
  return hour_and_minutes(word);
}

std::optional<Time> time_or_hour(std::string_view word) {
  if (const auto t = clock_time(word)) return t;
  // A bare number reads as that whole hour: "10" gives 10:00.
  if (const auto hour = parse_unsigned(word)) return Time::from_hms(*hour, 0);
  return std::nullopt;
}

std::optional<int> duration_unit(std::string_view word) { return look_up(kDurationUnits, word); }

bool is_filler(std::string_view word) {
  return contains(kClockFillers, word) || contains(kOtherFillers, word);
}

bool is_clock_filler(std::string_view word) { return contains(kClockFillers, word); }

bool is_question_word(std::string_view word) { return contains(kQuestionWords, word); }

}  // namespace tavlin_when
