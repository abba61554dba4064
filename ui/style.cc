/*
 * Resolves the text style at an element: line height falls back to a value derived from the font
 * size, a refinement overrides only the fields it sets, and run() copies the drawing attributes
 * into a TextRun of a given length.
 */
#include "ui/style.h"

#include <cmath>

namespace ui {

float TextStyle::resolved_line_height() const {
  if (line_height) return *line_height;
  // With no explicit height, 14 px gives 21; 15 px gives 22.5, rounded to 23.
  return std::round(font_size * 1.5f);
}

TextStyle TextStyle::refined(const TextStyleRefinement& r) const {
  // Starting from a copy keeps inherited values for every field the refinement leaves unset.
  TextStyle s = *this;
  if (r.color) s.color = *r.color;
  if (r.font_size) s.font_size = *r.font_size;
  if (r.line_height) s.line_height = *r.line_height;
  if (r.font_family) s.font.family = *r.font_family;
  if (r.font_weight) s.font.weight = *r.font_weight;
  if (r.italic) s.font.italic = *r.italic;
  if (r.wrap) s.wrap = *r.wrap;
  if (r.break_words) s.break_words = *r.break_words;
  if (r.break_after) s.break_after = *r.break_after;
  if (r.underline) s.underline = *r.underline;
  if (r.strikethrough) s.strikethrough = *r.strikethrough;
  return s;
}

TextRun TextStyle::run(size_t len) const {
  TextRun r;
  r.len = len;
  r.font = font;
  r.color = color;
  r.underline = underline;
  r.strikethrough = strikethrough;
  return r;
}

}  // namespace ui
