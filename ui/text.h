// Text: fonts, styles, shaped lines and the text system that shapes them.
//
// Text positions are byte offsets into UTF-8. A shaped line holds one glyph per character
// (code point) with its x from the line's start; wrapping is computed from those positions
// so both backends wrap alike.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/color.h"

namespace ui {

struct Font {
  std::string family;  // empty: the user-interface font
  float weight = 400;
  bool italic = false;
  friend bool operator==(const Font&, const Font&) = default;
};

struct UnderlineStyle {
  float thickness = 1;
  std::optional<Hsla> color;  // none: the text colour
  bool wavy = false;
  friend bool operator==(const UnderlineStyle&, const UnderlineStyle&) = default;
};

// A run of `len` bytes in one style.
struct TextRun {
  size_t len = 0;
  Font font;
  Hsla color = black();
  std::optional<Hsla> background;
  std::optional<UnderlineStyle> underline;
  bool strikethrough = false;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct FontMetrics {
  float ascent = 0;
  float descent = 0;
};

struct ShapedGlyph {
  size_t index = 0;  // byte index of the character it draws
  float x = 0;
};

struct ShapedLine {
  std::string text;
  float font_size = 0;
  float width = 0;
  float ascent = 0;
  float descent = 0;
  std::vector<ShapedGlyph> glyphs;
  std::vector<TextRun> runs;

  size_t len() const { return text.size(); }
  // The x of the first glyph at or after `index`; the width when there is none.
  float x_for_index(size_t index) const;
  // The character boundary closest to `x`; past the last glyph, the line's length (a
  // one-byte line gives 1 beyond half its width, else 0).
  size_t closest_index_for_x(float x) const;
  // The character under `x`, if any.
  std::optional<size_t> index_for_x(float x) const;
};

// A shaped logical line with the byte indices where continuation rows start.
struct WrappedLine {
  ShapedLine line;
  std::vector<size_t> wrap_boundaries;
  float line_height = 0;

  size_t rows() const { return wrap_boundaries.size() + 1; }
  float height() const { return line_height * static_cast<float>(rows()); }
  // The widest row.
  float width() const;
};

// Row starts for `line` wrapped at `width`: breaks after spaces when possible, inside a
// word when it is wider than the row. Spaces at a row's end may hang past the width.
std::vector<size_t> wrap_boundaries(const ShapedLine& line, float width);

class TextSystem {
 public:
  virtual ~TextSystem() = default;
  // One line, no line breaks; runs cover the text's bytes in order.
  virtual ShapedLine shape_line(std::string_view text, float font_size,
                                const std::vector<TextRun>& runs) = 0;
  virtual FontMetrics metrics(const Font& font, float font_size) = 0;

  // Shapes through a cache kept for the current and the previous frame; the result carries
  // this call's runs (colours and decorations are not part of the cache key).
  ShapedLine shape_line_cached(std::string_view text, float font_size,
                               const std::vector<TextRun>& runs);
  // One wrapped line per logical line ("\n" separates them; a text ending in "\n" has a
  // last empty line). Runs cover the whole text, newlines included.
  std::vector<WrappedLine> shape_text(std::string_view text, float font_size,
                                      const std::vector<TextRun>& runs,
                                      std::optional<float> wrap_width, float line_height);
  // Called by the window after each frame.
  void end_frame();

 private:
  std::unordered_map<std::string, std::unique_ptr<ShapedLine>> current_, previous_;
};

// Splits `runs` to the byte range [start, end) of the text they cover.
std::vector<TextRun> slice_runs(const std::vector<TextRun>& runs, size_t start, size_t end);

// Length in bytes of the UTF-8 sequence starting with `lead` (1 for invalid bytes).
size_t utf8_sequence_length(unsigned char lead);

}  // namespace ui
