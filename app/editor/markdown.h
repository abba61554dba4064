#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "app/editor/highlight.h"

namespace tavlin::markdown {

enum class MarkdownSpanKind { Marker, Heading, Bold, Italic, Code, Link, Quote, DoneTask };

struct MarkdownSpan {
  size_t start = 0;
  size_t end = 0;
  MarkdownSpanKind kind = MarkdownSpanKind::Marker;
  bool operator==(const MarkdownSpan&) const = default;
};

// Line-by-line scan of a note's Markdown structure; spans in text order, never
// overlapping, with no nesting inside emphasis, links or code.
std::vector<MarkdownSpan> markdown_spans(std::string_view text, const editor::Theme& theme);
// The same scan into `spans`, which is emptied first and keeps its memory: a caller that
// scans at every frame keeps one list rather than taking fresh memory each time.
void markdown_spans(std::string_view text, std::vector<MarkdownSpan>& spans);

// The note editor's highlighter: markdown_spans styled with the theme's colours, written
// into `out` (emptied first, its memory kept). The scan's own list is kept per thread.
void markdown_highlight(std::string_view text, const editor::Theme& theme,
                        std::vector<editor::HighlightSpan>& out);
// The same into a new list.
std::vector<editor::HighlightSpan> markdown_highlighter(std::string_view text,
                                                        const editor::Theme& theme);

// Byte length of the web address at the start of the slice, without trailing
// "?!),.:;"; 0 when nothing remains. The caller checks the scheme.
size_t url_len(std::string_view slice);

// Byte length of a Markdown link "[text](address)" at the start of the slice.
std::optional<size_t> link_len(std::string_view slice);

}  // namespace tavlin::markdown
