#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Called with the whole text and the current theme at every layout; returns spans
// ordered by start that do not overlap.
using Highlighter = std::function<std::vector<HighlightSpan>(std::string_view, const Theme&)>;

// What an owner shows at the right of one logical line.
struct Annotation {
  std::shared_ptr<const std::string> text;
  Hsla color;
};

}  // namespace tavlin::editor
