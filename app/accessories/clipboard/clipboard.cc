/*
 * The clipboard accessory's view: a search field over the clip history, a preview of the selected
 * clip and a status line. create ties the view to the search field's editor events, to changes of
 * ClipboardHistory and to settings. on_enter resets the view each time the panel is shown. refresh
 * and refresh_now rebuild visible, a filtered copy of the history made through ClipMatcher, and
 * selected always indexes into visible. Enter, Submit and a double click go through
 * paste_selected, while the other actions are bound in render under the "Clipboard" key context.
 * When status is set, it replaces the key hints at the bottom until on_enter clears it.
 */
#include "app/accessories/clipboard/clipboard.h"

#include <algorithm>

#include "app/actions/actions.h"
#include "app/hotkeys/hotkey_label.h"
#include "app/panel/panel_bridge.h"
#include "app/panel_command/panel_command.h"
#include "app/workbench/relative_age.h"
#include "base/utf8.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"

namespace tavlin::accessories::clipboard {

using tavlin::clipboard::Clip;
using tavlin::clipboard::ClipboardHistory;

namespace {

constexpr float kRowHeight = 44;

// Counts code points, not what the eye sees: an "e" followed by a combining accent counts as two
// characters.
size_t count_characters(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) i += tavlin_base::decode_utf8(text, i).length;
  return n;
}

// Null when the platform set no Pasteboard global; every caller checks before use.
const tavlin::clipboard::Pasteboard* pasteboard(ui::App& app) {
  return app.try_global<tavlin::clipboard::Pasteboard>();
}

// The clip is on the clipboard, not on the primary selection, for the user to paste: a
// terminal pastes the clipboard on Ctrl+Shift+V, its Ctrl+V quoting the next key.
std::string copied_status() {
  using hotkeys::keystroke_label;
  // Both labels come from keystroke_label, so the message shows the keys as the platform writes
  // them.
  return "Copied. Paste with " + keystroke_label("cmd-v") + ", or " +
         keystroke_label("cmd-shift-v") + " in a terminal";
}

}  // namespace

// Produces "<app> · <age> · N characters", with "character" only when N is exactly 1. Without an
// app name, the result starts at the age.
std::string preview_meta(const Clip& clip, std::chrono::system_clock::time_point now) {
  size_t n = count_characters(clip.text);
  std::string meta = clip.app ? *clip.app + " \u00b7 " : std::string();
  meta += workbench::relative_age_text(clip.copied, now);
  meta += " \u00b7 " + std::to_string(n) + " character" + (n == 1 ? "" : "s");
  return meta;
}

// Caps the text at 4000 code points, cut on a code point boundary. The result is a view into text,
// so render_preview copies it into a std::string before the clip can go away.
std::string_view preview_text(std::string_view text) {
  size_t cut = 0;
  for (size_t count = 0; cut < text.size() && count < 4000; ++count)
    cut += tavlin_base::decode_utf8(text, cut).length;
  return text.substr(0, cut);
}

ui::Entity<Clipboard> Clipboard::create(ui::App& app) {
  // The field is made before the entity so that the subscription closure below can refer to it.
  auto search = new_field(app, kClipSearch);
  return app.new_entity<Clipboard>([&](ui::Context<Clipboard>& cx) {
    Clipboard view;
    view.search = search;
    view.subscriptions_.push_back(cx.template subscribe<editor::EditorEvent>(
        search, [](Clipboard& self, auto, const editor::EditorEvent& event,
                   ui::Context<Clipboard>& cx) { self.on_search_event(event, cx); }));
    // On a history change, refresh returns early when neither the revision nor the search changed.
    // notify then redraws either way.
    view.subscriptions_.push_back(cx.template observe_global<ClipboardHistory>(
        [](Clipboard& self, ui::Context<Clipboard>& cx) {
          self.refresh(cx);
          cx.notify();
        }));
    // Settings are watched only to redraw, for the paused banner and the ignore hint, which render
    // reads from them.
    view.subscriptions_.push_back(cx.template observe_global<tavlin_core::settings::Settings>(
        [](Clipboard&, ui::Context<Clipboard>& cx) { cx.notify(); }));
    return view;
  });
}

