#include "when/tokens.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "when/tests/test_support.h"

namespace tavlin_when {
namespace {

using ::testing::ElementsAre;
using Kind = WhenToken::Kind;

// Wednesday 13 May 2026.
const Date kToday = D(2026, 5, 13);

char letter(Kind kind) {
  switch (kind) {
    case Kind::Date:
      return 'D';
    case Kind::Weekday:
      return 'W';
    case Kind::Time:
      return 'T';
    case Kind::Range:
      return 'R';
    case Kind::Duration:
      return 'U';
    case Kind::Number:
      return 'N';
    case Kind::Question:
      return 'Q';
    case Kind::Word:
      return 'w';
    case Kind::Filler:
      return 'f';
  }
  return '?';
}

std::vector<WhenToken> tokens_of(std::string_view text, bool decide = false) {
  const auto words = phrase_words(text);
  auto tokens = tokenize(words, kToday).value();
  if (decide) decide_bare_numbers(tokens);
  return tokens;
}

std::string kinds(const std::vector<WhenToken>& tokens) {
  std::string out;
  for (const WhenToken& token : tokens) out += letter(token.kind);
  return out;
}

TEST(TokensTest, PhraseWordsKeepBothSpellings) {
  const auto words = phrase_words("Lunsj, I MORGEN?! kl. 12");
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[0].lowered, "lunsj");
  EXPECT_EQ(words[0].typed, "Lunsj,");
  EXPECT_EQ(words[2].lowered, "morgen");
  EXPECT_EQ(words[2].typed, "MORGEN?!");
  EXPECT_EQ(words[3].lowered, "kl.");
}

TEST(TokensTest, PushTokensFillsTheFollowingWords) {
  const auto words = phrase_words("a Neste Fredag b");
  std::vector<WhenToken> tokens;
  size_t position = 1;
  WhenToken weekday = WhenToken::of_kind(Kind::Weekday);
  weekday.weekday = 4;
  push_tokens(tokens, words, position, 2, weekday);
  EXPECT_EQ(position, 3u);
  ASSERT_EQ(kinds(tokens), "Wf");
  EXPECT_EQ(tokens[0].weekday, 4);
  EXPECT_EQ(tokens[0].lowered, "neste");
  EXPECT_EQ(tokens[0].typed, "Neste");
  EXPECT_EQ(tokens[1].lowered, "fredag");
  EXPECT_EQ(tokens[1].typed, "Fredag");
}

// Each rule, in English and Norwegian, and the places where their order decides.
TEST(TokensTest, RulesInOrder) {
  struct Case {
    const char* text;
    const char* kinds;
  };
  const Case cases[] = {
      // 1, 2: relative days
      {"i dag", "Df"},
      {"i morgen", "Df"},
      {"i overmorgen", "Df"},
      {"idag today", "DD"},
      {"imorgen tomorrow overmorgen", "DDD"},
      // 3, 4: weekdays; "next" before anything else is a word
      {"neste fredag", "Wf"},
      {"next mon", "Wf"},
      {"next week", "ww"},
      {"fre friday", "WW"},
      {"ma ti", "ww"},
      // 5, 6: day and month in either order
      {"17. mai", "Df"},
      {"3 march", "Df"},
      {"mai 17.", "Df"},
      {"jan. 2", "Df"},
      {"31 april", "Nw"},
      {"0 mai", "Nw"},
      // 7, 8: written dates
      {"2026-05-17", "D"},
      {"17.5", "D"},
      {"17/5", "D"},
      {"17.05.26", "D"},
      {"1/2/2027", "D"},
      {"12.05", "D"},
      {"31.2", "w"},
      // 14.30 is no date (month 30), so it is a clock time.
      {"14.30", "T"},
      // 9, 10: ranges before clock times
      {"10-12", "R"},
      {"9:30–11", "R"},
      {"2pm-4pm", "R"},
      {"10-", "w"},
      {"-10", "w"},
      {"9:05", "T"},
      {"2pm", "T"},
      {"24-25", "w"},
      // 11, 12, 13: durations; "i morgen" is a day, not a duration
      {"i 2 timer", "Uff"},
      {"for 1,5 hours", "Uff"},
      {"2 timer", "Uf"},
      {"45 min", "Uf"},
      {"30min", "U"},
      {"1,5t", "U"},
      {"2h", "U"},
      {"i 2", "wN"},
      {"h2", "w"},
      {"2x", "w"},
      // 14, 15, 16
      {"10", "N"},
      {"+10", "N"},
      {"kl", "f"},
      {"på den", "ff"},
      {"møte", "w"},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(tokens_of(c.text)), c.kinds) << c.text;
}

TEST(TokensTest, TokenValues) {
  auto t = tokens_of("overmorgen neste søn 17.05.26 22-1 i 1,5 timer 30min");
  ASSERT_EQ(kinds(t), "DWfDRUffU");
  EXPECT_EQ(t[0].date, D(2026, 5, 15));
  EXPECT_EQ(t[1].weekday, 6);
  EXPECT_TRUE(t[1].next);
  EXPECT_EQ(t[3].date, D(2026, 5, 17));
  EXPECT_EQ(t[4].time, T(22, 0));
  EXPECT_EQ(t[4].end, T(1, 0));
  EXPECT_EQ(t[5].minutes, 90);
  EXPECT_EQ(t[8].minutes, 30);

  t = tokens_of("12. mai 1/2/27 5.1.-5");
  ASSERT_EQ(kinds(t), "DfDD");
  EXPECT_EQ(t[0].date, D(2027, 5, 12));  // passed this year
  EXPECT_EQ(t[2].date, D(2027, 2, 1));
  EXPECT_EQ(t[3].date, D(1995, 1, 5));  // a year below 100 is 2000 + year
}

TEST(TokensTest, QuestionMarks) {
  struct Case {
    const char* text;
    const char* kinds;
  };
  const Case cases[] = {
      {"lunsj?", "Q"},     {"fre 14?", "WNQ"},       {"neste fredag?", "Wf"},  // only the first
                                                                               // word of a form is
                                                                               // looked at
      {"i morgen?", "Df"}, {"neste? fredag", "WfQ"}, {"i? 2 timer", "UffQ"},  {"??", "Q"},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(tokens_of(c.text)), c.kinds) << c.text;
}

TEST(TokensTest, BareNumbers) {
  struct Case {
    const char* text;
    const char* kinds;
  };
  const Case cases[] = {
      {"fre 10", "WT"},                        // after a weekday
      {"10 fredag", "TW"},                     // before a weekday
      {"kl 14", "fT"},                         // after a clock filler
      {"i morgen 9", "DfT"},                   // over the form's own filler to the date
      {"fre på 10", "WfT"},                    // over a plain filler to the weekday
      {"14 kl", "Tf"},                         // before a clock filler
      {"10 på fre", "wfW"},                    // a plain filler after it is not enough
      {"møte fredag med styret 10", "wWwwT"},  // last, with a day anywhere
      {"3 kaker", "ww"},
      {"lunsj 9", "ww"},
      {"fre 24", "Ww"},  // 24 and above are never hours
      {"møte 10 2h", "wwU"},
      {"fre 10 11", "WTT"},
      {"fre 10? 11", "WTQT"},
      {"10? fre", "wQW"},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(tokens_of(c.text, true)), c.kinds) << c.text;
  EXPECT_EQ(tokens_of("kl 0", true)[1].time, T(0, 0));
}

TEST(TokensTest, RelativeDayBeyondTheRangeGivesNoTokens) {
  const auto words = phrase_words("møte i morgen");
  EXPECT_EQ(tokenize(words, D(kMaxYear, 12, 31)), std::nullopt);
  EXPECT_TRUE(tokenize(words, D(kMaxYear, 12, 30)).has_value());
}

TEST(TokensTest, TitleWordsAsTyped) {
  EXPECT_THAT(title_words(tokens_of("Middag, på Hotel! fredag 19 ?!")),
              ElementsAre("Middag", "Hotel"));
  EXPECT_THAT(title_words(tokens_of("3 Kaker! 2h", true)), ElementsAre("3", "Kaker"));
  EXPECT_THAT(title_words(tokens_of("Møte... i morgen")), ElementsAre("Møte..."));
}

}  // namespace
}  // namespace tavlin_when
