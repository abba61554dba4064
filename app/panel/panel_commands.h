// The panel command task: the one consumer of PanelCommands, which shows, hides, pastes
// and quits in the order the commands arrive.
#pragma once

#include <optional>

#include "app/panel/panel_bridge.h"
#include "app/panel_command/panel_command.h"
#include "app/workbench/workbench.h"
#include "ui/app.h"
#include "ui/task.h"
#include "ui/window.h"

namespace tavlin {

// How long Paste waits after hiding before it types, and how long it then gives the
// remembered window to become active again before it leaves the text on the clipboard.
inline constexpr ui::Duration kPasteDelay = std::chrono::milliseconds(80);
inline constexpr ui::Duration kPasteTargetWait = std::chrono::milliseconds(500);
inline constexpr ui::Duration kPastePoll = std::chrono::milliseconds(20);

struct PanelState {
  ui::Window* window = nullptr;
  ui::WeakEntity<workbench::Workbench> workbench;
  PanelBridge bridge;
  // The window that was in front when the panel was last shown.
  std::optional<AppWindow> previous_app;
};

// Runs until the channel closes, which does not happen while the singleton holds a sender.
ui::Task<void> panel_command_loop(ui::App& app, ui::Receiver<PanelCommand> commands,
                                  PanelState state);

void show_panel(ui::Instant requested, PanelState& state, ui::App& app);
void hide_panel(PanelState& state, ui::App& app);

// Registered for the frame after each show: records the pending show's latency.
void on_first_frame(const ui::WeakEntity<workbench::Workbench>& workbench, ui::App& app);

// The app-wide listener of tavlin::HidePanel (bubble phase only).
ui::Subscription listen_for_hide_panel(ui::App& app, ui::Sender<PanelCommand> commands);

}  // namespace tavlin
