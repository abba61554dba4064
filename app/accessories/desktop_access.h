// What the Calendar and Contacts ask of the desktop: a folder chosen by the user (their
// "access" to a vdir folder), links opened with the desktop's handler, and the panel kept
// open while a chooser has the focus. App-wide so that tests stand in for the desktop;
// without the global the real chooser and launcher run.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/theme/theme.h"
#include "ui/app.h"
#include "ui/channel.h"
#include "ui/element.h"
#include "ui/focus.h"

namespace tavlin::accessories {

struct DesktopAccess {
  // Asks the user for a folder, starting at `start`; calls `answer` once, with nothing when
  // the user cancels.
  std::function<void(const std::string& title, const std::filesystem::path& start,
                     std::function<void(std::optional<std::filesystem::path>)> answer)>
      choose_folder;
  // Opens `url`; false when no application here handles it.
  std::function<bool(const std::string& url)> open_url;
};

// Through the global when set, else the desktop's own chooser, shown once the current
// update is over (it is modal).
void choose_folder(ui::App& app, const std::string& title, const std::filesystem::path& start,
                   std::function<void(std::optional<std::filesystem::path>)> answer);

// Through the global when set, else `xdg-open`, after checking that some application is
// registered for the URL's scheme.
bool open_url(ui::App& app, const std::string& url);

// One more (or one fewer) request holding the panel open against focus loss. Each request
// releases only its own hold, so overlapping requests cannot let the panel hide under an
// open dialog.
void hold_panel_open(ui::App& app);
void release_panel_open(ui::App& app);

// A folder asked for on an accessory's behalf (its access): holds the panel open, hands the
// receiving end of the answer to `spawn_finish`, which starts the task that waits for it,
// and only then asks. That task passes the answer to `end_folder_request`.
template <class SpawnFinish>
void request_folder(ui::App& app, const std::string& title, const std::filesystem::path& start,
                    SpawnFinish spawn_finish) {
  hold_panel_open(app);
  auto [tx, rx] = ui::oneshot<std::optional<std::filesystem::path>>();
  spawn_finish(std::move(rx));
  choose_folder(app, title, start,
                [tx = std::move(tx)](std::optional<std::filesystem::path> picked) mutable {
                  tx.send(std::move(picked));
                });
}

// Ends a folder request once its answer is in: releases the request's hold and shows and
// focuses the panel again. The folder; nothing when the user cancelled or the chooser went
// away unanswered.
std::optional<std::filesystem::path> end_folder_request(
    ui::App& app, std::optional<std::optional<std::filesystem::path>> answer);

// The screen an accessory shows until it may read its folder: its `name`, why it asks
// (`body`) and one button, ringed while `focus` holds the focus in `window`.
ui::Element access_screen(const tavlin_core::theme::Theme& theme, const ui::FocusHandle& focus,
                          ui::Window& window, const std::string& name, std::string body,
                          const std::string& button, ui::ClickListener on_click);

// Whether an application is registered for `scheme` links (x-scheme-handler/SCHEME) in the
// freedesktop MIME application lists and desktop entries of these data and config folders.
bool has_scheme_handler(std::string_view scheme,
                        const std::vector<std::filesystem::path>& config_dirs,
                        const std::vector<std::filesystem::path>& data_dirs);

}  // namespace tavlin::accessories
