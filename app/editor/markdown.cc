/*
 * Finds Markdown-style markup in a note, line by line, and turns it into editor highlight spans.
 * For each line, Scanner first tries the block rules from the line's first non-blank character:
 * code fences, headings, quotes, and list and task markers. What is left of the line goes to an
 * inline pass for code, bold, italics, links and bare web addresses. The only state carried from
 * one line to the next is whether a code fence is open. markdown_highlight maps each span kind to
 * theme colours and style flags.
 */
#include "app/editor/markdown.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

namespace tavlin::markdown {

namespace {

using Kind = MarkdownSpanKind;

// The highlighter's span list keeps up to this many spans' memory whatever the note's size.
constexpr size_t kKeptSpans = 4096;

// Decodes the character at i; invalid bytes read as U+FFFD one byte long.
UChar32 char_at(std::string_view s, size_t i, size_t* next) {
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c;
  // pos moves past the decoded character, and a negative c marks an ill-formed sequence.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  *next = static_cast<size_t>(pos);
  return c < 0 ? 0xFFFD : c;
}

UChar32 char_before(std::string_view s, size_t i) {
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c;
  // U8_PREV steps back from i without going below 0, so callers ask only for i > 0.
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, pos, c);
  return c < 0 ? 0xFFFD : c;
}

bool is_white(UChar32 c) {
  // In ASCII, space and tab through carriage return count as white; other characters use Unicode's
  // White_Space property.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool is_word(UChar32 c) {
  // The underscore is not a word character here. Non-ASCII letters and numbers are, so "é*x*" does
  // not open italics.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Scanner {
 public:
  Scanner(std::string_view text, std::vector<MarkdownSpan>& spans) : text_(text), spans_(spans) {
    // The caller's list is emptied first so that a reused list starts fresh.
    spans_.clear();
  }

  void run() {
    size_t s = 0;
    while (true) {
      // Each line excludes its line feed, and a text ending in "\n" still scans a last, empty
      // line.
      size_t lf = text_.find('\n', s);
      size_t e = lf == std::string_view::npos ? text_.size() : lf;
      line(s, e);
      if (lf == std::string_view::npos) break;
      s = lf + 1;
    }
  }

 private:
  void add(size_t start, size_t end, Kind kind) {
    if (end > start) spans_.push_back({start, end, kind});
  }

  bool starts(size_t at, size_t end, std::string_view prefix) const {
    return end - at >= prefix.size() && text_.substr(at, prefix.size()) == prefix;
  }

  void line(size_t s, size_t e) {
    size_t ts = s;
    // Leading whitespace is skipped only to test the rules: fence and code lines are still marked
    // from s.
    while (ts < e) {
      size_t next;
      if (!is_white(char_at(text_, ts, &next))) break;
      ts = next;
    }
    // Both the opening and the closing fence line are shown as code.
    if (starts(ts, e, "```")) {
      in_fence_ = !in_fence_;
      add(s, e, Kind::Code);
      return;
    }
    if (in_fence_) {
      add(s, e, Kind::Code);
      return;
    }
    size_t hashes = 0;
    while (ts + hashes < e && text_[ts + hashes] == '#') ++hashes;
    // One to six hashes followed by a space make a heading. For example, "## Title" marks [ts, ts
    // + 3) and makes the rest a heading; "#tag" and seven hashes do not.
    if (hashes >= 1 && hashes <= 6 && ts + hashes < e && text_[ts + hashes] == ' ') {
      add(ts, ts + hashes + 1, Kind::Marker);
      add(ts + hashes + 1, e, Kind::Heading);
      return;
    }
    // A quote is a lone ">" or a line starting "> ". The whole line is quoted and gets no inline
    // styling.
    if ((e - ts == 1 && text_[ts] == '>') || starts(ts, e, "> ")) {
      add(ts, e, Kind::Quote);
      return;
    }
    size_t p = ts;
    size_t marker = 0;
    if (starts(ts, e, "- ") || starts(ts, e, "* ") || starts(ts, e, "+ ")) {
      marker = 2;
    } else {
      size_t digits = 0;
      while (ts + digits < e && is_digit(text_[ts + digits])) ++digits;
      // An ordered marker is digits, then ". ". For example, "12. item" gives a 4-byte marker.
      if (digits > 0 && starts(ts + digits, e, ". ")) marker = digits + 2;
    }
    if (marker) {
      add(ts, ts + marker, Kind::Marker);
      p = ts + marker;
      // A box may follow a list marker. A ticked box followed by text marks the rest of the line
      // as done and skips the inline pass. An unticked box, or a ticked one with nothing after it,
      // goes on to the inline pass.
      if (e - p >= 4) {
        std::string_view box = text_.substr(p, 4);
        bool ticked = box == "[x] " || box == "[X] ";
        if (ticked || box == "[ ] ") {
          add(p, p + 4, Kind::Marker);
          p += 4;
          if (ticked && p < e) {
            add(p, e, Kind::DoneTask);
            return;
          }
        }
      }
    }
    // p lies past any markers, so the inline pass never sees them.
    inline_scan(p, e);
  }

  void inline_scan(size_t begin, size_t end) {
    // Only these bytes can open an inline rule. They are ASCII, and no UTF-8 sequence,
    // well-formed or not, takes an ASCII byte as its continuation, so jumping from one to
    // the next lands on the same character starts as stepping character by character.
    static constexpr auto kOpens = [] {
      std::array<bool, 256> table{};
      for (unsigned char c : std::string_view("`*_[h")) table[c] = true;
      return table;
    }();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    size_t v = begin;
    while (v < end) {
      while (v < end && !kOpens[bytes[v]]) ++v;
      if (v == end) return;
      if (size_t consumed = inline_rule(begin, v, end)) {
        v = consumed;
        continue;
      }
      // No rule matched at this opener, so the scan moves on by one byte.
      ++v;
    }
  }

  // Applies the first inline rule at v; returns the position after what it
  // consumed, or 0 when none applies.
  size_t inline_rule(size_t begin, size_t v, size_t end) {
    const char c = text_[v];
    // Closers are searched only up to the line's end, so a delimiter on a later line never closes
    // this one.
    const std::string_view range = text_.substr(0, end);
    if (c == '`') {
      // An unclosed backtick matches no other rule, so it returns 0 below.
      size_t close = range.find('`', v + 1);
      if (close != std::string_view::npos) {
        add(v, close + 1, Kind::Code);
        return close + 1;
      }
    }
    if (starts(v, end, "**")) {
      size_t close = range.find("**", v + 2);
      // The bold text must be non-empty: "****" is not bold and goes on to the italic check.
      if (close != std::string_view::npos && close > v + 2) {
        add(v, v + 2, Kind::Marker);
        add(v + 2, close, Kind::Bold);
        add(close, close + 2, Kind::Marker);
        return close + 2;
      }
    }
    // Only italics and bare addresses care whether v follows a word.
    const bool may_follow = c == '*' || c == '_' || c == 'h';
    // begin is the start of the inline region, so an opener right after a list or task marker
    // never counts as following a word.
    const bool follows_word = may_follow && v > begin && is_word(char_before(text_, v));
    if (!follows_word && (c == '*' || c == '_')) {
      if (size_t after = italic(v, end)) return after;
    }
    if (c == '[') {
      if (auto length = link_len(text_.substr(v, end - v))) {
        // link_len found the same "](" within this line, so text_end lies inside it.
        size_t text_end = text_.find("](", v);
        add(v, v + 1, Kind::Marker);
        add(v + 1, text_end, Kind::Link);
        add(text_end, v + *length, Kind::Marker);
        return v + *length;
      }
    }
    if (!follows_word && (starts(v, end, "https://") || starts(v, end, "http://"))) {
      size_t length = url_len(text_.substr(v, end - v));
      if (length) {
        add(v, v + length, Kind::Link);
        return v + length;
      }
    }
    return 0;
  }

  size_t italic(size_t v, size_t end) {
    const char delimiter = text_[v];
    if (v + 1 >= end) return 0;
    size_t after_open;
    UChar32 next = char_at(text_, v + 1, &after_open);
    // The opener may not be followed by a space or by itself. For example, "* a*" and "__a_" are
    // not italic.
    if (next == static_cast<UChar32>(delimiter) || next == ' ') return 0;
    size_t close = text_.substr(0, end).find(delimiter, v + 1);
    if (close == std::string_view::npos || close <= v + 1) return 0;
    // A space before the closer cancels the match rather than looking for a later closer.
    if (text_[close - 1] == ' ') return 0;
    if (close + 1 < end) {
      size_t ignored;
      // A word character right after the closer cancels the match, so in "_a_b" nothing is italic.
      if (is_word(char_at(text_, close + 1, &ignored))) return 0;
    }
    add(v, v + 1, Kind::Marker);
    add(v + 1, close, Kind::Italic);
    add(close, close + 1, Kind::Marker);
    return close + 1;
  }

  std::string_view text_;
  bool in_fence_ = false;
  std::vector<MarkdownSpan>& spans_;
};

}  // namespace

