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

// The family of fixed-width text (code, the calculator's sheet): not a font's own name but
// the generic one, which each backend resolves to the desktop's monospace font.
inline constexpr char kMonospaceFamily[] = "monospace";

// What ends a line cut to fit its width.
inline constexpr char kEllipsis[] = "\u2026";

// Tabs stop every kTabStop px from the start of the row they are drawn on, as Qt lays out a
// line. A text system shapes a line as one row, its tabs reaching stops from the line's start;
// on the later rows of a wrapped line they reach stops from that row's start instead, which
// the wrap, RowPositions and painting take into account.
inline constexpr float kTabStop = 80;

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

// A stretch of a shaped line laid out on its own, its glyphs placed from its own start. A text
// system shapes a long line in pieces, and an edited line keeps (shares) the pieces the edit
// did not reach, so a keystroke in a long line reshapes a few pieces rather than the line.
struct GlyphPiece {
  std::vector<ShapedGlyph> glyphs;  // index and x from the piece's start
  size_t len = 0;                   // bytes
  double advance = 0;               // from this piece's x to the next piece's
  double width = 0;                 // where the line ends when this piece is its last
  // For the text system that made it: its length in its own units, its line's extent.
  size_t units = 0;
  float ascent = 0;
  float descent = 0;
};

struct ShapedLine {
  struct Piece {
    size_t start = 0;        // byte offset in the line
    size_t first_glyph = 0;  // number of glyphs in the pieces before
    // The piece's x, summed from the pieces' advances in a double: with positions in Qt's
    // 1/64 px, sums and differences are exact, so a shifted piece keeps its glyphs' distances.
    double x = 0;
    std::shared_ptr<const GlyphPiece> glyphs;
  };

  std::string text;
  float font_size = 0;
  float width = 0;
  float ascent = 0;
  float descent = 0;
  std::vector<Piece> pieces;  // in text order
  std::vector<TextRun> runs;

  size_t len() const { return text.size(); }
  // One glyph per character, in text order; x is the piece's x plus the glyph's, as a float.
  size_t glyph_count() const;
  ShapedGlyph glyph(size_t i) const;
  // The glyphs as one piece (a text system that shapes a line whole).
  void set_glyphs(std::vector<ShapedGlyph> glyphs, double width);
  // Places pieces one after the other from x = 0 (start, first_glyph and x from their order).
  void place_pieces();

  // Walks the glyphs in order.
  class GlyphCursor {
   public:
    GlyphCursor(const ShapedLine& line, size_t piece, size_t k) : line_(&line), p_(piece), k_(k) {}
    bool done() const { return p_ >= line_->pieces.size(); }
    size_t index() const { return line_->pieces[p_].start + local().index; }
    // The exact x (see Piece::x).
    double x() const { return line_->pieces[p_].x + static_cast<double>(local().x); }
    ShapedGlyph operator*() const { return {index(), static_cast<float>(x())}; }
    void next() {
      if (++k_ >= line_->pieces[p_].glyphs->glyphs.size()) {
        k_ = 0;
        ++p_;
        while (p_ < line_->pieces.size() && line_->pieces[p_].glyphs->glyphs.empty()) ++p_;
      }
    }
    size_t piece() const { return p_; }

   private:
    const ShapedGlyph& local() const { return line_->pieces[p_].glyphs->glyphs[k_]; }
    const ShapedLine* line_;
    size_t p_, k_;
  };
  // The first glyph at or after byte `index`.
  GlyphCursor glyphs_from(size_t index) const;
  // Where the line ends, exactly (see Piece::x); `width` is it as a float.
  double exact_width() const;

  // The x of the first glyph at or after `index`; the width when there is none.
  float x_for_index(size_t index) const;
  // The character boundary closest to `x`; past the last glyph, the line's length (a
  // one-byte line gives 1 beyond half its width, else 0).
  size_t closest_index_for_x(float x) const;
  // The character under `x`, if any.
  std::optional<size_t> index_for_x(float x) const;
};

// Where the glyphs of one row of `line` are drawn, from the row's start: as shaped, except
// that on a row after the first (`row_start` > 0) each tab reaches the next tab stop from the
// row's start rather than from the line's. On such a row the positions are found by walking
// its glyphs, so ask in text order: an index before the one asked last starts the walk again.
class RowPositions {
 public:
  RowPositions(const ShapedLine& line, size_t row_start);
  // The x of the first glyph at or after `index`; where the line ends when there is none.
  double x(size_t index);
  // The x of `glyph`, a glyph of the row.
  double x(const ShapedLine::GlyphCursor& glyph) {
    return row_start_ == 0 ? glyph.x() - start_x_ : x(glyph.index());
  }

