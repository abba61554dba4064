// The custom element that lays out and paints an editor every frame.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/editor/editor.h"
#include "ui/element.h"
#include "ui/text.h"

namespace tavlin::editor {

// What prepaint hands to paint for one frame.
struct EditorPaintState {
  Theme theme;
  std::vector<ui::Bounds> selection_rects;
  ui::Bounds cursor;
  bool selection_empty = true;
  std::vector<std::pair<size_t, ui::ShapedLine>> annotations;
  std::optional<ui::ShapedLine> placeholder;
  ui::Bounds bounds;
  ui::Point origin;
  float line_height = 0;
  bool has_layout = false;
};

class EditorElement : public ui::CustomElement {
 public:
  explicit EditorElement(ui::Entity<Editor> editor) : editor_(std::move(editor)) {}
  ui::Style request_layout(ui::Window& window, ui::App& app) override;
  void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
  void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

 private:
  // This frame's layout of the editor's text: highlighted, marked, wrapped to `width` less
  // the annotation column, reusing the last frame's unchanged lines.
  static EditorLayout lay_out(Editor& e, ui::TextSystem& ts, const ui::TextRun& base,
                              const Theme& theme, float width);

  ui::Entity<Editor> editor_;
  EditorPaintState state_;
};

// The theme views draw with: the app's global, or the light system theme before one is set.
const Theme& current_theme(ui::App& app);
ui::Hsla to_ui(const Hsla& c);

// Styled runs over the whole text: the highlighter's accepted spans over the base style,
// the marked range underlined.
std::vector<ui::TextRun> text_runs(std::string_view text, const ui::TextRun& base,
                                   const std::vector<HighlightSpan>* spans,
                                   std::optional<ByteRange> marked);

// Lays `text` out with `runs`, reusing the lines of `previous` that are unchanged.
EditorLayout build_layout(ui::TextSystem& ts, std::string_view text, std::vector<ui::TextRun> runs,
                          float font_size, std::optional<float> wrap_width, EditorLayout* previous);

// Each present annotation whose line exists, shaped as one line, with its line index.
std::vector<std::pair<size_t, ui::ShapedLine>> shape_annotations(
    ui::TextSystem& ts, const std::vector<std::optional<Annotation>>& annotations,
    size_t line_count, const ui::TextRun& base, float font_size);

}  // namespace tavlin::editor
