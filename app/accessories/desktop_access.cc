/*
 * Connects the Calendar and Contacts accessories to the desktop. Choosing a folder, opening a link
 * and asking whether a scheme has a handler each go through the app-wide DesktopAccess when it
 * supplies that function; otherwise they go through the workbench's ChooserBridge, or through
 * xdg-open and the MIME application lists. It also builds the access screen and folder line those
 * accessories draw and the wording of their folder screens, and keeps a chosen folder under a
 * state key in the settings database. While a folder chooser is up, the panel is held open and
 * lowered to the normal level, and end_folder_request returns from the dialog afterwards.
 */
#include "app/accessories/desktop_access.h"

#include <cstdlib>

#include "app/panel_command/panel_command.h"
#include "app/workbench/workbench.h"
#include "core/settings/global.h"
#include "platform/desktop/open_url.h"
#include "platform/desktop/scheme_handler.h"
#include "store/queries.h"

namespace tavlin::accessories {

namespace fs = std::filesystem;

// A DesktopAccess with a chooser wins; otherwise the bridge is used. With neither, answer runs at
// once with nothing, before this call returns, so a waiting caller still gets its one answer.
void choose_folder(ui::App& app, const std::string& title, const fs::path& start,
                   std::function<void(std::optional<fs::path>)> answer) {
  if (auto* desktop = app.try_global<DesktopAccess>(); desktop && desktop->choose_folder) {
    desktop->choose_folder(title, start, std::move(answer));
    return;
  }
  auto* chooser = app.try_global<workbench::ChooserBridge>();
  if (!chooser || !chooser->choose_folder) {
    answer(std::nullopt);
    return;
  }
  chooser->choose_folder({title, "", start}, std::move(answer));
}

ui::Element access_screen(const tavlin_core::theme::Theme& theme, const ui::FocusHandle& focus,
                          ui::Window& window, const std::string& name, std::string body,
                          const std::string& button, ui::ClickListener on_click) {
  // The button's border is always 2 wide, and only its colour changes with focus, so the ring
  // appears without shifting the layout.
  auto screen =
      ui::div()
          .flex_col()
          .size_full()
          .items_center()
          .justify_center()
          .gap(14)
          .px(48)
          .child(ui::div().text_size(17).font_weight(600).child(name))
          .child(ui::div().text_size(13).text_color(theme.muted).max_w(380).child(std::move(body)));
  // Without a button the screen itself holds the focus, so the panel's keys still work.
  if (button.empty()) return screen.track_focus(focus);
  // The button holds the focus, so Enter presses it as a click does.
  return screen.child(
      ui::div()
          .id("permission")
          .track_focus(focus)
          .text_size(13)
          .text_color(ui::hsla(0, 0, 1, 1))
          .bg(theme.accent)
          .py(6)
          .px(14)
          .rounded(8)
          .border(2)
          .border_color(focus.is_focused(window) ? theme.second_accent : ui::transparent())
          .on_click(std::move(on_click))
          .child(button));
}

ui::Element folder_line(const tavlin_core::theme::Theme& theme, ui::Window& window,
                        const fs::path& folder, const char* variable, const ui::FocusHandle& focus,
                        ui::ClickListener on_click) {
  std::string text = shown_folder(folder);
  if (variable) text += std::string(" (") + variable + ")";
  auto line = ui::div()
                  .id("folder")
                  .flex_row()
                  .flex_none()
                  .items_center()
                  .gap(8)
                  .min_w(0)
                  .text_size(11)
                  .text_color(theme.muted)
                  .child(ui::div().min_w(0).whitespace_nowrap().overflow_hidden().child(text));
  // A folder that the variable sets gets no Change folder button, because a chosen folder would
  // lose to the variable.
  if (variable) return line;
  return line.child(
      ui::div()
          .id("change-folder")
          .track_focus(focus)
          .flex_none()
          .text_color(theme.accent)
          .px(6)
          .py(1)
          .rounded(5)
          .border(1)
          .border_color(focus.is_focused(window) ? theme.second_accent : ui::transparent())
          .hover({.background = theme.surface})
          .on_click(std::move(on_click))
          .child("Change folder"));
}

std::optional<fs::path> folder_from_env(const char* variable) {
  const char* value = std::getenv(variable);
  // A variable set to the empty string is treated like an unset one.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

FolderScreenText folder_screen_text(FolderScreen screen, const FolderWords& words,
                                    const std::optional<fs::path>& folder) {
  if (screen == FolderScreen::Ask) return {words.asks, words.ask_button};
  // Whether the variable is set now decides the wording and the button, whatever `folder` is. A
  // missing folder is shown as an empty name.
  const bool from_env = folder_from_env(words.variable).has_value();
  const std::string shown = folder ? shown_folder(*folder) : std::string();
  FolderScreenText text{std::string(), from_env ? std::string() : "Choose another folder"};
  // For example, with Denied and the variable unset, the body is "Tavlin can't read " + shown +
  // words.unreadable and the button is "Choose another folder". With the variable set, the body
  // names the variable and the button is empty.
  if (screen == FolderScreen::Denied) {
    text.body = "Tavlin can't read " + shown;
    text.body += from_env ? std::string(", which ") + words.variable +
                                " names. Check that it is there and that you may read it."
                          : words.unreadable;
  } else {
    text.body = shown + words.holds_nothing;
    text.body += from_env ? std::string(" ") + words.variable + " names it." : words.choose;
  }
  return text;
}

std::string shown_folder(const fs::path& folder) {
  return settings_view::home_relative_path(folder);
}

fs::path chooser_start(const std::optional<fs::path>& in_use, const fs::path& otherwise) {
  if (!in_use || !in_use->is_absolute()) return otherwise;
  std::error_code error;
  // Walks up from the normalized path to the first directory that exists: /home/u/gone/cards, with
  // gone removed, yields /home/u. With the error_code overload, an unreadable path counts as
  // absent instead of throwing.
  for (fs::path folder = in_use->lexically_normal(); !folder.empty();
       folder = folder.parent_path()) {
    if (fs::is_directory(folder, error)) return folder;
    // The parent_path of the root is the root itself, so without this stop the loop would never
    // end when nothing above is a directory.
    if (folder == folder.root_path()) break;
  }
  return otherwise;
}

namespace {

ui::Task<void> report_failure(ui::OneshotReceiver<tavlin_platform::OpenFailure> failure,
                              std::function<void(tavlin_platform::OpenFailure)> failed) {
  // The handler runs only when a failure arrived; an empty result calls nothing.
  const std::optional<tavlin_platform::OpenFailure> how = co_await failure;
  if (how) failed(*how);
}

}  // namespace

bool open_url(ui::App& app, const std::string& url,
              std::function<void(tavlin_platform::OpenFailure)> failed) {
  if (auto* desktop = app.try_global<DesktopAccess>(); desktop && desktop->open_url)
    return desktop->open_url(url, std::move(failed));
  if (!tavlin_platform::is_openable_url(url)) return false;
  // The scheme is everything before the first colon, such as mailto for mailto:a@b. $BROWSER
  // counts only for http and https.
  const std::string scheme = url.substr(0, url.find(':'));
  const char* browser = std::getenv("BROWSER");
  const bool browser_named =
      (scheme == "http" || scheme == "https") && browser != nullptr && *browser != '\0';
  if (!browser_named &&
      !tavlin_platform::has_scheme_handler(scheme, tavlin_platform::mime_apps_dirs()))
    return false;
  // When there is no one to tell about a later failure, the launch result is the whole answer.
  if (!failed) return tavlin_platform::open_url_with("xdg-open", url);
  // The launcher's verdict comes on a thread of its own; the sender goes with it.
  auto [tx, rx] = ui::oneshot<tavlin_platform::OpenFailure>();
  auto sender = std::make_shared<ui::OneshotSender<tavlin_platform::OpenFailure>>(std::move(tx));
  if (!tavlin_platform::open_url_with(
          "xdg-open", url, [sender](tavlin_platform::OpenFailure how) { sender->send(how); }))
    return false;
  // Spawned only after a successful start, and detached so that it keeps waiting for the verdict
  // after this call returns.
  app.spawn(report_failure(std::move(rx), std::move(failed))).detach();
  return true;
}

std::string nothing_opens_text(std::string_view scheme) {
  return "No application here opens " + std::string(scheme) + ": links";
}

std::string cannot_open_text(std::string_view scheme) {
  return "Can't open the " + std::string(scheme) + ": link";
}

std::function<bool(const std::string& scheme)> scheme_handler_query(ui::App& app) {
  if (auto* desktop = app.try_global<DesktopAccess>(); desktop && desktop->opens_scheme)
    return desktop->opens_scheme;
  // The environment is read here, on the caller's thread; the query only reads files.
  return [dirs = tavlin_platform::mime_apps_dirs()](const std::string& scheme) {
    return tavlin_platform::has_scheme_handler(scheme, dirs);
  };
}

std::optional<std::string> stored_folder(ui::App& app, std::string_view key) {
  auto* db = app.try_global<tavlin_core::settings::Database>();
  // Without a settings database nothing can be found, just as store_folder has nowhere to write.
  if (!db) return std::nullopt;
  return tavlin_store::get_state(db->connection, key);
}

void store_folder(ui::App& app, std::string_view key, const fs::path& folder) {
  if (auto* db = app.try_global<tavlin_core::settings::Database>())
    tavlin_store::put_state(db->connection, key, folder.string());
}

void hold_panel_open(ui::App& app) { workbench::hold_panel_open(app); }

void lower_panel(ui::App& app) {
  // Only clears the floating level; end_folder_request, through return_from_dialog, is what floats
  // the panel again.
  if (auto* chooser = app.try_global<workbench::ChooserBridge>(); chooser && chooser->set_floating)
    chooser->set_floating(false);
}

void release_panel_open(ui::App& app) { workbench::release_panel_open(app); }

std::optional<fs::path> end_folder_request(ui::App& app,
                                           std::optional<std::optional<fs::path>> answer) {
  const auto* chooser = app.try_global<workbench::ChooserBridge>();
  // Returns from the dialog even when no bridge exists, using a default-constructed one.
  workbench::return_from_dialog(app, chooser ? *chooser : workbench::ChooserBridge{});
  // An outer nothing means the chooser went away unanswered, and an inner nothing means the user
  // cancelled; both come back as nothing.
  return answer ? *answer : std::nullopt;
}

}  // namespace tavlin::accessories
