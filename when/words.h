// The English and Norwegian word lists of the phrase parser and the readers
// built on them. Every word argument is a lowered word (see parse_when), and
// every comparison is exact, byte for byte.
#pragma once

#include <optional>
#include <string_view>

#include "when/date.h"

namespace tavlin_when {

// 0 Monday … 6 Sunday for a weekday word ("fre", "friday", "lørdag", …).
// Two-letter forms such as "ma" are not weekday words.
std::optional<int> weekday(std::string_view word);

// 1–12 for a month word ("mai", "march", "okt", …), after any trailing dots
// of the word are removed ("jan." is January).
std::optional<int> month(std::string_view word);

// The next occurrence of `day` `month` from `today`: that date in today's year
// when it exists and is today or later, else in the next year. None when
// month > 12 or day > 31, when the date does not exist in today's year, or
// when the next year's date does not exist (a passed 29 February).
std::optional<Date> upcoming_date(Date today, uint32_t month, uint32_t day);

// A clock time: "9:05", "14.30", "2pm", "2.30pm", "12am". Minutes are always
// two characters after the first ":" or "."; hour ≤ 23 and minutes ≤ 59.
std::optional<Time> clock_time(std::string_view word);

// `clock_time` of the word, else a whole hour 0–23 written as a plain number.
std::optional<Time> time_or_hour(std::string_view word);

// Minutes per unit of a duration unit word: 60 ("t", "timer", "hours", …) or
// 1 ("m", "min", "minutter", …).
std::optional<int> duration_unit(std::string_view word);

// "@", "kl", "kl.", "klokka", "klokken", "at", "on", "på", "den".
bool is_filler(std::string_view word);
// The fillers that announce a time of day: "@", "kl", "kl.", "klokka", "klokken", "at".
bool is_clock_filler(std::string_view word);
// "free", "busy", "ledig", "opptatt", "available".
bool is_question_word(std::string_view word);

}  // namespace tavlin_when
