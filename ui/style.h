// The style of an element: our flexbox subset, box decoration and inherited text style.
#pragma once

#include <optional>
#include <string>

#include "ui/color.h"
#include "ui/geometry.h"
#include "ui/text.h"

namespace ui {

struct Length {
  enum class Kind { Auto, Px, Fraction };
  Kind kind = Kind::Auto;
  float value = 0;

  static Length automatic() { return {}; }
  static Length px(float v) { return {Kind::Px, v}; }
  static Length fraction(float f) { return {Kind::Fraction, f}; }
  bool is_auto() const { return kind == Kind::Auto; }
  // The length against a parent size; nullopt when auto or the parent size is unknown.
  std::optional<float> resolve(std::optional<float> parent) const {
    if (kind == Kind::Px) return value;
    if (kind == Kind::Fraction && parent) return value * *parent;
    return std::nullopt;
  }
  friend bool operator==(const Length&, const Length&) = default;
};

enum class FlexDirection { Row, Column };
enum class Align { Start, End, Center, Stretch };
enum class Justify { Start, End, Center, SpaceBetween, SpaceAround };
enum class Overflow { Visible, Hidden, Scroll };
enum class Position { Relative, Absolute };

// Text properties an element sets for itself and its descendants.
struct TextStyleRefinement {
  std::optional<Hsla> color;
  std::optional<float> font_size;
  std::optional<float> line_height;  // px
  std::optional<std::string> font_family;
  std::optional<float> font_weight;
  std::optional<bool> italic;
  std::optional<bool> wrap;  // false: one row, ended with "…" where it is cut
  // false: a wrapped row breaks only between words; a word wider than the row ends in "…".
  std::optional<bool> break_words;
  // ASCII characters after which a wrapped word too wide for its row is cut, before any other.
  std::optional<std::string> break_after;
  std::optional<UnderlineStyle> underline;
  std::optional<bool> strikethrough;
};

// The resolved text style at an element.
struct TextStyle {
  Hsla color = black();
  float font_size = 14;
  std::optional<float> line_height;  // none: font size × 1.5, rounded
  Font font;
  bool wrap = true;
  bool break_words = true;
  std::string break_after;
  std::optional<UnderlineStyle> underline;
  bool strikethrough = false;

  float resolved_line_height() const;
  TextStyle refined(const TextStyleRefinement& r) const;
  TextRun run(size_t len) const;
};

struct Style {
  FlexDirection direction = FlexDirection::Column;
  Length width, height;
  Length min_width, min_height;  // auto: the content's minimum (0 when scrolling or clipping)
  Length max_width, max_height;
  Edges<float> padding;
  Edges<float> margin;
  Edges<float> border_widths;
  float gap = 0;
  Align align_items = Align::Stretch;
  std::optional<Align> align_self;
  Justify justify = Justify::Start;
  float grow = 0;
  float shrink = 1;
  Length basis;
  Position position = Position::Relative;
  Edges<std::optional<float>> inset;
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;

  std::optional<Hsla> background;
  Hsla border_color = transparent();
  float corner_radius = 0;
  TextStyleRefinement text;
  bool visible = true;
};

// What a hover style may change.
struct StyleRefinement {
  std::optional<Hsla> background = {};
  std::optional<Hsla> border_color = {};
};

}  // namespace ui
