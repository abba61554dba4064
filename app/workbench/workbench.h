// The panel's root view: a header with the product name and a hint, a sidebar of tabs
// (one per accessory, then Settings) and the body, the current accessory or the Settings
// page. It decides which accessory is current, when accessories are entered and left and
// where keyboard focus goes, and keeps the current accessory's id in the settings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/latency/latency.h"
#include "app/panel_command/panel_command.h"
#include "app/settings_view/settings_view.h"
#include "app/workbench/notes_folder_chooser.h"
#include "core/accessory/accessory.h"
#include "core/theme/theme.h"
#include "ui/app.h"
#include "ui/channel.h"
#include "ui/element.h"
#include "ui/window.h"

namespace tavlin::workbench {

class Workbench {
 public:
  Workbench(tavlin_core::accessory::AccessoryList accessories,
            ui::Entity<settings_view::SettingsView> settings_view,
            ui::Sender<PanelCommand> commands,
            std::optional<ui::Sender<latency::OpenSample>> samples)
      : accessories(std::move(accessories)),
        settings_view(std::move(settings_view)),
        commands(std::move(commands)),
        samples(std::move(samples)) {}

  ui::Element render(ui::Window& window, ui::Context<Workbench>& cx);

  tavlin_core::accessory::AccessoryList accessories;
  std::vector<ui::Duration> latency_samples;  // every show since launch, oldest first
  std::vector<ui::Subscription> subscriptions;
  std::optional<ui::Instant> pending_show;  // a show still waiting for its first frame
  ui::Entity<settings_view::SettingsView> settings_view;
  ui::Sender<PanelCommand> commands;
  std::optional<ui::Sender<latency::OpenSample>> samples;  // only with --bench
  bool settings_open = false;
  bool moved = false;  // dragged since the last show
  bool shown = false;  // the first frame after the last show was drawn
  // The panel had the keyboard since the last show: only then is a deactivation a focus
  // loss (a late one from before the show must not hide the panel again).
  bool focused_since_show = false;
  // A press on the header handed the panel to the window manager to move: its grab takes
  // the keyboard meanwhile, which is no focus loss. Over when the panel is active again or
  // the pointer moves over it.
  bool dragging = false;
  ChooserBridge chooser;  // the notes-folder chooser; set by launch
};

// Builds the workbench for `window`: the accessory list on the `accessory` setting, the
// theme for the window's appearance, the observers of activation, appearance and
// settings, and the Settings page. The caller makes it the window's root.
ui::Entity<Workbench> create_workbench(
    ui::App& app, ui::Window& window,
    std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> accessories,
    ui::Sender<PanelCommand> commands,
    std::optional<ui::Sender<latency::OpenSample>> samples = std::nullopt);

// Gives the panel's content focus: the Settings page's first row, or the current
// accessory after its on_enter.
void focus_current(Workbench& wb, ui::Window& window, ui::Context<Workbench>& cx);
// Ends what the visible content is doing before it is hidden or replaced.
void leave_current(Workbench& wb, ui::Context<Workbench>& cx);
// Writes what the current accessory keeps pending (leaving it writes it), and nothing else:
// for a process that must end without its display. The Settings page keeps nothing pending,
// and an accessory was left when it opened.
void write_pending(Workbench& wb, ui::Context<Workbench>& cx);
// Makes accessory `index` (clamped) current; saves `accessory` only when it changes. The
// accessory already current is only told so (`on_reselect`).
void select_accessory(Workbench& wb, size_t index, ui::Window& window, ui::Context<Workbench>& cx);
// Appends a sample, hands it to the bench and updates the Settings page's latency line.
void record_open_latency(Workbench& wb, ui::Duration sample, ui::Context<Workbench>& cx);

// Rebuilds the theme from the `theme` setting and `appearance`; replaces the app-wide
// theme and redraws only when it differs.
void apply_theme(ui::WindowAppearance appearance, ui::App& app);
tavlin_core::theme::Appearance to_theme_appearance(ui::WindowAppearance appearance);

// KeepOpen holds: each request that puts a system dialog over the panel takes one and
// gives it back when the dialog has gone.
void hold_panel_open(ui::App& app);
void release_panel_open(ui::App& app);

// Focus loss: sends Blur unless the window is active, `hide_on_blur` is off or KeepOpen
// is set. The workbench calls it only after the panel had focus since it was shown.
void hide_on_blur(const ui::Sender<PanelCommand>& commands, ui::Window& window, ui::App& app);

// The hint at the right of the header and whether it takes the accent colour.
struct Hint {
  std::string text;
  bool accent = false;
};
Hint hint_line(ui::App& app);

// One sidebar tab.
ui::Div tab_button(std::string element_id, std::string_view icon, std::string title,
                   std::string shortcut_hint, bool selected,
                   const tavlin_core::theme::Theme& theme);

}  // namespace tavlin::workbench
