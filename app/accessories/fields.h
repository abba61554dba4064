// The text fields the accessories are built with, and how each is made.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/editor/editor.h"
#include "ui/app.h"

namespace tavlin::accessories {

struct FieldSpec {
  std::string_view placeholder;
  std::optional<std::string_view> font_family;  // none: the interface font
  float font_size = 13;
  bool single_line = true;
  bool soft_wrap = false;
};

inline constexpr FieldSpec kNoteEditor{"Write anything. It's saved as you type.", std::nullopt, 14,
                                       false, true};
FieldSpec note_search_spec();  // its placeholder names the key that focuses it
inline constexpr FieldSpec kSheetEditor{"Type a sum: 1200 * 25%", ui::kMonospaceFamily, 14, false,
                                        true};
inline constexpr FieldSpec kPatternField{"Pattern, such as (\\w+)@(\\w+)", ui::kMonospaceFamily, 13,
                                         true, false};
inline constexpr FieldSpec kClipSearch{"Search what you copied", std::nullopt, 13, true, false};
inline constexpr FieldSpec kQuickAdd{
    "ledig torsdag 14? \u00b7 m\u00f8te med styret fre 10 \u00b7 fredag", std::nullopt, 13, true,
    false};
inline constexpr FieldSpec kContactSearch{"Name, company, number or address", std::nullopt, 13,
                                          true, false};

using Field = editor::Editor;

// A new editor entity for `spec`, holding `text` without undo history.
ui::Entity<Field> new_field(ui::App& app, const FieldSpec& spec, std::string text = {},
                            std::optional<editor::Highlighter> highlighter = std::nullopt);

// The field's text and focus handle.
const std::string& field_text(ui::App& app, const ui::Entity<Field>& field);
ui::FocusHandle field_focus(ui::App& app, const ui::Entity<Field>& field);

}  // namespace tavlin::accessories
