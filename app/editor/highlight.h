#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/theme/theme.h"

namespace tavlin::editor {

using tavlin_core::theme::Hsla;
using tavlin_core::theme::Theme;

// One styled byte range of an editor's text.
struct HighlightSpan {
  size_t start = 0;
  size_t end = 0;
  std::optional<Hsla> color;  // none keeps the editor's text colour
  bool bold = false;
  bool italic = false;
  bool monospace = false;
  bool underline = false;
};

// Styles an editor's whole text at every layout: spans ordered by start that do not
// overlap. It keeps the list it hands out, so that a frame reuses the memory of the
// frame before (a list far larger than the text needed is let go).
//
//   Highlighter(fill)   // fill(text, theme, spans): writes into the kept list, emptied first
//   Highlighter(make)   // make(text, theme) -> std::vector<HighlightSpan>: a new list each time
class Highlighter {
 public:
  using Fill = std::function<void(std::string_view, const Theme&, std::vector<HighlightSpan>&)>;
  using Make = std::function<std::vector<HighlightSpan>(std::string_view, const Theme&)>;

  Highlighter() = default;
  template <class F>
  requires std::is_invocable_v < F&, std::string_view, const Theme&, std::vector<HighlightSpan>
  & > Highlighter(F fill) : fill_(std::move(fill)) {}
  template <class F>
  requires std::is_invocable_r_v<std::vector<HighlightSpan>, F&, std::string_view, const Theme&>
  Highlighter(F make) : make_(std::move(make)) {}

  explicit operator bool() const { return fill_ || make_; }

  // The spans of `text`, valid until the next call.
  const std::vector<HighlightSpan>& operator()(std::string_view text, const Theme& theme) {
    if (make_) {
      spans_ = make_(text, theme);
    } else {
      if (spans_.capacity() > kKeptSpans && spans_.capacity() / 4 > spans_.size())
        std::vector<HighlightSpan>().swap(spans_);
      spans_.clear();
      if (fill_) fill_(text, theme, spans_);
    }
    return spans_;
  }

 private:
  static constexpr size_t kKeptSpans = 4096;
  Fill fill_;
  Make make_;
  std::vector<HighlightSpan> spans_;
};

// What an owner shows at the right of one logical line.
struct Annotation {
  std::shared_ptr<const std::string> text;
  Hsla color;
};

}  // namespace tavlin::editor
