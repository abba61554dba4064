// The one-time launch sequence: everything the running application stands on, in order.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clipboard/clipboard_history.h"
#include "app/launch/launch_args.h"
#include "app/panel/panel_bridge.h"
#include "app/panel/panel_commands.h"
#include "app/shell/bench.h"
#include "app/workbench/notes_folder_chooser.h"
#include "base/expected.h"
#include "core/accessory/accessory.h"
#include "store/database.h"
#include "ui/app.h"
#include "ui/window.h"

namespace tavlin {

using Accessories = std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>>;

// What launch takes from the desktop. The program fills it from the X11 layer; tests
// script it. An empty function means the service is missing here.
struct LaunchServices {
  PanelBridge panel;
  // Installs the hot-key singleton and registers `hotkey`; the error text on failure.
  std::function<tavlin_base::Status<std::string>(ui::App&, ui::Sender<PanelCommand>,
                                                 const std::string& hotkey)>
      register_hotkey;
  // The Settings page's hot-key registration (see SettingsServices), on the singleton that
  // register_hotkey installs.
  std::function<tavlin_base::Status<std::string>(ui::App&, const std::string&)> reregister_hotkey;
  std::function<void(ui::App&)> unregister_hotkey;
  // Opens the desktop's own dialog for its global shortcut; false where there is none.
  std::function<bool(ui::App&)> configure_hotkey;
  // Makes the status item and its menu; false when the desktop has no tray now.
  std::function<bool(ui::App&, ui::Sender<PanelCommand>)> make_status_item;
  // Native panel settings on the opened window.
  std::function<void(ui::Window&)> make_panel;
  // The clipboard the clip history watches.
  clipboard::Pasteboard pasteboard;
  std::function<Accessories(ui::App&)> build_accessories;
  // The bench's report line and the process end; only with --bench.
  BenchOutput bench_output;
  // Called with the command sender before the ready line, so that whoever reads that line
  // and signals the process sees a normal quit.
  std::function<void(ui::Sender<PanelCommand>)> commands_ready;
  // The notes-folder chooser of the Settings page.
  workbench::ChooserBridge chooser;
  // Where the data folder is; none keeps the database in memory.
  std::optional<std::filesystem::path> data_folder;
  // The data folder's database when it was opened beside the toolkit's start (as
  // tavlin_store::open_database does it); none opens it at its step.
  std::optional<tavlin_store::OpenedDatabase> opened_database;
};

// What stays alive for the life of the process.
struct LaunchedApp {
  ui::Window* panel = nullptr;
  ui::Entity<workbench::Workbench> workbench;
  ui::Subscription hide_panel_listener;
  ui::Task<void> command_loop;
  ui::Task<void> bench;
  ui::Task<void> clipboard_watcher;
  ui::Task<void> update_check;
  // Waits for the desktop's answer about the hot key, for the first start's rule.
  ui::Subscription first_start;
  // A sender for those outside the toolkit (the quit signals).
  std::optional<ui::Sender<PanelCommand>> commands;
};

// Runs once, on the main thread, when the toolkit has started.
LaunchedApp launch_app(const LaunchArgs& args, ui::App& app, LaunchServices services);

// The first start's rule, for a desktop without a tray: once the hot key is settled (in a
// Wayland session the desktop answers after launch), shows the panel unless a key opens it
// from anywhere, saying so. `shown`: a show is already on its way. Keep the subscription
// until then.
ui::Subscription show_if_unreachable(ui::App& app, ui::Sender<PanelCommand> commands, bool shown);

// The panel's window options: 720 × 480, centred on the primary display, a hidden
// pop-up that takes no focus when opened.
ui::WindowOptions panel_window_options(std::optional<ui::Bounds> primary_display);

}  // namespace tavlin
