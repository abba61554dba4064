// Drawing of the Calendar: the permission screen, or the quick-add field, its hint line,
// the header and the day list or week grid.
#include <algorithm>

#include "app/accessories/calendar/calendar.h"
#include "app/accessories/desktop_access.h"
#include "app/actions/actions.h"
#include "app/hotkeys/hotkey_label.h"

namespace tavlin::accessories::calendar {

namespace {

// Each channel is clamped to 0–1, scaled to 0–255, rounded, and packed high byte first as
// 0xRRGGBB. The default grey 0.5 gives 127.5 + 0.5 = 128 per channel, 0x808080.
ui::Hsla event_color(const CalendarEvent& event) {
  uint32_t hex = 0;
  for (float c : event.color)
    hex = hex << 8 | static_cast<uint32_t>(std::clamp(c, 0.f, 1.f) * 255 + 0.5f);
  return ui::rgb(hex);
}

std::string times_of(const CalendarEvent& event) {
  // Both ends are shown in local time. An event ending on another day still shows only the two
  // clock times.
  LocalDateTime start = local_date_time(event.start);
  LocalDateTime end = local_date_time(event.end);
  return clock_text(start.hour, start.minute) + "\u2013" + clock_text(end.hour, end.minute);
}

// Named once, so the screen's words and the folder line below name the same variable.
constexpr const char* kFolderVariable = kCalendarsFolderVariable;

constexpr FolderWords kFolderWords{
    "To show your days and add events, Tavlin reads the calendars in a folder you choose: the "
    "vdir folder that khal and vdirsyncer keep. It keeps no copy.",
    "Choose the calendars folder",
    ", your calendars folder. Check that it is still there and that you may read it, or "
    "choose another.",
    " holds no calendar: khal and vdirsyncer keep each calendar in a folder of its own that "
    "holds its .ics files.",
    " Choose the folder that holds your calendars.",
    kFolderVariable,
};

// The screen while the calendars cannot be shown: no folder chosen yet, a folder that
// cannot be read, or one that holds no calendar.
ui::Element access_screen_of(CalendarView& view, ui::Window& window,
                             ui::Context<CalendarView>& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  // The folder shown follows calendar_folder: the environment variable first, then the stored
  // choice.
  const auto folder = calendar_folder(stored_folder(cx.app(), kCalendarFolderKey));
  auto text = folder_screen_text(folder_screen(view.access), kFolderWords, folder);
  // The button runs on_access_button, the same handler as the folder line's button under the view.
  return access_screen(
      theme, view.focus, window, "Calendar", std::move(text.body), text.button,
      cx.handler([](CalendarView& self, const ui::ClickEvent&, ui::Window&,
                    ui::Context<CalendarView>& cx) { self.on_access_button(cx); }));
}

std::string keys_help() {
  using hotkeys::keystroke_label;
  // Up and down share one "day" entry; each label comes from keystroke_label.
  return keystroke_label("up") + keystroke_label("down") + " day \u00b7 " +
         keystroke_label("cmd-d") + " week \u00b7 " + keystroke_label("cmd-t") + " today";
}

}  // namespace

ui::Element render_event_row(const CalendarEvent& event, const tavlin_core::theme::Theme& theme) {
  return ui::div()
      .flex_row()
      .flex_none()
      .items_center()
      .gap(8)
      .py(4)
      .child(ui::div().w(8).h(8).rounded(4).flex_none().bg(event_color(event)))
      .child(ui::div().w(90).flex_none().text_size(12).whitespace_nowrap().child(
          event.all_day ? "All day" : times_of(event)))
      .child(ui::div().text_size(13).whitespace_nowrap().overflow_hidden().child(event.title))
      .child(ui::div()
                 .text_size(11)
                 .text_color(theme.muted)
                 .whitespace_nowrap()
                 .child(event.calendar));
}

ui::Element render_event_chip(const CalendarEvent& event, const tavlin_core::theme::Theme& theme) {
  // Timed chips lead with the local start time; all-day chips show only the title.
  std::string text = event.all_day ? event.title
                                   : clock_text(local_date_time(event.start).hour,
                                                local_date_time(event.start).minute) +
                                         " " + event.title;
  // A day's column is narrow: a word too wide for it ends in "…", never breaks in two.
  return ui::div()
      .flex_none()
      .text_size(11)
      .px(4)
      .py(2)
      .rounded(4)
      .border_l(3)
      .border_color(event_color(event))
      .bg(theme.surface)
      .overflow_hidden()
      .keep_words()
      .child(std::move(text));
}

ui::Element render_week(const LocalDate& monday, const CalendarView& view,
                        const tavlin_core::theme::Theme& theme, const LocalDate& today) {
  auto grid = ui::div().flex_row().flex_none().items_stretch().gap(4);
  for (int i = 0; i < 7; ++i) {
    LocalDate day = add_days(monday, i);
    // Each column spans local midnight to the next midnight, so a day with a daylight-saving
    // change lasts 23 or 25 hours.
    const int64_t day_start = local_timestamp(LocalDateTime{day});
    const int64_t day_end = local_timestamp(LocalDateTime{add_days(day, 1)});
    auto column = ui::div()
                      .id("day" + std::to_string(i))
                      .flex_col()
                      .flex_1()
                      .min_w(0)
                      .gap(3)
                      .p(3)
                      .rounded(6)
                      .child(ui::div()
                                 .text_size(11)
                                 .text_color(day == today ? theme.accent : theme.muted)
                                 .child(column_date(day)));
    // The shown day gets the surface background. Today is marked apart from it by the accent
    // colour of its date.
    if (day == view.shown) column.bg(theme.surface);
    // An event appears in every column it overlaps, so a multi-day event repeats. An end exactly
    // at midnight does not reach the next day.
    for (const CalendarEvent& event : view.events)
      if (event.start < day_end && event.end > day_start)
        column.child(render_event_chip(event, theme));
    grid.child(std::move(column));
  }
  return grid;
}

ui::Element CalendarView::render(ui::Window& window, ui::Context<CalendarView>& cx) {
  // One-shot: the flag is cleared here, and the focus moves after this update to the focus target
  // in every window.
  if (focus_field) {
    focus_field = false;
    cx.defer([target = focus_target(cx.app())](ui::App& app) {
      for (const auto& w : app.windows()) target.focus(*w);
    });
  }
  // The whole view is replaced both without access and for a readable folder that holds no
  // calendar.
  if (access != Access::Allowed || folder_is_empty()) return access_screen_of(*this, window, cx);

  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  // Read once per render; the header and the week grid share it.
  const LocalDate today_date = now_local().date;
  auto root = ui::div()
                  .key_context("CalendarView")
                  .on_action<tavlin::calendar::ToggleWeek>(cx.listener(&CalendarView::toggle_week))
                  .on_action<tavlin::calendar::Today>(cx.listener(&CalendarView::today))
                  .flex_col()
                  .size_full()
                  .p(16)
                  .gap(8);
  root.child(
      ui::div().flex_none().h(32).px(8).py(6).rounded(6).bg(theme.surface).child(ui::view(input)));
  if (auto hint = hint_line(status, ok, parsed, events))
    root.child(ui::div()
                   .id("hint")
                   .text_size(12)
                   .text_color(hint->accent ? theme.accent : theme.danger)
                   .keep_words()
                   .child(hint->text));
  // The key help under the header, not beside it: beside it, both would wrap in a panel
  // this wide.
  root.child(ui::div()
                 .flex_col()
                 .gap(2)
                 .keep_words()
                 .child(ui::div().id("header").text_size(15).font_weight(600).child(
                     header_text(shown, week, today_date)))
                 .child(ui::div().text_size(11).text_color(theme.muted).child(keys_help())));
  // min_h(0) lets the list shrink below its content inside the column, so it scrolls instead of
  // pushing the folder line out.
  auto list = ui::div().id("events").flex_col().flex_1().min_h(0).overflow_y_scroll();
  if (week) {
    list.child(render_week(week_monday(shown), *this, theme, today_date));
  } else if (events.empty()) {
    list.child(ui::div().text_size(13).text_color(theme.muted).child("Nothing on this day"));
  } else {
    for (const CalendarEvent& event : events) list.child(render_event_row(event, theme));
  }
  root.child(std::move(list));
  // The folder line shows only while a folder is in force. The variable's name is passed only when
  // the folder comes from it.
  if (auto folder = calendar_folder(stored_folder(cx.app(), kCalendarFolderKey)))
    root.child(
        folder_line(theme, window, *folder,
                    folder_from_env(kFolderVariable) ? kFolderVariable : nullptr, folder_focus,
                    cx.handler([](CalendarView& self, const ui::ClickEvent&, ui::Window&,
                                  ui::Context<CalendarView>& cx) { self.on_access_button(cx); })));
  return root;
}

}  // namespace tavlin::accessories::calendar
