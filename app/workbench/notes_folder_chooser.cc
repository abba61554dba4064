#include "app/workbench/notes_folder_chooser.h"

#include "app/workbench/workbench.h"
#include "core/settings/global.h"

namespace tavlin::workbench {

void choose_notes_folder(Workbench& wb, ui::Window&, ui::Context<Workbench>& cx) {
  ui::App& app = cx.app();
  hold_panel_open(app);
  auto [tx, rx] = ui::oneshot<std::optional<std::filesystem::path>>();
  if (wb.chooser.set_floating) wb.chooser.set_floating(false);
  // It opens in the folder in use.
  const auto& settings = tavlin_core::settings::global_settings(app);
  std::optional<std::filesystem::path> start =
      settings.notes_folder ? settings.notes_folder : tavlin_core::settings::default_notes_folder();
  if (std::error_code error; start && !std::filesystem::is_directory(*start, error))
    start = std::nullopt;
  if (wb.chooser.choose_folder)
    wb.chooser.choose_folder(
        {"Choose the notes folder", "Use Folder", std::move(start)},
        [tx = std::move(tx)](std::optional<std::filesystem::path> folder) mutable {
          tx.send(std::move(folder));
        });
  // Without a chooser the sender is gone already: the task restores everything at once.
  app.spawn(store_chosen_notes_folder(app, std::move(rx), wb.chooser, cx.weak_entity())).detach();
}

void return_from_dialog(ui::App& app, const ChooserBridge& bridge) {
  // Floating again before the hold ends, so that the panel never drops behind a window
  // while focus loss could hide it.
  if (bridge.set_floating) bridge.set_floating(true);
  release_panel_open(app);
  if (auto* commands = app.try_global<PanelCommands>()) {
    commands->sender.send(PanelCommand::show(app.now()));
    commands->sender.send(PanelCommand::refocus());
  }
}

ui::Task<void> store_chosen_notes_folder(
    ui::App& app, ui::OneshotReceiver<std::optional<std::filesystem::path>> answer,
    ChooserBridge bridge, ui::WeakEntity<Workbench> workbench) {
  std::optional<std::optional<std::filesystem::path>> got = co_await answer;
  return_from_dialog(app, bridge);
  if (!workbench.alive()) co_return;
  if (!got || !*got || (*got)->empty()) co_return;
  std::optional<std::filesystem::path> value = **got;
  if (auto fallback = tavlin_core::settings::default_notes_folder();
      fallback && tavlin_core::settings::same_path(*value, *fallback))
    value.reset();
  tavlin_core::settings::change_settings(
      app, [&](tavlin_core::settings::Settings& s) { s.notes_folder = value; });
}

}  // namespace tavlin::workbench