size_t url_len(std::string_view slice) {
  size_t end = 0;
  while (end < slice.size()) {
    size_t next;
    if (is_white(char_at(slice, end, &next))) break;
    end = next;
  }
  while (end > 0 && std::string_view("?!),.:;").find(slice[end - 1]) != std::string_view::npos)
    --end;
  return end;
}

std::optional<size_t> link_len(std::string_view slice) {
  // The form is "[text](address)": the text must be non-empty and contain no brackets, and the
  // address must be non-empty and contain no space. The result counts bytes through the ")", so
  // "[a](b) c" gives 6.
  if (slice.empty() || slice[0] != '[') return std::nullopt;
  size_t text_end = slice.find("](", 1);
  if (text_end == std::string_view::npos || text_end == 1) return std::nullopt;
  std::string_view link_text = slice.substr(1, text_end - 1);
  if (link_text.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  size_t address_start = text_end + 2;
  size_t close = slice.find(')', address_start);
  if (close == std::string_view::npos || close == address_start) return std::nullopt;
  if (slice.substr(address_start, close - address_start).find(' ') != std::string_view::npos)
    return std::nullopt;
  return close + 1;
}

void markdown_spans(std::string_view text, std::vector<MarkdownSpan>& spans) {
  Scanner(text, spans).run();
}

std::vector<MarkdownSpan> markdown_spans(std::string_view text, const editor::Theme&) {
  // The theme is not used, so the spans depend on the text alone.
  std::vector<MarkdownSpan> spans;
  markdown_spans(text, spans);
  return spans;
}

void markdown_highlight(std::string_view text, const editor::Theme& theme,
                        std::vector<editor::HighlightSpan>& out) {
  // The editor highlights on the main thread at every frame: one list per thread keeps its
  // memory from frame to frame. A list far larger than the note's needs is let go, so one
  // huge note does not hold its memory for the rest of the session.
  thread_local std::vector<MarkdownSpan> spans;
  markdown_spans(text, spans);
  out.clear();
  // There is one highlight per Markdown span, in the same order.
  out.reserve(spans.size());
  for (const MarkdownSpan& span : spans) {
    editor::HighlightSpan h;
    h.start = span.start;
    h.end = span.end;
    switch (span.kind) {
      case Kind::Marker:
        h.color = theme.muted;
        break;
      case Kind::Heading:
      case Kind::Bold:
        h.bold = true;
        break;
      case Kind::Italic:
        h.italic = true;
        break;
      case Kind::Code:
        h.color = theme.accent;
        h.monospace = true;
        break;
      case Kind::Link:
        h.color = theme.accent;
        h.underline = true;
        break;
      case Kind::Quote:
        h.color = theme.muted;
        h.italic = true;
        break;
      case Kind::DoneTask:
        h.color = theme.muted;
        break;
    }
    out.push_back(h);
  }
  // Shrinking happens after the spans are copied out. For example, a capacity of 20000 holding 100
  // spans is freed, while any capacity up to 4096 is kept.
  if (spans.capacity() > kKeptSpans && spans.capacity() / 4 > spans.size())
    std::vector<MarkdownSpan>().swap(spans);
}

// This has the shape of Highlighter's make form, a new list per call; markdown_highlight has the
// shape of its fill form.
std::vector<editor::HighlightSpan> markdown_highlighter(std::string_view text,
                                                        const editor::Theme& theme) {
  std::vector<editor::HighlightSpan> out;
  markdown_highlight(text, theme, out);
  return out;
}

}  // namespace tavlin::markdown
