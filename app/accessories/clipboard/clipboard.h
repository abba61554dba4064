// The Clipboard accessory: the clip history, filtered by a search, with a preview of the
// selected clip. Enter pastes it into the program that was in front (over a native Wayland
// window, which no typed key reaches, it copies), Ctrl+C copies it, Ctrl+Backspace deletes
// it, Ctrl+I stops recording its program, Ctrl+P pauses the history and
// Ctrl+Shift+Backspace twice within three seconds clears it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/accessories/clipboard/clip_search.h"
#include "app/accessories/fields.h"
#include "app/clipboard/clipboard_history.h"
#include "ui/app.h"
#include "ui/element.h"

namespace tavlin::clipboard {
struct CopyClip;
struct DeleteClip;
struct IgnoreApp;
struct TogglePause;
struct ClearHistory;
}  // namespace tavlin::clipboard

namespace tavlin::accessories::clipboard {

// Without the X server's XTEST extension Tavlin cannot type the paste for the user. The clip
// is on the clipboard only, which terminals paste on Ctrl+Shift+V.
inline constexpr std::string_view kPermissionStatus =
    "Copied. To paste straight into the program, Tavlin needs the X server's XTEST "
    "extension; paste with Ctrl+V, or Ctrl+Shift+V in a terminal.";
inline constexpr std::string_view kCopyFailedStatus = "Couldn't put the clip on the clipboard";
// Said once, in a Wayland session whose compositor lets no clipboard manager watch.
inline constexpr std::string_view kBridgedNotice =
    "This desktop hands copies from Wayland programs to Tavlin only when it passes them on "
    "to X11 programs: some come late, some not at all.";

struct Clipboard {
  static constexpr std::string_view kId = "clipboard", kTitle = "Clipboard", kIcon = "\u29c9";

  std::optional<std::string> status;             // shown in place of the help line
  std::vector<tavlin::clipboard::Clip> visible;  // the matching clips, newest first
  std::optional<std::string> frontmost_app;      // the program the panel was shown over
  // Whether Enter can paste: not over a native Wayland window, which no typed key reaches.
  bool paste_reaches_front = true;
  std::optional<ui::Instant> clear_armed_at;  // the first Ctrl+Shift+Backspace
  ui::Entity<Field> search;
  ui::ScrollHandle scroll;
  size_t selected = 0;

  // The view with its search field, subscribed to the field, the history and the settings.
  static ui::Entity<Clipboard> create(ui::App& app);

  ui::FocusHandle focus_target(ui::App& app) const { return field_focus(app, search); }
  void on_enter(ui::Window& window, ui::Context<Clipboard>& cx);
  void on_leave(ui::Context<Clipboard>&) {}
  ui::Element render(ui::Window& window, ui::Context<Clipboard>& cx);

  // `visible` from the history and the search text, `selected` clamped. Does nothing when
  // neither changed since the last refresh.
  void refresh(ui::Context<Clipboard>& cx);
  void paste_selected(ui::Context<Clipboard>& cx);
  void copy_clip(const tavlin::clipboard::CopyClip&, ui::Window&, ui::Context<Clipboard>& cx);
  void delete_clip(const tavlin::clipboard::DeleteClip&, ui::Window&, ui::Context<Clipboard>& cx);
  void ignore_app(const tavlin::clipboard::IgnoreApp&, ui::Window&, ui::Context<Clipboard>& cx);
  void toggle_pause(const tavlin::clipboard::TogglePause&, ui::Window&, ui::Context<Clipboard>& cx);
  void clear_history(const tavlin::clipboard::ClearHistory&, ui::Window&,
                     ui::Context<Clipboard>& cx);

 private:
  void on_search_event(const editor::EditorEvent& event, ui::Context<Clipboard>& cx);
  void on_clip_click(size_t row, int click_count, ui::Context<Clipboard>& cx);
  ui::Element render_clip_row(size_t row, ui::Context<Clipboard>& cx);
  ui::Element render_preview(ui::Context<Clipboard>& cx);
  void refresh_now(ui::Context<Clipboard>& cx);

  ClipMatcher matcher_;
  std::optional<uint64_t> shown_revision_;  // the history and search `visible` was made from
  bool said_bridged_ = false;
  std::string shown_search_;
  std::vector<ui::Subscription> subscriptions_;
};

// "{app}{ · }{age} · {n} character{s}", the preview's meta line.
std::string preview_meta(const tavlin::clipboard::Clip& clip,
                         std::chrono::system_clock::time_point now);
// The first 4,000 characters of the text.
std::string_view preview_text(std::string_view text);

}  // namespace tavlin::accessories::clipboard
