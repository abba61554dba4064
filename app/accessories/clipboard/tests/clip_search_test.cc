/*
 * Tests the search helpers the Clipboard accessory filters with: search text split into
 * lower-cased terms, a matcher that returns the indices of clips holding every term under a given
 * history revision, and a row title taken from a clip's text.
 */
#include "app/accessories/clipboard/clip_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavlin::accessories::clipboard {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ClipSearch, TermsAreLowerCasedAndSplitAtAnyWhiteSpace) {
  // Tab, no-break space and ideographic space all split terms, and Æ Ø lower to æ ø.
  EXPECT_THAT(search_terms("  Hello \t\u00a0WORLD\u3000\u00c6\u00d8  "),
              ElementsAre("hello", "world", "\u00e6\u00f8"));
  EXPECT_THAT(search_terms(" \n "), IsEmpty());
  EXPECT_EQ(lower_text("\u0130STANBUL \u03a3 \u00c6"), "istanbul \u03c3 \u00e6");
}

TEST(ClipSearch, MatcherFindsClipsHoldingEveryTermAndFollowsTheRevision) {
  std::vector<tavlin::clipboard::Clip> clips(3);
  clips[0].text = "Alpha Beta";
  clips[1].text = "beta";
  clips[2].text = "GAMMA alpha";
  for (size_t i = 0; i < clips.size(); ++i) clips[i].id = static_cast<int64_t>(i + 1);
  ClipMatcher matcher;
  // No terms match every clip, in the order given.
  EXPECT_THAT(matcher.match(clips, 1, {}), ElementsAre(0u, 1u, 2u));
  EXPECT_THAT(matcher.match(clips, 1, {"alpha"}), ElementsAre(0u, 2u));
  // Both terms must be present, in any order: only clip 0 holds both.
  EXPECT_THAT(matcher.match(clips, 1, {"beta", "alpha"}), ElementsAre(0u));
  // A new clip (a new id) under a new revision is lowered; the others are kept.
  clips[1].text = "ALPHA";
  clips[1].id = 9;
  EXPECT_THAT(matcher.match(clips, 2, {"alpha"}), ElementsAre(0u, 1u, 2u));
  clips.erase(clips.begin());
  // After the erase, indices shift: "GAMMA alpha" is now index 1.
  EXPECT_THAT(matcher.match(clips, 3, {"beta"}), IsEmpty());
  EXPECT_THAT(matcher.match(clips, 3, {"gamma"}), ElementsAre(1u));
}

TEST(ClipSearch, RowTitleIsTheFirstLineWithVisibleCharacters) {
  struct Case {
    const char* text;
    const char* title;
  } cases[] = {
      {"\n  \r\n\t\n  first line  \r\nsecond", "first line"},
      {"one", "one"},
      {" \n \n", ""},
      {"", ""},
      {"a\r\nb", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(row_title(c.text), c.title) << c.text;
  std::string long_line(200, 'x');
  long_line += "\u00e6";
  // Titles stop at 120 characters, so the æ after 200 x's is cut.
  EXPECT_EQ(row_title(long_line), std::string(120, 'x'));
  std::string wide;
  for (int i = 0; i < 130; ++i) wide += "\u00e6";
  EXPECT_EQ(row_title(wide).size(), 240u);  // 120 characters of two bytes
}

}  // namespace
}  // namespace tavlin::accessories::clipboard