void Clipboard::on_enter(ui::Window&, ui::Context<Clipboard>& cx) {
  const auto* board = pasteboard(cx.app());
  // The window Enter pastes into, also when the panel is in front by now (reached from
  // another accessory).
  const auto* target = cx.app().try_global<PasteTarget>();
  // Read once per opening, so the hint names the window that Enter will paste into.
  frontmost_app = target ? target->app_name() : std::nullopt;
  // With no pasteboard, or no way to ask, the paste is taken to reach the front window.
  paste_reaches_front = !board || !board->paste_reaches_front || board->paste_reaches_front();
  // Selecting the old search lets the first key typed replace it.
  search.update(cx.app(), [](Field& field, Field::Cx& fcx) { field.select_all(fcx); });
  status.reset();
  // said_bridged_ is never reset, so the bridged notice appears on the first opening only.
  if (board && board->wayland == tavlin::clipboard::WaylandReach::Bridged && !said_bridged_) {
    said_bridged_ = true;
    status = std::string(kBridgedNotice);
  }
  // A clear that was armed on an earlier opening doesn't carry over to this one.
  clear_armed_at.reset();
  selected = 0;
  // refresh_now skips refresh's unchanged check, so visible is rebuilt and clamped after selected
  // is set to 0.
  refresh_now(cx);
  scroll.set_offset(0);
  cx.notify();
}

void Clipboard::refresh(ui::Context<Clipboard>& cx) {
  const auto* history = cx.app().try_global<ClipboardHistory>();
  const std::string& text = field_text(cx.app(), search);
  // The watcher takes the history for change at every change of the clipboard, most of which
  // leave the history as it was.
  if (history && shown_revision_ == history->revision && shown_search_ == text) return;
  refresh_now(cx);
}

void Clipboard::refresh_now(ui::Context<Clipboard>& cx) {
  const auto* history = cx.app().try_global<ClipboardHistory>();
  shown_search_ = field_text(cx.app(), search);
  visible.clear();
  if (history) {
    shown_revision_ = history->revision;
    // The clips are copied into visible, and the indices from match refer to history->clips.
    for (size_t i : matcher_.match(history->clips, history->revision, search_terms(shown_search_)))
      visible.push_back(history->clips[i]);
  }
  // Keeps selected inside visible: with selected at 5 and three clips left, it becomes 2. An empty
  // list gives 0, which every user of selected checks against visible.size().
  selected = visible.empty() ? 0 : std::min(selected, visible.size() - 1);
}

void Clipboard::on_search_event(const editor::EditorEvent& event, ui::Context<Clipboard>& cx) {
  switch (event.kind) {
    case editor::EditorEvent::Changed:
      refresh(cx);
      // A changed search starts the selection and scroll over at the top, overriding the clamp
      // done by refresh.
      selected = 0;
      scroll.set_offset(0);
      cx.notify();
      break;
    case editor::EditorEvent::Submit:
      paste_selected(cx);
      break;
    case editor::EditorEvent::MoveUp:
    case editor::EditorEvent::MoveDown:
      // Returning early keeps visible.size() - 1 from wrapping round on an empty list.
      if (visible.empty()) break;
      if (event.kind == editor::EditorEvent::MoveUp)
        selected = selected == 0 ? 0 : selected - 1;
      else
        selected = std::min(selected + 1, visible.size() - 1);
      scroll.scroll_to_item(selected);
      cx.notify();
      break;
    default:
      break;
  }
}

void Clipboard::on_clip_click(size_t row, int click_count, ui::Context<Clipboard>& cx) {
  if (row >= visible.size()) return;
  selected = row;
  // One click only selects. A second click pastes, and render passes keyboard activation as a
  // single click.
  if (click_count >= 2) paste_selected(cx);
  cx.notify();
}

void Clipboard::paste_selected(ui::Context<Clipboard>& cx) {
  if (selected >= visible.size()) return;
  ui::App& app = cx.app();
  const auto* board = pasteboard(app);
  // Whether the paste key is typed: only where it reaches the program in front, and XTEST is
  // there.
  const bool typed = paste_reaches_front && board && board->is_accessibility_trusted &&
                     board->is_accessibility_trusted(false);
  // The key is Shift+Insert, which terminals paste the primary selection on: only a clip that
  // is typed takes it, so that a plain copy leaves what the user selected elsewhere.
  const auto written = ClipboardHistory::copy_to_pasteboard(app, visible[selected].id, typed);
  if (!written.clipboard) {
    // Nothing to paste: the key would paste whatever the clipboard held before.
    status = std::string(kCopyFailedStatus);
    cx.notify();
    return;
  }
  selected = 0;
  // The clip is in both places, so the search is cleared and the panel is asked to type the paste
  // key.
  if (typed && written.primary) {
    status.reset();
    search.update(app, [](Field& field, Field::Cx& fcx) { field.clear(fcx); });
    if (auto* commands = app.try_global<PanelCommands>())
      commands->sender.send(PanelCommand::paste());
  } else if (paste_reaches_front && !typed) {
    if (board && board->is_accessibility_trusted) board->is_accessibility_trusted(true);
    status = std::string(kPermissionStatus);
  } else {
    // Over a native Wayland window, which no key reaches, or with the primary selection
    // refused, where a terminal would paste another program's text on the key.
    status = copied_status();
  }
  // The search may have been emptied: show the whole history again.
  refresh(cx);
  cx.notify();
}

