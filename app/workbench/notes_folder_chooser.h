// The notes folder picked with the desktop's folder chooser, from the Settings page's
// "Choose…" button. The panel is kept open and dropped below the chooser while it is up,
// then floats and takes the keyboard again; the chosen folder goes into `notes_folder`.
// The accessories' folder requests end the same way (return_from_dialog).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ui/app.h"
#include "ui/task.h"
#include "ui/window.h"

namespace tavlin::workbench {

class Workbench;

// The chooser's side of the desktop. An empty function is missing here. Launch also sets it
// app-wide: the accessories ask for their folders through it too.
struct ChooserBridge {
  using Answer = std::function<void(std::optional<std::filesystem::path>)>;
  // What a chooser asks: its title, the word on its button (empty: the chooser's own) and
  // where it starts (none: where the desktop's chooser starts).
  struct Request {
    std::string title;
    std::string accept;
    std::optional<std::filesystem::path> start;
  };
  // Opens a folders-only chooser in front of the panel, with the keyboard, and returns at
  // once. The answer comes later, on the main thread: the folder, or nothing when
  // cancelled. An answer never given (the function dropped) counts as a cancel.
  std::function<void(const Request&, Answer)> choose_folder;
  // The panel above other windows (true), or at the normal level (false).
  std::function<void(bool)> set_floating;
};

// A dialog opened over the panel has gone: the panel floats again, the dialog's hold on it
// ends, and the panel command task shows it (the user may have hidden it meanwhile) and
// gives it the keyboard back; where the window manager keeps the keyboard elsewhere, that
// is a focus loss.
void return_from_dialog(ui::App& app, const ChooserBridge& bridge);

// Sets KeepOpen, lowers the panel, opens the chooser and leaves the answer to
// store_chosen_notes_folder.
void choose_notes_folder(Workbench& wb, ui::Window& window, ui::Context<Workbench>& cx);

// Waits for the chooser's answer, returns to the panel and stores a chosen folder ("unset"
// when it is the default one) through the change rule.
ui::Task<void> store_chosen_notes_folder(
    ui::App& app, ui::OneshotReceiver<std::optional<std::filesystem::path>> answer,
    ChooserBridge bridge, ui::WeakEntity<Workbench> workbench);

}  // namespace tavlin::workbench
