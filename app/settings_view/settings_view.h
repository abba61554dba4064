// The Settings page view. The workbench hosts it in its body; for now the page shows its
// title and the open-latency line, and keeps the state the workbench ends on hide.
#pragma once

#include <optional>
#include <string>

#include "ui/app.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/window.h"

namespace tavlin::settings_view {

struct SettingsView {
  // "opened in … (p95 … over … times)", after the first show.
  std::optional<std::string> latency_text;
  // The hotkey row, first in tab order; it takes focus when the page is shown.
  ui::FocusHandle first_row = ui::FocusHandle().tab_stop(true).tab_index(1);
  bool recording = false;             // a hot-key recording runs
  std::optional<size_t> editing_row;  // a row's inline editor is open

  // Ends a running recording and closes an inline row editor, storing nothing.
  void end_editing(ui::Context<SettingsView>& cx);
  ui::Element render(ui::Window& window, ui::Context<SettingsView>& cx);
};

}  // namespace tavlin::settings_view
