/*
 * Builds editor entities from a FieldSpec: it picks a one- or multi-line editor, applies font,
 * wrap and highlighter, then fills in the starting text once the entity exists. The two readers
 * return an entity's text and focus handle.
 */
#include "app/accessories/fields.h"

#include "app/hotkeys/hotkey_label.h"

namespace tavlin::accessories {

FieldSpec note_search_spec() {
  // Built on the first call only. The returned spec holds a string_view into this string, so it
  // has to outlive every spec.
  static const std::string placeholder = "Search  " + hotkeys::keystroke_label("cmd-f");
  return {placeholder, std::nullopt, 13, true, false};
}

ui::Entity<Field> new_field(ui::App& app, const FieldSpec& spec, std::string text,
                            std::optional<editor::Highlighter> highlighter) {
  Field field = spec.single_line ? Field::one_line(spec.font_size, std::string(spec.placeholder))
                                 : Field::multi_line(spec.font_size, std::string(spec.placeholder));
  if (spec.font_family) field.font_family = std::string(*spec.font_family);
  field.soft_wrap = spec.soft_wrap;
  field.escape_emits = false;
  field.highlighter = std::move(highlighter);
  auto entity = app.new_entity(std::move(field));
  // The text is set through update because set_text needs the field's context. An empty text skips
  // this step.
  if (!text.empty())
    entity.update(app, [&](Field& f, Field::Cx& cx) { f.set_text(std::move(text), cx); });
  return entity;
}

const std::string& field_text(ui::App& app, const ui::Entity<Field>& field) {
  return field.read(app).text();
}

ui::FocusHandle field_focus(ui::App& app, const ui::Entity<Field>& field) {
  return field.read(app).focus_handle;
}

}  // namespace tavlin::accessories
