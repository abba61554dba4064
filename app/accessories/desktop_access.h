// What the Calendar and Contacts ask of the desktop: a folder chosen by the user (their
// "access" to a vdir folder), links opened with the desktop's handler and whether it has one,
// and the panel kept open while a chooser has the focus. App-wide so that tests stand in for the
// desktop; without the global the real chooser and launcher run.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/theme/theme.h"
#include "platform/desktop/open_url.h"
#include "ui/app.h"
#include "ui/channel.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/task.h"

namespace tavlin::accessories {

struct DesktopAccess {
  // Asks the user for a folder, starting at `start`; calls `answer` once, with nothing when
  // the user cancels.
  std::function<void(const std::string& title, const std::filesystem::path& start,
                     std::function<void(std::optional<std::filesystem::path>)> answer)>
      choose_folder;
  // Opens `url`; false when no application here handles it. `failed` is to be called on
  // the main thread should the opening fail after all.
  std::function<bool(const std::string& url,
                     std::function<void(tavlin_platform::OpenFailure)> failed)>
      open_url;
  // Whether an application here opens `scheme` links; asked off the main thread. Without it,
  // the desktop's own answer.
  std::function<bool(const std::string& scheme)> opens_scheme = nullptr;
};

// Through the global when set, else the desktop's chooser that launch sets app-wide (in
// front of the panel); without either the answer is nothing.
void choose_folder(ui::App& app, const std::string& title, const std::filesystem::path& start,
                   std::function<void(std::optional<std::filesystem::path>)> answer);

// Through the global when set, else `xdg-open`, after checking that some application is
// registered for the URL's scheme (tavlin_platform::has_scheme_handler), or for a web link
// that $BROWSER names one, which xdg-open falls back to. False, with nothing started, when
// none is. Should xdg-open then fail, `failed` runs on the main thread with how, maybe much
// later: xdg-open may wait for the browser it starts.
bool open_url(ui::App& app, const std::string& url,
              std::function<void(tavlin_platform::OpenFailure)> failed = nullptr);

// What an accessory says of a link that no application here opens.
std::string nothing_opens_text(std::string_view scheme);
// What it says of a link whose application was found but failed to open it.
std::string cannot_open_text(std::string_view scheme);

// Asks whether an application opens a scheme's links, to be called off the main thread:
// through the global when set, else by the desktop's MIME application lists, in the folders
// the environment names now.
std::function<bool(const std::string& scheme)> scheme_handler_query(ui::App& app);

// One more (or one fewer) request holding the panel open against focus loss. Each request
// releases only its own hold, so overlapping requests cannot let the panel hide under an
// open dialog.
void hold_panel_open(ui::App& app);
void release_panel_open(ui::App& app);

// The panel at the normal level while a chooser of the desktop's is in front of it
// (through the chooser bridge launch sets; nothing without one); end_folder_request floats
// it again.
void lower_panel(ui::App& app);

// Where a chooser for a folder opens: the folder in use, or while it is gone the nearest
// folder above it that is there; without a folder in use, `otherwise`.
std::filesystem::path chooser_start(const std::optional<std::filesystem::path>& in_use,
                                    const std::filesystem::path& otherwise);

// A folder asked for on an accessory's behalf (its access): holds the panel open, hands the
// receiving end of the answer to `spawn_finish`, which starts the task that waits for it,
// and only then asks. That task passes the answer to `end_folder_request`.
template <class SpawnFinish>
void request_folder(ui::App& app, const std::string& title, const std::filesystem::path& start,
                    SpawnFinish spawn_finish) {
  hold_panel_open(app);
  lower_panel(app);
  auto [tx, rx] = ui::oneshot<std::optional<std::filesystem::path>>();
  spawn_finish(std::move(rx));
  choose_folder(app, title, start,
                [tx = std::move(tx)](std::optional<std::filesystem::path> picked) mutable {
                  tx.send(std::move(picked));
                });
}

// Ends a folder request once its answer is in: returns to the panel as after any dialog
// over it (workbench::return_from_dialog). The folder; nothing when the user cancelled or
// the chooser went away unanswered.
std::optional<std::filesystem::path> end_folder_request(
    ui::App& app, std::optional<std::optional<std::filesystem::path>> answer);

// The folder kept under the state key `key`; nothing without a database or a kept folder.
std::optional<std::string> stored_folder(ui::App& app, std::string_view key);
// Keeps `folder` under the state key `key`; without a database, nowhere.
void store_folder(ui::App& app, std::string_view key, const std::filesystem::path& folder);

// The tasks of an accessory that shows a folder it must be given. `View` has `access`
// (its own Access type), `focus_field` (its `focus_target` takes the focus at the next drawing),
// a static `read_access(app)` and `load_allowed(cx)`, which loads when access allows.

// Reads the access state once the current update is over. A change is taken, and the focus
// goes to what shows now: the field, or the access screen's button (`focus_target`), so
// that the keys work at once; with `load` the view then loads.
template <class View>
ui::Task<void> check_access_task(ui::WeakEntity<View> weak, ui::App& app, bool load) {
  co_await app.timer(ui::Duration::zero());
  using Access = decltype(View::access);
  const Access now = View::read_access(app);
  weak.update(app, [&](View& self, ui::Context<View>& cx) {
    if (now != self.access) {
      self.focus_field = true;
      self.access = now;
      cx.notify();
    }
    if (load) self.load_allowed(cx);
  });
}

// The end of `request_folder` for such a view: `grant` gives the folder to keep (under
// `key`) for the chooser's answer, or nothing; then the view reads its access again and
// loads. The focus goes to its field, or while access is still missing back to the
// screen's button (`focus_target`), so that Enter asks again.
template <class View, class Grant>
ui::Task<void> finish_access_request(
    ui::WeakEntity<View> weak, ui::App& app,
    ui::OneshotReceiver<std::optional<std::filesystem::path>> answer, std::string_view key,
    Grant grant) {
  std::optional<std::optional<std::filesystem::path>> picked = co_await answer;
  std::optional<std::filesystem::path> granted = grant(end_folder_request(app, std::move(picked)));
  if (granted) store_folder(app, key, *granted);
  weak.update(app, [&](View& self, ui::Context<View>& cx) {
    using Access = decltype(View::access);
    self.access = View::read_access(cx.app());
    self.focus_field = self.access == Access::Allowed;
    if (!self.focus_field)
      cx.defer([button = self.focus_target(cx.app())](ui::App& a) {
        for (const auto& w : a.windows()) button.focus(*w);
      });
    self.load_allowed(cx);
    cx.notify();
  });
}

// Clears the view's `status` (or another line of its, `line`) after `after`.
template <class View>
ui::Task<void> clear_status_later(ui::WeakEntity<View> weak, ui::App& app,
                                  std::chrono::seconds after,
                                  std::optional<std::string> View::*line = &View::status) {
  co_await app.timer(after);
  weak.update(app, [line](View& self, ui::Context<View>& cx) {
    (self.*line).reset();
    cx.notify();
  });
}

// The screen an accessory shows until it may read its folder, or while the folder holds
// nothing it can use: its `name`, why (`body`) and one button, which `focus` focuses
// (ringed then) and Enter presses. No button when `button` is empty.
ui::Element access_screen(const tavlin_core::theme::Theme& theme, const ui::FocusHandle& focus,
                          ui::Window& window, const std::string& name, std::string body,
                          const std::string& button, ui::ClickListener on_click);

// The line under an accessory that names the folder it reads (`shown`, with "~" for the
// home folder) and, when `focus` is given, a button that asks for another one; `focus` is
// a tab stop, so that Tab from the accessory's field reaches the button and Enter presses
// it. A folder set by an environment variable (`variable`) is named with it and has no
// button: the variable wins over any choice.
ui::Element folder_line(const tavlin_core::theme::Theme& theme, ui::Window& window,
                        const std::filesystem::path& folder, const char* variable,
                        const ui::FocusHandle& focus, ui::ClickListener on_click);

// The environment variable's folder, when it is set and not empty.
std::optional<std::filesystem::path> folder_from_env(const char* variable);

// What an accessory that reads a folder says on its access screen.
struct FolderWords {
  const char* asks;           // before any folder is chosen: what it reads, and from where
  const char* ask_button;     // the button then
  const char* unreadable;     // after "Tavlin can't read {folder}": what it is, what to do
  const char* holds_nothing;  // after the folder's name: it holds nothing to read
  const char* choose;         // after that: how to choose another
  const char* variable;       // the environment variable that may name the folder
};
enum class FolderScreen : uint8_t { Ask, Denied, Empty };
template <class Access>
FolderScreen folder_screen(Access access) {
  if (access == Access::Ask) return FolderScreen::Ask;
  return access == Access::Denied ? FolderScreen::Denied : FolderScreen::Empty;
}
// The screen's body and button for `folder` (the one in force, if any). A folder the
// variable names can only be changed there, so it gets no button.
struct FolderScreenText {
  std::string body, button;
};
FolderScreenText folder_screen_text(FolderScreen screen, const FolderWords& words,
                                    const std::optional<std::filesystem::path>& folder);

// A folder for display: "~" for the home folder at its start.
std::string shown_folder(const std::filesystem::path& folder);

}  // namespace tavlin::accessories
