#include "app/settings_view/settings_view.h"

#include "core/theme/theme.h"

namespace tavlin::settings_view {

void SettingsView::end_editing(ui::Context<SettingsView>& cx) {
  if (!recording && !editing_row) return;
  recording = false;
  editing_row.reset();
  cx.notify();
}

ui::Element SettingsView::render(ui::Window&, ui::Context<SettingsView>& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  auto page = ui::div().id("settings-page").flex_col().size_full().p(16).gap(8);
  page.child(
      ui::div().id("settings-row-hotkey").track_focus(first_row).text_size(13).child("Settings"));
  page.child(ui::div().flex_grow(1));
  if (latency_text)
    page.child(ui::div().text_size(11).text_color(theme.muted).child(*latency_text));
  return page;
}

}  // namespace tavlin::settings_view
