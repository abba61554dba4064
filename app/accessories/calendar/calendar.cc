/*
 * Shows the calendar accessory: a day or a week of events read from a chosen folder, and a
 * quick-add field that parses typed phrases. Each edit of the field parses its text against the
 * current local time, moves the shown date to the one it names and reloads events; Enter saves a
 * parsed event through the event store. Access is checked by spawned tasks kept in tasks_.
 * load_events reads only when access is Allowed, and it rebuilds the store when the folder
 * changes.
 */
#include "app/accessories/calendar/calendar.h"

#include <cctype>
#include <ctime>

#include "app/accessories/desktop_access.h"
#include "app/actions/actions.h"
#include "app/hotkeys/hotkey_label.h"

namespace tavlin::accessories::calendar {

namespace fs = std::filesystem;
using tavlin_when::When;

namespace {

// The week starts on Monday: both tables are indexed by weekday, which is 0 for a Monday, since
// week_monday subtracts it from the date.
constexpr std::string_view kDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                      "Friday", "Saturday", "Sunday"};
constexpr std::string_view kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};

LocalDate to_local(const tavlin_when::Date& date) {
  return {date.year(), date.month(), date.day()};
}

LocalDateTime to_local(const tavlin_when::DateTime& at) {
  return {to_local(at.date), at.time.hour(), at.time.minute(), at.time.second(),
          static_cast<uint32_t>(at.time.nanos())};
}

tavlin_when::DateTime to_when(const LocalDateTime& at) {
  auto date = tavlin_when::Date::from_ymd(at.date.year, at.date.month, at.date.day);
  auto time = tavlin_when::Time::from_hms(at.hour, at.minute, at.second);
  return {date.value_or(tavlin_when::Date()), time.value_or(tavlin_when::Time())};
}

// The date a phrase moves the view to.
LocalDate date_of(const When& when) {
  // An event and a question move the view to the day they start; a bare day moves it to that day.
  if (const auto* event = std::get_if<tavlin_when::Event>(&when))
    return to_local(event->start.date);
  if (const auto* question = std::get_if<tavlin_when::Question>(&when))
    return to_local(question->start.date);
  return to_local(std::get<tavlin_when::Day>(when).date);
}

std::string local_clock(int64_t seconds) {
  LocalDateTime at = local_date_time(seconds);
  return clock_text(at.hour, at.minute);
}

// Pads to two digits: 7 gives "07" and 12 gives "12".
std::string pad2(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// An error worded as a sentence of its own, to follow a colon: its first letter in lower
// case, unless the first word is a name in capitals.
std::string sentence_tail(std::string text) {
  // Only a capital followed by a lower-case letter is lowered: "Permission denied" becomes
  // "permission denied", while "ICS file missing" keeps its capital.
  if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1])))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// A message of an add stays this long.
constexpr std::chrono::seconds kStatusTime{3};

// The folder to keep once the user picked one: the store's, when it grants access.
std::optional<fs::path> grant_access(const std::optional<fs::path>& picked) {
  // A fresh store makes the request, and on success the store's folder, not the picked path, is
  // what gets kept.
  EventStore store;
  if (!request_full_access(store, picked)) return std::nullopt;
  return store.folder;
}

std::optional<fs::path> chosen_folder(ui::App& app) {
  return calendar_folder(stored_folder(app, kCalendarFolderKey));
}

}  // namespace

// ---- Dates as shown

LocalDate week_monday(const LocalDate& date) { return add_days(date, -weekday(date)); }

int iso_week(const LocalDate& date) {
  // The ISO week is decided by the week's Thursday: its zero-based day within its own year,
  // divided by 7, plus 1. A Thursday on 1 January gives 0/7+1 = 1 and one on 8 January gives 7/7+1
  // = 2, while a week that spans New Year takes its Thursday's year.
  LocalDate thursday = add_days(week_monday(date), 3);
  int64_t day_of_year = days_from_civil(thursday) - days_from_civil({thursday.year, 1, 1});
  return static_cast<int>(day_of_year / 7 + 1);
}

std::string long_date(const LocalDate& date) {
  return std::string(kDays[weekday(date)]) + " " + std::to_string(date.day) + " " +
         std::string(kMonths[date.month - 1]);
}

std::string short_date(const LocalDate& date) {
  return std::to_string(date.day) + " " + std::string(kMonths[date.month - 1].substr(0, 3));
}

std::string column_date(const LocalDate& date) {
  return std::string(kDays[weekday(date)].substr(0, 3)) + " " + std::to_string(date.day);
}

std::string weekday_name(const LocalDate& date) { return std::string(kDays[weekday(date)]); }

std::string clock_text(int hour, int minute) { return pad2(hour) + ":" + pad2(minute); }

