// The phrase parser's tokens: one per word of the phrase, in word order, plus
// the Question tokens a "?" adds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "when/date.h"

namespace tavlin_when {

// One word of the phrase in its two spellings.
struct PhraseWord {
  std::string lowered;  // trailing "!", "," and "?" removed, then lower-cased
  std::string typed;    // exactly as typed
};

struct WhenToken {
  enum class Kind { Date, Weekday, Time, Range, Duration, Number, Question, Word, Filler };

  Kind kind = Kind::Word;
  Date date;            // Date
  int weekday = 0;      // Weekday: 0 Monday … 6 Sunday
  bool next = false;    // Weekday: "next"/"neste" came before it
  Time time;            // Time, and the start of a Range
  Time end;             // Range
  int64_t minutes = 0;  // Duration
  uint32_t number = 0;  // Number
  std::string lowered;
  std::string typed;

  static WhenToken of_kind(Kind kind) {
    WhenToken token;
    token.kind = kind;
    return token;
  }
};

// The words of `text`: split on Unicode white space, each lowered.
std::vector<PhraseWord> phrase_words(std::string_view text);

// Appends `token` for the word at `position` and a Filler for each of the
// next `count` - 1 words, each token taking its own word's spellings, and moves
// `position` on by `count`.
void push_tokens(std::vector<WhenToken>& tokens, std::span<const PhraseWord> words,
                 size_t& position, size_t count, WhenToken token);

// The tokens of the words, the first matching rule deciding each step; bare
// numbers are not decided yet. None when a relative day ("tomorrow") lies
// beyond the date range.
std::optional<std::vector<WhenToken>> tokenize(std::span<const PhraseWord> words, Date today);

// Turns each Number into a Time (an hour) or a Word by what stands around it.
void decide_bare_numbers(std::vector<WhenToken>& tokens);

// The typed words of the Word tokens, in order, each without its trailing
// "!", "," and "?", skipping words that become empty.
std::vector<std::string> title_words(std::span<const WhenToken> tokens);

}  // namespace tavlin_when
