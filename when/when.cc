/*
 * Builds the answer for one phrase: the words are tokenized, bare numbers decided, and the tokens
 * reduced to at most one date, weekday, start, range end and duration, a later token of a kind
 * replacing an earlier one. resolve_day places these on a day relative to `now`, and start and end
 * are set on that day. The result is a Question when any Question token or question word is
 * present, else an Event titled by the remaining words, or a Day when no title is left.
 */
#include "when/when.h"

#include <algorithm>

#include "when/tokens.h"
#include "when/words.h"

namespace tavlin_when {
namespace {

using Kind = WhenToken::Kind;

// Length of a timed event that has neither a range end after its start nor a usable duration.
constexpr int64_t kDefaultMinutes = 60;

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The day the tokens name, or none. `start` is the start time, if any.
std::optional<Date> resolve_day(const std::optional<Date>& date, const WhenToken* weekday,
                                const std::optional<Time>& start, DateTime now) {
  const Date today = now.date;
  // An explicit date wins over any weekday and over the start-time rule.
  if (date) return date;
  if (weekday) {
    // Adding 7 before the remainder keeps the count from 0 to 6; with today a Wednesday (2) and
    // "fre" (4) it is 2. A weekday that is today moves on a week when marked next or when its
    // start has already passed.
    int64_t ahead = (weekday->weekday - today.weekday() + 7) % 7;
    if (ahead == 0 && (weekday->next || (start && *start < now.time))) ahead = 7;
    return today.add_days(ahead);
  }
  // A time alone means today, or tomorrow once that time has passed: "kl 9" at 15:00 gives
  // tomorrow.
  if (start) return *start < now.time ? today.add_days(1) : today;
  return std::nullopt;
}

}  // namespace

std::optional<When> parse_when(std::string_view text, DateTime now) {
  const std::vector<PhraseWord> words = phrase_words(text);
  if (words.empty()) return std::nullopt;
  auto parsed = tokenize(words, now.date);
  if (!parsed) return std::nullopt;
  std::vector<WhenToken>& tokens = *parsed;
  decide_bare_numbers(tokens);

  const bool question = std::any_of(tokens.begin(), tokens.end(), [](const WhenToken& token) {
    return token.kind == Kind::Question || is_question_word(token.lowered);
  });

  std::optional<Date> date;
  const WhenToken* weekday = nullptr;
  std::optional<Time> start;
  std::optional<Time> range_end;
  std::optional<int64_t> duration;
  for (const WhenToken& token : tokens) {
    switch (token.kind) {
      case Kind::Date:
        date = token.date;
        break;
      case Kind::Weekday:
        weekday = &token;
        break;
      case Kind::Time:
        start = token.time;
        break;
      case Kind::Range:
        start = token.time;
        range_end = token.end;
        break;
      case Kind::Duration:
        duration = token.minutes;
        break;
      default:
        break;
    }
  }

  const auto day = resolve_day(date, weekday, start, now);
  if (!day) return std::nullopt;

  std::optional<DateTime> start_at;
  std::optional<DateTime> end_at;
  if (start) {
    start_at = DateTime{*day, *start};
    // A range whose end is not after its start, such as "22-1", falls back to the duration or the
    // default hour.
    if (range_end && *range_end > *start) {
      end_at = DateTime{*day, *range_end};
    } else {
      // A negative duration, or one that runs past the date range, is dropped
      // for the default hour: the event must not end before it starts.
      if (duration && *duration >= 0) end_at = start_at->add_minutes(*duration);
      if (!end_at) end_at = start_at->add_minutes(kDefaultMinutes);
      if (!end_at) return std::nullopt;
    }
  }

  if (question) {
    // end_at is set whenever start_at is, since each path that sets start_at either sets end_at or
    // returns.
    if (start_at) return Question{*start_at, *end_at};
    return Day{*day};
  }
  std::string title = join(title_words(tokens));
  if (title.empty()) return Day{*day};
  if (start_at) return Event{std::move(title), *start_at, *end_at, false};
  const auto next_day = day->add_days(1);
  if (!next_day) return std::nullopt;
  return Event{std::move(title), DateTime{*day, Time()}, DateTime{*next_day, Time()}, true};
}

}  // namespace tavlin_when
