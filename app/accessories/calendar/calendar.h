// The Calendar accessory: a day or a week of the vdir calendars, a quick-add field read by
// the date-phrase parser on every change (the view jumps to the day the phrase names and
// its hint line previews the event or answers a free-or-busy question), and Enter adding
// the event as a new .ics file. Until a calendars folder is chosen, a permission screen
// whose button opens the folder chooser; the same screen, worded for it, while the folder
// cannot be read or holds no calendar. Under the view, the folder in use and a button to
// choose another.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/accessories/calendar/calendar_store.h"
#include "app/accessories/fields.h"
#include "core/theme/theme.h"
#include "ui/app.h"
#include "ui/element.h"
#include "ui/task.h"
#include "when/when.h"

namespace tavlin::calendar {
struct ToggleWeek;
struct Today;
}  // namespace tavlin::calendar

namespace tavlin::accessories::calendar {

class CalendarView {
 public:
  static constexpr std::string_view kId = "calendar", kTitle = "Calendar", kIcon = "\u25a6";

  std::optional<std::string> status;  // the last add's message
  bool ok = false;                    // whether `status` reports a success
  std::vector<CalendarEvent> events;  // of the span shown, sorted
  std::optional<tavlin_when::When> parsed;
  std::optional<ui::Task<void>> status_task;
  ui::Entity<Field> input;
  std::optional<EventStore> store;
  LocalDate shown;
  bool week = false;
  bool focus_field = false;  // the field (or the screen shown instead) takes the focus
  Access access = Access::Ask;
  ui::FocusHandle focus;
  // The "Change folder" button under the view; the field comes before it in Tab order.
  ui::FocusHandle folder_focus = ui::FocusHandle().tab_stop(true).tab_index(2);
  // Unix seconds now; the system clock unless a test sets another.
  std::function<int64_t()> clock;

  // The view with its quick-add field; starts `check_access`.
  static ui::Entity<CalendarView> create(ui::App& app);

  ui::FocusHandle focus_target(ui::App& app) const;
  void on_enter(ui::Window& window, ui::Context<CalendarView>& cx);
  void on_leave(ui::Context<CalendarView>&) {}
  // Ctrl+5 on the Calendar: the folder is read again, as on entering.
  void on_reselect(ui::Window& window, ui::Context<CalendarView>& cx);
  ui::Element render(ui::Window& window, ui::Context<CalendarView>& cx);

  void on_input_event(const editor::EditorEvent& event, ui::Context<CalendarView>& cx);
  void set_status(std::string text, bool success, ui::Context<CalendarView>& cx);
  void load_events(ui::Context<CalendarView>& cx);
  void load_allowed(ui::Context<CalendarView>& cx) { load_events(cx); }
  void toggle_week(const tavlin::calendar::ToggleWeek&, ui::Window&, ui::Context<CalendarView>& cx);
  void today(const tavlin::calendar::Today&, ui::Window&, ui::Context<CalendarView>& cx);
  void on_access_button(ui::Context<CalendarView>& cx);

  // The access state now: from the folder in force (TAVLIN_CALENDARS_DIR or the chosen
  // one).
  static Access read_access(ui::App& app);
  // Whether the folder, readable, holds no calendar at all (as the last load found).
  bool folder_is_empty() const {
    return access == Access::Allowed && store && !store->has_calendars;
  }
  // The first day and the day after the last of the span shown.
  std::pair<LocalDate, LocalDate> span() const;
  LocalDateTime now_local() const;

 private:
  // Reads the access state once this update is over, then loads.
  void check_access_and_load(ui::Context<CalendarView>& cx);

  std::vector<ui::Subscription> subscriptions_;
  std::vector<ui::Task<void>> tasks_;  // access checks and requests under way
};

// The Monday on or before `date`.
LocalDate week_monday(const LocalDate& date);
// ISO 8601 week number of `date`.
int iso_week(const LocalDate& date);

// "%A %-d %B", "%-d %b", "%a %-d", "%A" and "%H:%M" in English.
std::string long_date(const LocalDate& date);
std::string short_date(const LocalDate& date);
std::string column_date(const LocalDate& date);
std::string weekday_name(const LocalDate& date);
std::string clock_text(int hour, int minute);

// The header of the day view ("Friday 15 May · today") or of the week view ("Week 20 ·
// 11 May – 17 May").
std::string header_text(const LocalDate& shown, bool week, const LocalDate& today);

// The hint line and whether it takes the accent (else the danger) colour; none without
// one.
struct Hint {
  std::string text;
  bool accent = true;
};
std::optional<Hint> hint_line(const std::optional<std::string>& status, bool ok,
                              const std::optional<tavlin_when::When>& parsed,
                              const std::vector<CalendarEvent>& events);

// "{title} {HH:MM}–{HH:MM}" of every timed event that overlaps [start, end), in list
// order.
std::vector<std::string> busy_entries(const std::vector<CalendarEvent>& events,
                                      const tavlin_when::DateTime& start,
                                      const tavlin_when::DateTime& end);

ui::Element render_event_row(const CalendarEvent& event, const tavlin_core::theme::Theme& theme);
ui::Element render_event_chip(const CalendarEvent& event, const tavlin_core::theme::Theme& theme);
ui::Element render_week(const LocalDate& monday, const CalendarView& view,
                        const tavlin_core::theme::Theme& theme, const LocalDate& today);

}  // namespace tavlin::accessories::calendar
