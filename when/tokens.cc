/*
 * Turns a phrase into tokens in passes that parse_when calls in order: phrase_words splits and
 * lowers the words, tokenize walks them left to right and lets the first matching rule claim one
 * to three words, and decide_bare_numbers then reads each leftover Number against its neighbours.
 * push_tokens pads every multi-word form with Filler tokens, so the token list stays one token per
 * word plus any Question tokens, and each token sits next to the tokens of its neighbouring words.
 * title_words finally collects the typed spelling of every token still left as a Word.
 */
#include "when/tokens.h"

#include <algorithm>

#include "when/numbers.h"
#include "when/text.h"
#include "when/words.h"

namespace tavlin_when {
namespace {

using Kind = WhenToken::Kind;

// The en dash as UTF-8 is three bytes, which time_range skips after the split point.
constexpr std::string_view kEnDash = "\u2013";

struct RelativeDay {
  std::string_view words;
  int offset;
};

// Each entry holds exactly one space, which two_word_day splits at; the offset counts days after
// today.
constexpr RelativeDay kTwoWordDays[] = {{"i dag", 0}, {"i morgen", 1}, {"i overmorgen", 2}};
constexpr RelativeDay kOneWordDays[] = {
    {"idag", 0}, {"today", 0}, {"imorgen", 1}, {"tomorrow", 1}, {"overmorgen", 2}};

// Compares `w` and `n` with the two halves of each entry, so "i" followed by "morgen" gives 1.
std::optional<int> two_word_day(std::string_view w, std::string_view n) {
  for (const auto& day : kTwoWordDays) {
    const std::string_view text = day.words;
    const size_t space = text.find(' ');
    if (text.substr(0, space) == w && text.substr(space + 1) == n) return day.offset;
  }
  return std::nullopt;
}

std::optional<int> one_word_day(std::string_view w) {
  for (const auto& day : kOneWordDays)
    if (day.words == w) return day.offset;
  return std::nullopt;
}

std::string_view without_trailing_dots(std::string_view word) {
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  return word;
}

// Trailing dots are stripped so "17." reads as 17; 0 passes here and is left for upcoming_date to
// reject as a date that does not exist.
std::optional<uint32_t> day_of_month(std::string_view word) {
  const auto value = parse_unsigned(without_trailing_dots(word));
  if (!value || *value > 31) return std::nullopt;
  return value;
}

// "17.5", "17/5", "17.05.26", "1/2/2027".
std::optional<Date> dotted_date(std::string_view w, Date today) {
  // Empty pieces between separators are skipped, so "17.5." and "17..5" both give two pieces, and
  // a fourth non-empty piece rejects the word.
  std::string_view pieces[3];
  size_t count = 0;
  size_t start = 0;
  // Letting i reach w.size() treats the end of the word as one more separator, so the last piece
  // is taken.
  for (size_t i = 0; i <= w.size(); ++i) {
    if (i < w.size() && w[i] != '.' && w[i] != '/') continue;
    if (i > start) {
      if (count == 3) return std::nullopt;
      pieces[count++] = w.substr(start, i - start);
    }
    start = i + 1;
  }
  // A single piece is no date, so "17." alone fails here and is left to the later rules.
  if (count < 2) return std::nullopt;
  const auto day = parse_unsigned(pieces[0]);
  const auto month = parse_unsigned(pieces[1]);
  if (!day || !month) return std::nullopt;
  if (count == 2) return upcoming_date(today, *month, *day);
  const auto year = parse_signed(pieces[2]);
  if (!year) return std::nullopt;
  // Two-digit years are this century's.
  const int64_t full_year = *year < 100 ? int64_t{*year} + 2000 : *year;
  return Date::from_ymd(full_year, *month, *day);
}

// "10-12", "9:30–11", "2pm-4pm": split at the first "-" or "–".
std::optional<std::pair<Time, Time>> time_range(std::string_view w) {
  const size_t hyphen = w.find('-');
  const size_t dash = w.find(kEnDash);
  // npos is the largest size_t, so the minimum picks whichever separator comes first; with neither
  // present both are npos.
  const size_t at = std::min(hyphen, dash);
  if (at == std::string_view::npos) return std::nullopt;
  // The hyphen is one byte and the en dash three; "9:30–11" splits into "9:30" and "11", giving
  // 09:30 and 11:00.
  const size_t length = at == hyphen ? 1 : kEnDash.size();
  const auto start = time_or_hour(w.substr(0, at));
  if (!start) return std::nullopt;
  const auto end = time_or_hour(w.substr(at + length));
  if (!end) return std::nullopt;
  return std::pair{*start, *end};
}

// "30min", "1,5t", "2h": a count and a unit in one word.
std::optional<int64_t> one_word_duration(std::string_view w) {
  // first_alphabetic gives 0 for a word that starts with a letter ("h") and the word's size for
  // one with no letter ("30"); neither has both a count and a unit. For "30min" the split is 2,
  // the unit "min" and the count "30".
  const size_t split = first_alphabetic(w);
  if (split == 0 || split == w.size()) return std::nullopt;
  const auto unit = duration_unit(w.substr(split));
  if (!unit) return std::nullopt;
  const auto count = parse_duration_count(w.substr(0, split));
  if (!count) return std::nullopt;
  return duration_minutes(*count, *unit);
}

WhenToken date_token(Date date) {
  WhenToken token = WhenToken::of_kind(Kind::Date);
  token.date = date;
  return token;
}

WhenToken duration_token(int64_t minutes) {
  WhenToken token = WhenToken::of_kind(Kind::Duration);
  token.minutes = minutes;
  return token;
}

bool is_date_or_weekday(const WhenToken& token) {
  return token.kind == Kind::Date || token.kind == Kind::Weekday;
}

bool is_clock_filler_token(const WhenToken& token) {
  return token.kind == Kind::Filler && is_clock_filler(token.lowered);
}

}  // namespace

// Marks are stripped before lowering, while the typed form keeps them so tokenize can still see a
// trailing "?".
std::vector<PhraseWord> phrase_words(std::string_view text) {
  std::vector<PhraseWord> words;
  for (const std::string_view typed : split_words(text))
    words.push_back({lower(strip_trailing_marks(typed)), std::string(typed)});
  return words;
}

void push_tokens(std::vector<WhenToken>& tokens, std::span<const PhraseWord> words,
                 size_t& position, size_t count, WhenToken token) {
  for (size_t i = 0; i < count; ++i) {
    // Only the first word's token carries the match; the others become Filler, so they stay out of
    // the title.
    WhenToken& pushed =
        tokens.emplace_back(i == 0 ? std::move(token) : WhenToken::of_kind(Kind::Filler));
    pushed.lowered = words[position + i].lowered;
    pushed.typed = words[position + i].typed;
  }
  position += count;
}

std::optional<std::vector<WhenToken>> tokenize(std::span<const PhraseWord> words, Date today) {
  std::vector<WhenToken> tokens;
  // One slot per word plus one for a Question token.
  tokens.reserve(words.size() + 1);
  size_t position = 0;
  while (position < words.size()) {
    const std::string_view w = words[position].lowered;
    const bool has_next = position + 1 < words.size();
    const std::string_view n = has_next ? std::string_view(words[position + 1].lowered) : "";
    // Read from the typed spelling, since the lowered one has lost its trailing "?".
    const bool asks = words[position].typed.ends_with('?');
    const auto push = [&](size_t count, WhenToken token) {
      push_tokens(tokens, words, position, count, std::move(token));
    };

    // The order of the rules is their priority: two-word forms come before one-word forms of the
    // same word, and parse_ymd before time_range, so a word parse_ymd accepts never reaches the
    // hyphen split.
    if (const auto offset = has_next ? two_word_day(w, n) : std::nullopt) {
      const auto date = today.add_days(*offset);
      // A relative day beyond the date range makes the whole phrase fail rather than leave it
      // without a date.
      if (!date) return std::nullopt;
      push(2, date_token(*date));
    } else if (const auto offset = one_word_day(w)) {
      const auto date = today.add_days(*offset);
      if (!date) return std::nullopt;
      push(1, date_token(*date));
    } else if (const auto day =
                   (w == "next" || w == "neste") && has_next ? weekday(n) : std::nullopt) {
      WhenToken token = WhenToken::of_kind(Kind::Weekday);
      token.weekday = *day;
      token.next = true;
      push(2, std::move(token));
    } else if (const auto day = weekday(w)) {
      WhenToken token = WhenToken::of_kind(Kind::Weekday);
      token.weekday = *day;
      push(1, std::move(token));
    } else if (const auto date = [&]() -> std::optional<Date> {
                 if (!has_next) return std::nullopt;
                 // "17. mai", "3 march"
                 if (const auto d = day_of_month(w))
                   if (const auto m = month(n)) return upcoming_date(today, *m, *d);
                 // "mai 17"
                 if (const auto m = month(w))
                   if (const auto d = day_of_month(n)) return upcoming_date(today, *m, *d);
                 return std::nullopt;
               }()) {
      push(2, date_token(*date));
    } else if (const auto date = parse_ymd(w)) {
      push(1, date_token(*date));
    } else if (const auto date = dotted_date(w, today)) {
      push(1, date_token(*date));
    } else if (const auto range = time_range(w)) {
      WhenToken token = WhenToken::of_kind(Kind::Range);
      token.time = range->first;
      token.end = range->second;
      push(1, std::move(token));
    } else if (const auto time = clock_time(w)) {
      WhenToken token = WhenToken::of_kind(Kind::Time);
      token.time = *time;
      push(1, std::move(token));
    } else if (const auto minutes = [&]() -> std::optional<int64_t> {
                 // "i 2 timer", "for 1,5 hours"
                 if ((w == "i" || w == "for") && position + 2 < words.size())
                   if (const auto count = parse_duration_count(n))
                     if (const auto unit = duration_unit(words[position + 2].lowered))
                       return duration_minutes(*count, *unit);
                 return std::nullopt;
               }()) {
      // Three words: the "i" or "for", the count and the unit, all in one Duration.
      push(3, duration_token(*minutes));
    } else if (const auto minutes = [&]() -> std::optional<int64_t> {
                 // "2 timer", "45 min"
                 if (has_next)
                   if (const auto unit = duration_unit(n))
                     if (const auto count = parse_duration_count(w))
                       return duration_minutes(*count, *unit);
                 return std::nullopt;
               }()) {
      // "2 timer" reaches here because the day-and-month rule above reads "2" as a day but finds
      // no month in "timer".
      push(2, duration_token(*minutes));
    } else if (const auto minutes = one_word_duration(w)) {
      push(1, duration_token(*minutes));
    } else if (const auto number = parse_unsigned(w)) {
      WhenToken token = WhenToken::of_kind(Kind::Number);
      token.number = *number;
      push(1, std::move(token));
    } else if (is_filler(w)) {
      push(1, WhenToken::of_kind(Kind::Filler));
    } else {
      push(1, WhenToken::of_kind(Kind::Word));
    }

    // Only the first word of a multi-word form can ask: "i morgen?" does not.
    if (asks) {
      // A "?" on a plain word turns that Word into the Question, keeping it out of the title;
      // after any other token a separate Question is appended, so "14?" gives a Time and then a
      // Question.
      if (tokens.back().kind == Kind::Word)
        tokens.back().kind = Kind::Question;
      else
        tokens.push_back(WhenToken::of_kind(Kind::Question));
    }
  }
  return tokens;
}

void decide_bare_numbers(std::vector<WhenToken>& tokens) {
  const bool names_day = std::any_of(tokens.begin(), tokens.end(), is_date_or_weekday);
  for (size_t i = 0; i < tokens.size(); ++i) {
    WhenToken& token = tokens[i];
    if (token.kind != Kind::Number) continue;
    // Only 0 to 23 can be an hour; 24 or more always ends up a Word.
    const auto hour = token.number < 24 ? Time::from_hms(token.number, 0) : std::nullopt;
    bool is_hour = false;
    if (hour) {
      // Back over the fillers just before it: a clock filler among them, or a
      // day right before them ("kl 14", "fre 10", "i morgen 9").
      size_t j = i;
      // For "kl 14" the Filler "kl" is a clock filler, so 14 becomes 14:00; for "fre på 10" the
      // filler "på" is passed over and the Weekday before it decides.
      while (j > 0 && tokens[j - 1].kind == Kind::Filler) {
        if (is_clock_filler(tokens[j - 1].lowered)) is_hour = true;
        --j;
      }
      if (j > 0 && is_date_or_weekday(tokens[j - 1])) is_hour = true;
      // A day or a clock filler right after it ("10 fredag").
      if (i + 1 < tokens.size() &&
          (is_date_or_weekday(tokens[i + 1]) || is_clock_filler_token(tokens[i + 1])))
        is_hour = true;
      // Last, with a day anywhere in the phrase.
      if (i + 1 == tokens.size() && names_day) is_hour = true;
    }
    if (is_hour) {
      token.kind = Kind::Time;
      token.time = *hour;
    } else {
      // Every Number not taken as an hour becomes a Word, so no Number is left after this pass and
      // the number joins the title.
      token.kind = Kind::Word;
    }
  }
}

std::vector<std::string> title_words(std::span<const WhenToken> tokens) {
  std::vector<std::string> words;
  for (const WhenToken& token : tokens) {
    if (token.kind != Kind::Word) continue;
    // The typed spelling keeps the user's case in the title.
    const std::string_view word = strip_trailing_marks(token.typed);
    if (!word.empty()) words.emplace_back(word);
  }
  return words;
}

}  // namespace tavlin_when
