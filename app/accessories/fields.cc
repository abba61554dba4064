#include "app/accessories/fields.h"

#include "core/theme/theme.h"

namespace tavlin::accessories {

ui::Element Field::render(ui::Window&, ui::Context<Field>& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  auto field = ui::div()
                   .key_context(spec.single_line ? "Editor SingleLine" : "Editor")
                   .track_focus(focus)
                   .text_size(spec.font_size);
  if (spec.font_family) field.font_family(std::string(*spec.font_family));
  if (!spec.single_line) field.flex_grow(1);
  if (text.empty())
    field.child(ui::div().text_color(theme.muted).child(std::string(spec.placeholder)));
  else
    field.child(text);
  return field;
}

ui::Entity<Field> new_field(ui::App& app, const FieldSpec& spec, std::string text) {
  return app.new_entity(Field{spec, std::move(text), false, ui::FocusHandle()});
}

}  // namespace tavlin::accessories
