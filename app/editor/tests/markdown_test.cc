/*
 * Tests the markdown span scanner, its highlighter wrappers and the link and URL length helpers.
 * The local render helper turns each span into a letter chosen by its kind's numeric value plus
 * the bytes it covers, so each expected string reads like the styled line. Cases cover line-level
 * constructs, fenced code, inline emphasis, code and links, byte offsets across lines and
 * multibyte text, and reuse of a span list or highlighter result between calls. The last test
 * checks the styles a highlighter derives from a built theme.
 */
#include "app/editor/markdown.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace tavlin::markdown {
namespace {

using K = MarkdownSpanKind;

// Renders spans as "Kind[text]" so each case reads like the line it styles.
std::string render(std::string_view text) {
  // Indexed by the kind's integer value, so the letters must stay in the same order as
  // MarkdownSpanKind's enumerators.
  static const char* names[] = {"M", "H", "B", "I", "C", "L", "Q", "D"};
  editor::Theme theme;
  std::string out;
  for (const auto& s : markdown_spans(text, theme)) {
    if (!out.empty()) out += ' ';
    out += names[static_cast<int>(s.kind)];
    // Span offsets are byte offsets into the whole text, so substr(start, end - start) recovers
    // exactly the styled bytes, spaces included.
    out += "[" + std::string(text.substr(s.start, s.end - s.start)) + "]";
  }
  return out;
}

TEST(Markdown, LineConstructs) {
  const std::pair<const char*, const char*> cases[] = {
      {"## Title", "M[## ] H[Title]"},
      {"####### seven", ""},
      {"#tag", ""},
      {"# **not bold** [a](b)", "M[# ] H[**not bold** [a](b)]"},
      {"#", ""},
      {"# ", "M[# ]"},
      {"   - item", "M[- ] "},
      {"- [x] done *x*", "M[- ] M[[x] ] D[done *x*]"},
      {"* [X] Done", "M[* ] M[[X] ] D[Done]"},
      {"+ [ ] open *it*", "M[+ ] M[[ ] ] M[*] I[it] M[*]"},
      {"- [x]", "M[- ] "},
      {"12. twelve", "M[12. ] "},
      {"12.twelve", ""},
      {">", "Q[>]"},
      {"> quoted *x*", "Q[> quoted *x*]"},
      {">text", ""},
      {"", ""},
  };
  for (auto [text, want] : cases) {
    std::string got = render(text);
    // Cases ending in a space expect nothing after the marker.
    std::string expected = want;
    // For "   - item" the expected "M[- ] " becomes "M[- ]": the leading indent is outside the
    // marker and the item's text gets no span.
    if (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(got, expected) << text;
  }
}

TEST(Markdown, Fences) {
  // Every line of the fence, indent included, is one code span; the blank line inside yields none,
  // and "# not heading" stays code. After the closing fence inline rules apply again to "**b**".
  EXPECT_EQ(render("  ```cpp\n# not heading\n\nint x;\n```\n**b**"),
            "C[  ```cpp] C[# not heading] C[int x;] C[```] M[**] B[b] M[**]");
  // A fence with no closing line keeps every remaining line as code.
  EXPECT_EQ(render("```\nopen\nto the end"), "C[```] C[open] C[to the end]");
}

TEST(Markdown, InlineRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"**bold**", "M[**] B[bold] M[**]"},
      {"****", ""},
      {"in**side**word", "M[**] B[side] M[**]"},
      {"[a](b)", "M[[] L[a] M[](b)]"},
      {"snake_case_name", ""},
      {"2*3*4", ""},
      {"say _this_ now", "M[_] I[this] M[_]"},
      {"* not italic*", "M[* ] "},
      {"a * b* c", ""},
      {"*open *", ""},
      {"*x*y", ""},
      {"*x*.", "M[*] I[x] M[*]"},
      {"`code` and `", "C[`code`]"},
      {"`one", ""},
      {"**`x`**", "M[**] B[`x`] M[**]"},
      {"[a b](c d)", ""},
      {"[](x) [a]() [a[b]](c)", ""},
      {"see https://x.org/a?b=c).", "L[https://x.org/a?b=c]"},
      {"(https://x.org), next", "L[https://x.org]"},
      {"wordhttps://x.org", ""},
      {"http://a.b\tc", "L[http://a.b]"},
      {"https://...", "L[https://]"},
      // Openers next to other scripts and to ill-formed UTF-8.
      {"日本 *x* é_y_", "M[*] I[x] M[*]"},
      {"ü`c` \xe2\x82*i* \xff[a](b)", "C[`c`] M[*] I[i] M[*] M[[] L[a] M[](b)]"},
      {"\xc3https://x.org", "L[https://x.org]"},
      {"éhttps://x.org", ""},
  };
  for (auto [text, want] : cases) {
    std::string expected = want;
    if (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(render(text), expected) << text;
  }
}

TEST(Markdown, SpanOffsetsAcrossLines) {
  editor::Theme theme;
  auto spans = markdown_spans("x\n# é\n", theme);
  ASSERT_EQ(spans.size(), 2u);
  // "x\n" takes bytes 0 and 1, so "# " spans 2..4 and the two-byte "é" spans 4..6; the trailing
  // line feed adds no span.
  EXPECT_EQ(spans[0], (MarkdownSpan{2, 4, K::Marker}));
  EXPECT_EQ(spans[1], (MarkdownSpan{4, 6, K::Heading}));
}

// A list scanned into again holds only the newest text's spans, fence state included, and
// keeps the memory it had.
TEST(Markdown, ReusedSpanListHoldsOnlyTheNewestScan) {
  editor::Theme theme;
  std::vector<MarkdownSpan> spans;
  // 3 spans for each bold word, 1 for the code, 3 for the link and 1 for the URL make 11, plus the
  // fence line and the unclosed line after it make 13.
  markdown_spans("**a** **b** `c` [l](u) https://x.org\n```\nunclosed fence", spans);
  ASSERT_EQ(spans.size(), 13u);
  // Kept to show that a smaller second scan refills the same storage rather than reallocating.
  const MarkdownSpan* memory = spans.data();
  markdown_spans("# x\n*i*", spans);
  EXPECT_EQ(spans, markdown_spans("# x\n*i*", theme));
  EXPECT_EQ(spans.data(), memory);
  markdown_spans("", spans);
  EXPECT_TRUE(spans.empty());
}

// The highlighter's kept list does not carry one text's spans into the next.
TEST(Markdown, HighlighterCallsAreIndependent) {
  editor::Theme theme;
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "**b** `c`\n";
  // Each line gives four spans: two markers around the bold text, and the code span.
  EXPECT_EQ(markdown_highlighter(big, theme).size(), 3000u * 4);
  auto small = markdown_highlighter("x *i*", theme);
  ASSERT_EQ(small.size(), 3u);
  // In "x *i*" the marker sits at byte 2, so the italic text starts at 3.
  EXPECT_EQ(small[1].start, 3u);
  EXPECT_TRUE(small[1].italic);
  EXPECT_TRUE(markdown_highlighter("plain", theme).empty());
}

// The editor's highlighter hands out the same list, frame after frame, with the spans of
// that frame's text; a list far larger than the text needs is let go.
TEST(Markdown, TheEditorsHighlighterKeepsItsList) {
  editor::Theme theme;
  auto styles = [](const std::vector<editor::HighlightSpan>& spans) {
    std::vector<std::tuple<size_t, size_t, bool, bool, bool, bool, bool>> out;
    for (const auto& s : spans)
      out.emplace_back(s.start, s.end, s.color.has_value(), s.bold, s.italic, s.monospace,
                       s.underline);
    return out;
  };
  editor::Highlighter highlight(markdown_highlight);
  std::string text;
  for (int i = 0; i < 100; ++i) text += "**b** `c`\n";
  // Comparing data() across calls shows the highlighter hands back the same kept buffer while its
  // size fits the text.
  const editor::HighlightSpan* memory = highlight(text, theme).data();
  text += "plain";
  EXPECT_EQ(highlight(text, theme).data(), memory);
  // Removes exactly "**b** `c`\n", ten bytes.
  text.erase(0, 10);  // one line fewer
  EXPECT_EQ(highlight(text, theme).data(), memory);
  EXPECT_EQ(styles(highlight(text, theme)), styles(markdown_highlighter(text, theme)));
  EXPECT_EQ(styles(highlight("x *i*", theme)), styles(markdown_highlighter("x *i*", theme)));

  std::string big;
  for (int i = 0; i < 3000; ++i) big += "**b** `c`\n";
  EXPECT_EQ(highlight(big, theme).size(), 3000u * 4);
  EXPECT_TRUE(highlight("plain", theme).empty());
  // After a 12000-span result, a small text's result has given up most of that capacity.
  EXPECT_LT(highlight("plain", theme).capacity(), 3000u * 4);
  // A highlighter that makes a new list each time is handed out the same way.
  editor::Highlighter made([](std::string_view t, const editor::Theme&) {
    editor::HighlightSpan all;
    all.end = t.size();
    return std::vector<editor::HighlightSpan>{all};
  });
  EXPECT_EQ(made("abc", theme).at(0).end, 3u);
}

TEST(Markdown, LinkAndUrlLengths) {
  EXPECT_EQ(link_len("[a](b)"), 6u);
  EXPECT_EQ(link_len("[text](http://x) tail"), 16u);
  // A space in the target, text that does not start with '[', or anything between ']' and '('
  // gives no link.
  EXPECT_EQ(link_len("[a](b c)"), std::nullopt);
  EXPECT_EQ(link_len("a](b)"), std::nullopt);
  EXPECT_EQ(link_len("[a]b(c)"), std::nullopt);
  // Trailing punctuation is not part of the URL: the 16-byte text yields 15, and so does the
  // version ending in "?!),.:;".
  EXPECT_EQ(url_len("https://x.org/p."), 15u);
  EXPECT_EQ(url_len("https://x.org/p?!),.:; rest"), 15u);
  EXPECT_EQ(url_len("https://x.org\u00a0more"), 13u);  // no-break space is white space
  // Text that is not a URL has length 0, not nullopt.
  EXPECT_EQ(url_len("..."), 0u);
}

TEST(Markdown, HighlighterStyles) {
  // A built theme gives the spans concrete colours to compare.
  editor::Theme theme = tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::Darcula,
                                                        tavlin_core::theme::Appearance::Dark);
  auto spans = markdown_highlighter("`c` [l](u)", theme);
  // The code span, then '[' marker, link text "l" and "](u)" marker.
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_TRUE(spans[0].monospace);
  EXPECT_TRUE(tavlin_core::theme::same_bits(*spans[0].color, theme.accent));
  EXPECT_TRUE(tavlin_core::theme::same_bits(*spans[1].color, theme.muted));
  EXPECT_TRUE(spans[2].underline);
  EXPECT_FALSE(spans[2].bold || spans[2].italic || spans[2].monospace);
}

}  // namespace
}  // namespace tavlin::markdown