void Clipboard::copy_clip(const tavlin::clipboard::CopyClip&, ui::Window&,
                          ui::Context<Clipboard>& cx) {
  if (selected >= visible.size()) return;
  // Called without typed, so the clip goes to the clipboard alone, the same as a plain copy in
  // paste_selected.
  if (ClipboardHistory::copy_to_pasteboard(cx.app(), visible[selected].id).clipboard) {
    selected = 0;
    status = "Copied";
  } else {
    status = std::string(kCopyFailedStatus);
  }
  cx.notify();
}

void Clipboard::delete_clip(const tavlin::clipboard::DeleteClip&, ui::Window&,
                            ui::Context<Clipboard>& cx) {
  if (selected >= visible.size()) return;
  // Deleting changes the history revision, so refresh rebuilds visible and clamps selected to the
  // shorter list.
  ClipboardHistory::delete_clip(cx.app(), visible[selected].id);
  refresh(cx);
  cx.notify();
}

void Clipboard::ignore_app(const tavlin::clipboard::IgnoreApp&, ui::Window&,
                           ui::Context<Clipboard>& cx) {
  // A clip that has no bundle has nothing to ignore by; render shows the ignore hint only when a
  // bundle is present.
  if (selected >= visible.size() || !visible[selected].bundle) return;
  const Clip& clip = visible[selected];
  std::string bundle = *clip.bundle;
  // Without a known app name, the status names the bundle itself.
  std::string name = clip.app.value_or(bundle);
  tavlin_core::settings::change_settings(cx.app(), [&](tavlin_core::settings::Settings& s) {
    // The bundle is added only once, however often the action is repeated.
    if (std::find(s.clipboard_ignored.begin(), s.clipboard_ignored.end(), bundle) ==
        s.clipboard_ignored.end())
      s.clipboard_ignored.push_back(bundle);
  });
  status = "New clips from " + name + " won't be kept (Settings to undo)";
  cx.notify();
}

void Clipboard::toggle_pause(const tavlin::clipboard::TogglePause&, ui::Window&,
                             ui::Context<Clipboard>& cx) {
  tavlin_core::settings::change_settings(cx.app(), [](tavlin_core::settings::Settings& s) {
    // When clipboard_history is false, render shows the paused banner.
    s.clipboard_history = !s.clipboard_history;
  });
  cx.notify();
}

void Clipboard::clear_history(const tavlin::clipboard::ClearHistory&, ui::Window&,
                              ui::Context<Clipboard>& cx) {
  ui::Instant now = cx.now();
  // The second press must come less than 3 whole seconds after the first. duration_cast truncates,
  // so 2.9 s still clears but 3.0 s arms again.
  if (clear_armed_at &&
      std::chrono::duration_cast<std::chrono::seconds>(now - *clear_armed_at).count() < 3) {
    ClipboardHistory::clear(cx.app());
    clear_armed_at.reset();
    selected = 0;
    status = "History cleared";
    refresh(cx);
  } else {
    // A first press, or one that comes too late, arms the clear again with a fresh time.
    clear_armed_at = now;
    status = "Press " + hotkeys::keystroke_label("cmd-shift-backspace") +
             " again to clear the whole history";
  }
  cx.notify();
}

// ---- Rendering

ui::Element Clipboard::render_clip_row(size_t row, ui::Context<Clipboard>& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  // row comes from uniform_list's range over visible.size(), so it is always in bounds here.
  const Clip& clip = visible[row];
  std::string age = workbench::relative_age_text(clip.copied);
  // Unlike preview_meta, the row's meta line leaves out the character count.
  std::string meta = clip.app ? *clip.app + " \u00b7 " + age : age;
  auto element =
      ui::div()
          .id("clip" + std::to_string(row))
          .flex_col()
          .h(kRowHeight)
          .px(8)
          .py(4)
          .rounded(6)
          .overflow_hidden()
          .on_click(cx.handler([row](Clipboard& self, const ui::ClickEvent& event, ui::Window&,
                                     ui::Context<Clipboard>& cx) {
            self.on_clip_click(row, event.keyboard ? 1 : event.down.click_count, cx);
          }))
          .child(ui::div().text_size(13).whitespace_nowrap().overflow_hidden().child(
              row_title(clip.text)))
          .child(ui::div().text_size(11).text_color(theme.muted).whitespace_nowrap().child(meta));
  // The selected row keeps its background; every other row gets only a hover colour.
  if (row == selected)
    element.bg(theme.selection);
  else
    element.hover({.background = theme.surface});
  return element;
}

