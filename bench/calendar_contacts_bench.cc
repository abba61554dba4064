// The Calendar's week switch with 5,000 events in 10 calendars (one file per event, a
// twentieth of them weekly), read from the store's cache; and one keystroke in the
// Contacts search over 1,000 contacts. Both through the views on the test backend, so a
// figure includes the redraw.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/accessories/calendar/calendar.h"
#include "app/accessories/contacts/contacts.h"
#include "app/actions/key_bindings.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/database.h"
#include "store/queries.h"
#include "ui/testing/test_platform.h"

namespace {

namespace fs = std::filesystem;
namespace cal = tavlin::accessories::calendar;
namespace con = tavlin::accessories::contacts;

// Two digits with a leading zero, as above: 9 gives "09".
std::string two(int n) { return std::string{char('0' + n / 10 % 10), char('0' + n % 10)}; }

// Unlike the zoned variant elsewhere, every time here is UTC (trailing Z) and no event carries a
// VTIMEZONE.
std::string event_text(int serial) {
  const cal::LocalDate day = cal::add_days({2026, 1, 1}, serial % 365);
  const std::string date = std::to_string(day.year) + two(day.month) + two(day.day);
  const int hour = 8 + serial % 10;
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\n";
  text += "UID:event-" + std::to_string(serial) + "\r\nDTSTAMP:20260101T000000Z\r\n";
  // serial % 10 gives start hours from 08 to 17, and each event ends at hour + 1 and 30 minutes.
  text += "DTSTART:" + date + "T" + two(hour) + "0000Z\r\n";
  text += "DTEND:" + date + "T" + two(hour + 1) + "3000Z\r\n";
  if (serial % 20 == 0) text += "RRULE:FREQ=WEEKLY;UNTIL=20261231T000000Z\r\n";
  text +=
      "SUMMARY:Meeting number " + std::to_string(serial) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  return text;
}

struct Folder {
  // The process id in the path keeps concurrent runs apart.
  fs::path root = fs::temp_directory_path() / ("tavlin-pim-bench-" + std::to_string(::getpid()));
  Folder() {
    ::setenv("TZ", "Europe/Oslo", 1);
    tzset();
    // 10 calendars of 500 files each; serials c * 500 + e run from 0 to 4999.
    for (int c = 0; c < 10; ++c) {
      const fs::path folder = root / "calendars" / ("calendar-" + std::to_string(c));
      fs::create_directories(folder);
      for (int e = 0; e < 500; ++e)
        std::ofstream(folder / ("event-" + std::to_string(e) + ".ics")) << event_text(c * 500 + e);
    }
  }
  // Removal errors are collected, not thrown, during static destruction.
  ~Folder() {
    std::error_code error;
    fs::remove_all(root, error);
  }
};

// Stores the folder under the given state key in an in-memory database, then installs the theme
// and key bindings the views use.
void set_up(ui::App& app, std::string_view key, const std::string& folder) {
  tavlin_core::settings::Database db{tavlin_store::open_in_memory()};
  tavlin_store::put_state(db.connection, key, folder);
  app.set_global(std::move(db));
  app.set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                 tavlin_core::theme::Appearance::Light));
  tavlin::install_key_bindings(app);
}

void BM_CalendarSwitchWeek(benchmark::State& state) {
  // Static, so the 5,000 files are written once per process and reused by repeated runs.
  static Folder folder;
  ui::testing::TestApp t;
  set_up(t.app(), cal::kCalendarFolderKey, (folder.root / "calendars").string());
  auto view = cal::CalendarView::create(t.app());
  ui::Window& w = t.open_window({.bounds = ui::Bounds{{0, 0}, {720, 480}}},
                                [&](ui::Window& w, ui::App&) { w.set_root(view); });
  view.update(t.app(), [&](cal::CalendarView& v, ui::Context<cal::CalendarView>& cx) {
    // Opens on 18 March 2026 before on_enter runs.
    v.shown = {2026, 3, 18};
    v.on_enter(w, cx);
  });
  t.run_until_parked();
  view.read(t.app()).focus_target(t.app()).focus(w);
  t.simulate_keystrokes(w, "cmd-d down up");  // the week view, both weeks cached
  size_t events = 0;
  bool forward = true;
  for (auto _ : state) {
    // Alternating down and up moves between the same two weeks, so each keystroke switches to a
    // week already visited.
    t.simulate_keystrokes(w, forward ? "down" : "up");
    forward = !forward;
    // The count is taken from the last week shown.
    events = view.read(t.app()).events.size();
  }
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_CalendarSwitchWeek)->Unit(benchmark::kMillisecond);

std::vector<tavlin_platform::contacts::Contact> people() {
  std::vector<tavlin_platform::contacts::Contact> out;
  // 1,000 contacts, each with a name, a company cycling through 37, two phones and one email.
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    out.push_back({"Person " + n + " Example",
                   "",
                   "Company " + std::to_string(i % 37),
                   {{"mobile", "+47 9" + n + " 00 000"}, {"work", "22 " + n + " 00"}},
                   {{"home", "person" + n + "@example.com"}}});
  }
  return out;
}

void BM_ContactsFilter(benchmark::State& state) {
  const auto contacts = people();
  // Eight queries cycled by i++ % 8, from single letters to a number and a surname fragment.
  const char* queries[] = {"p", "pe", "per", "pers", "perso", "person 4", "9400", "exam"};
  size_t i = 0;
  for (auto _ : state) {
    auto entries = con::filter_entries(contacts, queries[i++ % 8]);
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ContactsFilter)->Unit(benchmark::kMillisecond);

void BM_ContactsTypeKey(benchmark::State& state) {
  ui::testing::TestApp t;
  set_up(t.app(), tavlin_platform::contacts::kContactsFolderKey, "/");
  auto view = con::ContactsView::create(t.app());
  ui::Window& w = t.open_window({.bounds = ui::Bounds{{0, 0}, {720, 480}}},
                                [&](ui::Window& w, ui::App&) { w.set_root(view); });
  view.update(t.app(), [&](con::ContactsView& v, ui::Context<con::ContactsView>& cx) {
    // fetch is cleared and the contacts are applied directly, so the view lists the generated
    // people.
    v.fetch = nullptr;
    v.access = con::Access::Allowed;
    v.apply_contacts(1, {people()}, cx);
  });
  t.run_until_parked();
  tavlin::accessories::field_focus(t.app(), view.read(t.app()).search).focus(w);
  // Typing "e" then backspace keeps the search text from growing across iterations.
  bool type = true;
  for (auto _ : state) {
    if (type)
      t.simulate_input(w, "e");
    else
      t.simulate_keystrokes(w, "backspace");
    type = !type;
  }
}
BENCHMARK(BM_ContactsTypeKey)->Unit(benchmark::kMillisecond);

}  // namespace