 private:
  const ShapedLine* line_;
  size_t row_start_;
  ShapedLine::GlyphCursor at_;  // the first glyph not yet walked past
  double start_x_ = 0;          // the row's first glyph, as shaped
  double gained_ = 0;           // how much further the tabs walked past put what follows
  size_t asked_ = 0;
};

// A shaped logical line with the byte indices where continuation rows start.
struct WrappedLine {
  ShapedLine line;
  std::vector<size_t> wrap_boundaries;
  float line_height = 0;

  size_t rows() const { return wrap_boundaries.size() + 1; }
  float height() const { return line_height * static_cast<float>(rows()); }
  // The widest row, as drawn (RowPositions).
  float width() const;
};

// The character boundary in the row [row_start, row_end] of `line` closest to `x`, an x
// from the row's start as RowPositions gives it: on the first row closest_index_for_x, on a
// later one the same within the row; past the row's last character, `row_end`.
size_t closest_index_in_row(const ShapedLine& line, size_t row_start, size_t row_end, float x);

// Row starts for `line` wrapped at `width`: breaks after spaces and tabs when possible (a tab
// is a break opportunity in Unicode's line breaking; cells copied from a table are separated
// by tabs), inside a word when it is wider than the row. Spaces and tabs at a row's end may
// hang past the width. Rows are measured as RowPositions places them.
// A word cut so ends its row after the last of the ASCII characters `break_after` that the row
// holds, else at the character that overflows: "@." cuts an e-mail address where a reader
// expects it to go on.
std::vector<size_t> wrap_boundaries(const ShapedLine& line, float width,
                                    std::string_view break_after = {});
// Row starts for `line` wrapped at `width` after spaces and tabs only: a word wider than the
// row has a row of its own and runs past the width.
std::vector<size_t> word_wrap_boundaries(const ShapedLine& line, float width);
// The same for `line`, an edit of `previous` (wrapped at the same width into `boundaries`)
// that shares its unchanged pieces (a left-to-right line, as reshape_line makes them): rows
// are wrapped again only from the row before the first changed piece until a row starts
// where one started before in the unchanged tail.
std::vector<size_t> rewrap_boundaries(const ShapedLine& previous,
                                      const std::vector<size_t>& boundaries, const ShapedLine& line,
                                      float width);

class TextSystem {
 public:
  virtual ~TextSystem() = default;
  // One line, no line breaks; runs cover the text's bytes in order.
  virtual ShapedLine shape_line(std::string_view text, float font_size,
                                const std::vector<TextRun>& runs) = 0;
  virtual FontMetrics metrics(const Font& font, float font_size) = 0;
  // `text` shaped, knowing that it is `previous` with bytes replaced between its first
  // `prefix` and its last `suffix` bytes (whose runs are as they were): the same as
  // shape_line bit for bit, sharing the pieces of `previous` the edit did not reach. By
  // default the whole line is shaped again.
  virtual ShapedLine reshape_line(const ShapedLine& previous, std::string_view text,
                                  float font_size, const std::vector<TextRun>& runs, size_t prefix,
                                  size_t suffix);
  // The start of the grapheme cluster (what a reader takes for one character: a letter with
  // its accents, an emoji sequence) that holds byte `index`. By default each code point is
  // one; a backend that knows the clusters says so.
  virtual size_t grapheme_start(std::string_view text, size_t index);

  // Shapes through a cache kept for the current and the previous frame; the result carries
  // this call's runs (colours and decorations are not part of the cache key).
  ShapedLine shape_line_cached(std::string_view text, float font_size,
                               const std::vector<TextRun>& runs);
  // One line no wider than `width`: the line shaped whole when it fits, else its start up
  // to a grapheme boundary followed by kEllipsis (in the style of the last character kept,
  // the spaces before it dropped). Only a width narrower than "…" itself leaves it wider.
  ShapedLine shape_line_ellipsized(std::string_view text, float font_size,
                                   const std::vector<TextRun>& runs, float width);
  // One wrapped line per logical line ("\n" separates them; a text ending in "\n" has a
  // last empty line). Runs cover the whole text, newlines included. Rows break as
  // wrap_boundaries breaks them, words cut after `break_after`'s characters where they can.
  std::vector<WrappedLine> shape_text(std::string_view text, float font_size,
                                      const std::vector<TextRun>& runs,
                                      std::optional<float> wrap_width, float line_height,
                                      std::string_view break_after = {});
  // Called by the window after each frame.
  void end_frame();

 private:
  std::unordered_map<std::string, std::unique_ptr<ShapedLine>> current_, previous_;
};

// Splits `runs` to the byte range [start, end) of the text they cover.
std::vector<TextRun> slice_runs(const std::vector<TextRun>& runs, size_t start, size_t end);

}  // namespace ui