ui::Element Clipboard::render_preview(ui::Context<Clipboard>& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  auto preview = ui::div().id("preview").flex_col().flex_1().h_full().min_w(0).min_h(0).gap(6);
  if (selected < visible.size()) {
    const Clip& clip = visible[selected];
    preview.child(ui::div()
                      .text_size(11)
                      .text_color(theme.muted)
                      .child(preview_meta(clip, std::chrono::system_clock::now())));
    preview.child(ui::div()
                      .id("preview-text")
                      .flex_1()
                      .min_h(0)
                      .overflow_y_scroll()
                      .font_family(ui::kMonospaceFamily)
                      .text_size(13)
                      .child(std::string(preview_text(clip.text))));
  } else {
    const auto* history = cx.app().try_global<ClipboardHistory>();
    // With no row selected, the message says whether the history is empty or the search simply
    // matched nothing.
    bool any = history && !history->clips.empty();
    preview.child(
        ui::div()
            .text_size(13)
            .text_color(theme.muted)
            .child(
                any ? "No clips match"
                    : "Nothing copied yet. Text you copy in any app shows up here; passwords from "
                      "password managers never do."));
  }
  return preview;
}

ui::Element Clipboard::render(ui::Window&, ui::Context<Clipboard>& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  const auto& settings = tavlin_core::settings::global_settings(cx.app());
  auto root =
      ui::div()
          .key_context("Clipboard")
          .on_action<tavlin::clipboard::CopyClip>(cx.listener(&Clipboard::copy_clip))
          .on_action<tavlin::clipboard::DeleteClip>(cx.listener(&Clipboard::delete_clip))
          .on_action<tavlin::clipboard::IgnoreApp>(cx.listener(&Clipboard::ignore_app))
          .on_action<tavlin::clipboard::TogglePause>(cx.listener(&Clipboard::toggle_pause))
          .on_action<tavlin::clipboard::ClearHistory>(cx.listener(&Clipboard::clear_history))
          .flex_col()
          .size_full()
          .p(16)
          .gap(8);
  // Shown while clipboard_history is off, which toggle_pause switches.
  if (!settings.clipboard_history)
    root.child(ui::div()
                   .id("paused")
                   .text_size(12)
                   .text_color(theme.danger)
                   .child("Paused: new clips aren't kept. " + hotkeys::keystroke_label("cmd-p") +
                          " to resume."));

  // Only the rows in [begin, end) are built, through a weak handle to the view rather than a
  // capture of it. kRowHeight gives every row the same height.
  auto rows = ui::uniform_list(
                  "clips", visible.size(),
                  [weak = cx.weak_entity()](size_t begin, size_t end, ui::Window&, ui::App& app) {
                    std::vector<ui::Element> out;
                    weak.update(app, [&](Clipboard& self, ui::Context<Clipboard>& c) {
                      for (size_t i = begin; i < end; ++i)
                        out.push_back(self.render_clip_row(i, c));
                    });
                    return out;
                  })
                  .track_scroll(scroll)
                  .flex_1()
                  .min_h(0);
  // The list column has a fixed width of 240, and min_h(0) lets the list shrink and scroll inside
  // the flex layout instead of growing it.
  auto column = ui::div()
                    .flex_col()
                    .w(240)
                    .h_full()
                    .flex_none()
                    .min_h(0)
                    .gap(8)
                    .child(ui::div()
                               .flex_row()
                               .flex_none()
                               .h(32)
                               .px(8)
                               .py(6)
                               .rounded(6)
                               .border(1)
                               .border_color(theme.border)
                               .child(ui::view(search)))
                    .child(std::move(rows));
  root.child(ui::div()
                 .flex_row()
                 .flex_1()
                 .min_h(0)
                 .gap(12)
                 .child(std::move(column))
                 .child(render_preview(cx)));

  // The status takes the hint line's place until on_enter clears it.
  std::string bottom;
  if (status) {
    bottom = *status;
  } else {
    using hotkeys::keystroke_label;
    // Enter is said to paste only where the paste reaches the front window. Otherwise Enter and
    // the copy key both just copy.
    if (paste_reaches_front) {
      bottom = keystroke_label("enter") + " pastes";
      if (frontmost_app) bottom += " into " + *frontmost_app;
      bottom += " \u00b7 " + keystroke_label("cmd-c") + " copies";
    } else {
      bottom = keystroke_label("enter") + " or " + keystroke_label("cmd-c") + " copies";
    }
    // Two rows, what a key does to the clip and then to the history: one is too narrow.
    bottom += " \u00b7 " + keystroke_label("cmd-backspace") + " deletes\n";
    // Only a clip whose program is known can have its program ignored.
    if (selected < visible.size() && visible[selected].bundle)
      bottom += keystroke_label("cmd-i") + " ignores the app \u00b7 ";
    // Pausing is always offered, whether or not a clip is selected.
    bottom += keystroke_label("cmd-p") + " pauses";
  }
  root.child(ui::div().id("clipboard-status").text_size(11).text_color(theme.muted).child(bottom));
  return root;
}

}  // namespace tavlin::accessories::clipboard