std::string header_text(const LocalDate& shown, bool week, const LocalDate& today) {
  if (week) {
    LocalDate monday = week_monday(shown);
    // A week header names the Monday-to-Sunday span, whatever day in it is shown.
    return "Week " + std::to_string(iso_week(monday)) + " \u00b7 " + short_date(monday) +
           " \u2013 " + short_date(add_days(monday, 6));
  }
  static constexpr std::string_view kSuffix[] = {" \u00b7 yesterday", " \u00b7 today",
                                                 " \u00b7 tomorrow"};
  // Shifted by one so that yesterday, today and tomorrow land on 0, 1 and 2 of kSuffix. Showing
  // the day after today gives 1 + 1 = 2, " · tomorrow"; other days get no suffix.
  int64_t offset = days_from_civil(shown) - days_from_civil(today) + 1;
  std::string text = long_date(shown);
  if (offset >= 0 && offset <= 2) text += kSuffix[offset];
  return text;
}

std::vector<std::string> busy_entries(const std::vector<CalendarEvent>& events,
                                      const tavlin_when::DateTime& start,
                                      const tavlin_when::DateTime& end) {
  // The question's ends and each event's bounds are compared as local timestamps in seconds.
  const int64_t from = local_timestamp(to_local(start));
  const int64_t to = local_timestamp(to_local(end));
  std::vector<std::string> out;
  for (const CalendarEvent& event : events) {
    // All-day events never make a slot busy. The overlap test is strict, so an event ending at
    // 11:00 does not clash with a question from 11:00 to 12:00.
    if (event.all_day || !(event.start < to && event.end > from)) continue;
    out.push_back(event.title + " " + local_clock(event.start) + "\u2013" + local_clock(event.end));
  }
  return out;
}

std::optional<Hint> hint_line(const std::optional<std::string>& status, bool ok,
                              const std::optional<When>& parsed,
                              const std::vector<CalendarEvent>& events) {
  // A status from an add outranks any hint; with no status and no parse, there is no line.
  if (status) return Hint{*status, ok};
  if (!parsed) return std::nullopt;
  if (const auto* event = std::get_if<tavlin_when::Event>(&*parsed)) {
    std::string when = long_date(to_local(event->start.date));
    if (event->all_day)
      when += ", all day";
    else
      when += ", " + clock_text(event->start.time.hour(), event->start.time.minute()) + "\u2013" +
              clock_text(event->end.time.hour(), event->end.time.minute());
    return Hint{
        hotkeys::keystroke_label("enter") + " adds \u201c" + event->title + "\u201d on " + when,
        true};
  }
  if (const auto* question = std::get_if<tavlin_when::Question>(&*parsed)) {
    std::string when = weekday_name(to_local(question->start.date)) + " " +
                       clock_text(question->start.time.hour(), question->start.time.minute()) +
                       "\u2013" +
                       clock_text(question->end.time.hour(), question->end.time.minute());
    std::vector<std::string> busy = busy_entries(events, question->start, question->end);
    // The slot is free only when no timed event overlaps; otherwise the busy entries are listed
    // and the hint is marked not ok.
    if (busy.empty()) return Hint{"You're free " + when, true};
    std::string text = "Busy " + when + ": ";
    for (size_t i = 0; i < busy.size(); ++i) text += (i ? ", " : "") + busy[i];
    return Hint{text, false};
  }
  return std::nullopt;
}

// ---- The view

ui::Entity<CalendarView> CalendarView::create(ui::App& app) {
  auto input = new_field(app, kQuickAdd);
  // Tab goes from the field to the folder's button and back.
  field_focus(app, input).tab_stop(true).tab_index(1);
  auto view = app.new_entity<CalendarView>([&](ui::Context<CalendarView>& cx) {
    CalendarView view;
    view.input = input;
    // The clock is a stored function, so now_local and the parsed phrases use whatever time it
    // returns.
    view.clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
    view.shown = view.now_local().date;
    view.subscriptions_.push_back(cx.template subscribe<editor::EditorEvent>(
        input, [](CalendarView& self, auto, const editor::EditorEvent& event,
                  ui::Context<CalendarView>& cx) { self.on_input_event(event, cx); }));
    // The first access check starts together with the view, before it is ever entered; its handle
    // stays in tasks_.
    view.tasks_.push_back(
        cx.spawn(check_access_task<CalendarView>(cx.weak_entity(), cx.app(), false)));
    return view;
  });
  return view;
}

LocalDateTime CalendarView::now_local() const { return local_date_time(clock()); }

Access CalendarView::read_access(ui::App& app) {
  return Access::from_status(authorization_status(chosen_folder(app)));
}

ui::FocusHandle CalendarView::focus_target(ui::App& app) const {
  // The field takes focus only when events can be shown; when access is missing or the folder is
  // empty, focus goes to the view's own handle.
  return access == Access::Allowed && !folder_is_empty() ? field_focus(app, input) : focus;
}

void CalendarView::on_enter(ui::Window&, ui::Context<CalendarView>& cx) {
  // Selecting the whole field lets typing replace the last phrase.
  input.update(cx.app(), [](Field& field, Field::Cx& fcx) { field.select_all(fcx); });
  check_access_and_load(cx);
}

void CalendarView::on_reselect(ui::Window&, ui::Context<CalendarView>& cx) {
  check_access_and_load(cx);
}

void CalendarView::check_access_and_load(ui::Context<CalendarView>& cx) {
  // Finished tasks are dropped before a new one is added, so repeated visits do not pile up
  // handles.
  std::erase_if(tasks_, [](const ui::Task<void>& task) { return task.finished(); });
  tasks_.push_back(cx.spawn(check_access_task<CalendarView>(cx.weak_entity(), cx.app(), true)));
}

std::pair<LocalDate, LocalDate> CalendarView::span() const {
  // The spans are half-open: a day runs from its date to the next, and a week from its Monday to
  // the next Monday.
  if (!week) return {shown, add_days(shown, 1)};
  LocalDate monday = week_monday(shown);
  return {monday, add_days(monday, 7)};
}

void CalendarView::load_events(ui::Context<CalendarView>& cx) {
  if (access != Access::Allowed) return;
  std::optional<fs::path> folder = chosen_folder(cx.app());
  if (!folder) return;
  // A folder gone since access was read is one that can't be read, not one without
  // calendars.
  if (const Access now = Access::from_status(authorization_status(folder)); now != access) {
    access = now;
    focus_field = true;
    cx.notify();
    return;
  }
  // The store is built again only when none exists or the chosen folder has changed.
  if (!store || store->folder != *folder) store = new_event_store(*folder);
  // was_empty is taken before the events are replaced, so the switch between the empty-folder
  // screen and the day's screen can be noticed.
  const bool was_empty = folder_is_empty();
  auto [from, to] = span();
  events = events_in_range(*store, from, to);
  // The folder's screen and the day's swap places: the focus goes along.
  if (folder_is_empty() != was_empty) focus_field = true;
  cx.notify();
}

void CalendarView::set_status(std::string text, bool success, ui::Context<CalendarView>& cx) {
  status = std::move(text);
  ok = success;
  status_task = cx.spawn(clear_status_later<CalendarView>(cx.weak_entity(), cx.app(), kStatusTime));
  cx.notify();
}

void CalendarView::on_input_event(const editor::EditorEvent& event, ui::Context<CalendarView>& cx) {
  switch (event.kind) {
    case editor::EditorEvent::Changed:
      // Each edit parses the whole text again, relative to the current local time, and the status
      // of an earlier add gives way to the new parse.
      parsed = tavlin_when::parse_when(field_text(cx.app(), input), to_when(now_local()));
      status.reset();
      if (parsed) shown = date_of(*parsed);
      load_events(cx);
      cx.notify();
      break;
    case editor::EditorEvent::Submit: {
      // Enter adds only an event; a question or a bare day does nothing.
      const auto* add = parsed ? std::get_if<tavlin_when::Event>(&*parsed) : nullptr;
      if (add == nullptr) break;
      std::optional<fs::path> folder = chosen_folder(cx.app());
      // The store can be missing here when no load has run yet. One is made from the chosen folder
      // if there is one; otherwise the add fails with its own message.
      if (!store && folder) store = new_event_store(*folder);
      tavlin_base::Status<std::string> saved =
          store ? save_event(*store, add->title, to_local(add->start), to_local(add->end),
                             add->all_day)
                : tavlin_base::Status<std::string>("There is no calendar to add to");
      if (saved) {
        // The title is copied before parsed is reset, because add points into parsed.
        std::string title = add->title;
        input.update(cx.app(), [](Field& field, Field::Cx& fcx) { field.clear(fcx); });
        parsed.reset();
        set_status("Added \u201c" + title + "\u201d to your calendar", true, cx);
      } else {
        set_status("Couldn't add it: " + sentence_tail(saved.error()), false, cx);
      }
      load_events(cx);
      break;
    }
    case editor::EditorEvent::MoveUp:
    case editor::EditorEvent::MoveDown: {
      // Up and down step by one day, or by a week in week view.
      int64_t step = week ? 7 : 1;
      shown = add_days(shown, event.kind == editor::EditorEvent::MoveUp ? -step : step);
      load_events(cx);
      cx.notify();
      break;
    }
    default:
      break;
  }
}

void CalendarView::toggle_week(const tavlin::calendar::ToggleWeek&, ui::Window&,
                               ui::Context<CalendarView>& cx) {
  week = !week;
  load_events(cx);
  cx.notify();
}

void CalendarView::today(const tavlin::calendar::Today&, ui::Window&,
                         ui::Context<CalendarView>& cx) {
  shown = now_local().date;
  load_events(cx);
  cx.notify();
}

void CalendarView::on_access_button(ui::Context<CalendarView>& cx) {
  // On this desktop access is a folder, chosen again from any screen; the chooser opens in
  // the one in use.
  ui::App& app = cx.app();
  // The answer goes to finish_access_request together with grant_access, which asks the store for
  // access and gives the folder to keep under kCalendarFolderKey.
  request_folder(
      app, "Choose the calendars folder", chooser_start(chosen_folder(app), chooser_start_folder()),
      [&](auto answer) {
        std::erase_if(tasks_, [](const ui::Task<void>& task) { return task.finished(); });
        tasks_.push_back(cx.spawn(finish_access_request<CalendarView>(
            cx.weak_entity(), app, std::move(answer), kCalendarFolderKey, grant_access)));
      });
}

}  // namespace tavlin::accessories::calendar
