// A year of 5,000 events in 10 calendars (one file per event, as vdirsyncer
// and khal keep them; a twentieth of them weekly, half with a zone of their
// own), and an address book of 1,000 cards.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/accessories/calendar/calendar_store.h"
#include "app/accessories/contacts/fetch.h"
#include "platform/calendar/ics.h"
#include "platform/calendar/local_time.h"

namespace {

namespace fs = std::filesystem;
namespace cal = tavlin::accessories::calendar;

// 10 calendars of 500 events give 5,000 events; kContacts gives the 1,000 cards.
constexpr int kCalendars = 10;
constexpr int kEventsPerCalendar = 500;
constexpr int kContacts = 1000;

// Binary mode writes the CRLF line ends byte for byte.
void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string two(int n) {
  // Keeps the last two decimal digits with a leading zero: 7 gives "07", 2026 gives "26".
  const char digits[] = {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
  return std::string(digits, 2);
}

std::string event_text(int calendar, int index) {
  // Serial numbers are unique across calendars: calendar 3, index 7 gives 1507.
  const int serial = calendar * kEventsPerCalendar + index;
  // serial % 365 spreads the events over every day of 2026.
  const cal::LocalDate day = cal::add_days({2026, 1, 1}, serial % 365);
  const std::string date = std::to_string(day.year) + two(day.month) + two(day.day);
  // Hours run from 8 to 17: serial 1507 starts at 15:00 and, through the DTEND line below, ends at
  // 16:30.
  const int hour = 8 + serial % 10;
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
  // Even serials carry a VTIMEZONE block and TZID parameters, so half of the events are zoned.
  const bool zoned = serial % 2 == 0;
  if (zoned) {
    text +=
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Oslo\r\nBEGIN:STANDARD\r\nDTSTART:20251026T020000\r\n"
        "TZNAME:CET\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:20260329T030000\r\nTZNAME:CEST\r\nTZOFFSETFROM:+0100\r\n"
        "TZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
  }
  const std::string zone = zoned ? ";TZID=Europe/Oslo" : "";
  text += "BEGIN:VEVENT\r\nUID:event-" + std::to_string(serial) + "\r\n";
  text += "DTSTAMP:20260101T000000Z\r\n";
  text += "DTSTART" + zone + ":" + date + "T" + two(hour) + "0000\r\n";
  text += "DTEND" + zone + ":" + date + "T" + two(hour + 1) + "3000\r\n";
  // Every twentieth serial, 250 events in all, repeats weekly until the end of the year.
  if (serial % 20 == 0) text += "RRULE:FREQ=WEEKLY;UNTIL=20261231T000000Z\r\n";
  text += "SUMMARY:Meeting number " + std::to_string(serial) + " about the budget\r\n";
  // The commas and semicolons are backslash-escaped, and the next line begins with a space, so the
  // DESCRIPTION value is folded across two lines.
  text += "DESCRIPTION:Agenda: numbers\\, plans\\; and a longer text that makes the file\r\n";
  text += " about the size of a real one.\r\nLOCATION:Room " + std::to_string(index) + "\r\n";
  text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
  return text;
}

std::string card_text(int i) {
  const std::string n = std::to_string(i);
  // Each card has a grouped phone with an X-ABLabel, several typed properties and a folded NOTE
  // line; ORG cycles through 37 companies.
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-" + n + "\r\nFN:Person " + n +
         " Example\r\nN:Example;Person " + n + ";;;\r\nORG:Company " + std::to_string(i % 37) +
         "\r\nitem1.TEL;TYPE=CELL:+47 9" + n +
         " 00 000\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
         "TEL;TYPE=WORK,VOICE:22 " +
         n + " 00\r\nEMAIL;TYPE=INTERNET,HOME:person" + n +
         "@example.com\r\nADR;TYPE=HOME:;;Street " + n +
         ";Oslo;;0150;Norway\r\n"
         "NOTE:A note that is long enough to be folded by the program that wrote this c\r\n"
         " ard, as they often are.\r\nEND:VCARD\r\n";
}

// Writes the calendar tree and contact cards once under a temporary folder and keeps every card
// concatenated in vcards for the parsing benchmark.
struct Fixture {
  fs::path root;
  fs::path calendars;
  fs::path contacts;
  std::string vcards;

  Fixture() {
    ::setenv("TZ", "Europe/Oslo", 1);
    tzset();
    // The process id in the folder name keeps concurrent runs from sharing files.
    root = fs::temp_directory_path() / ("tavlin-caldav-bench-" + std::to_string(::getpid()));
    calendars = root / "calendars";
    contacts = root / "contacts";
    for (int c = 0; c < kCalendars; ++c) {
      const fs::path folder = calendars / ("calendar-" + std::to_string(c));
      fs::create_directories(folder);
      write(folder / "displayname", "Calendar " + std::to_string(c));
      write(folder / "color", "#3366cc");
      for (int e = 0; e < kEventsPerCalendar; ++e) {
        write(folder / ("event-" + std::to_string(e) + ".ics"), event_text(c, e));
      }
    }
    fs::create_directories(contacts / "default");
    for (int i = 0; i < kContacts; ++i) {
      const std::string card = card_text(i);
      write(contacts / "default" / ("card-" + std::to_string(i) + ".vcf"), card);
      vcards += card;
    }
  }
  ~Fixture() {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(root, error);
  }
};

Fixture& fixture() {
  // Function-local static: the files are written on the first call, shared by every benchmark, and
  // removed at program exit.
  static Fixture instance;
  return instance;
}

void BM_LoadWeekCached(benchmark::State& state) {
  cal::EventStore store = cal::new_event_store(fixture().calendars);
  // A first query outside the loop, so the timed queries repeat one the store has already
  // answered.
  cal::events_in_range(store, {2026, 3, 16}, {2026, 3, 23});
  size_t events = 0;
  for (auto _ : state) {
    auto week = cal::events_in_range(store, {2026, 3, 16}, {2026, 3, 23});
    events = week.size();
    benchmark::DoNotOptimize(week);
  }
  // The event count comes from the last iteration's week.
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_LoadWeekCached)->Unit(benchmark::kMillisecond);

void BM_LoadWeekCold(benchmark::State& state) {
  // Called first so the files are written before timing starts.
  fixture();
  size_t events = 0;
  for (auto _ : state) {
    // A new store on each iteration, so each timed query starts with nothing held from earlier
    // queries.
    cal::EventStore store = cal::new_event_store(fixture().calendars);
    auto week = cal::events_in_range(store, {2026, 3, 16}, {2026, 3, 23});
    events = week.size();
    benchmark::DoNotOptimize(week);
  }
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_LoadWeekCold)->Unit(benchmark::kMillisecond);

// A month of a file of 200 events that each repeat every second (or minute)
// since January: the expansion skips to the month and stops at the cap.
void BM_FineRulesMonth(benchmark::State& state) {
  // Arg 0 uses SECONDLY, any other value uses MINUTELY.
  const char* frequency = state.range(0) == 0 ? "SECONDLY" : "MINUTELY";
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
  for (int i = 0; i < 200; ++i) {
    text += "BEGIN:VEVENT\r\nUID:tick-" + std::to_string(i) +
            "\r\nDTSTART:20260101T000000Z\r\nDURATION:PT1S\r\nRRULE:FREQ=" + frequency +
            "\r\nSUMMARY:Tick\r\nEND:VEVENT\r\n";
  }
  text += "END:VCALENDAR\r\n";
  const auto file = tavlin_platform::calendar::IcsFile::parse(text);
  // The range is local midnight on 1 March to local midnight on 1 April.
  const int64_t from = cal::local_timestamp(cal::LocalDateTime{{2026, 3, 1}});
  const int64_t to = cal::local_timestamp(cal::LocalDateTime{{2026, 4, 1}});
  size_t count = 0;
  for (auto _ : state) {
    // A fresh vector on each iteration, so the count is for one call only.
    std::vector<tavlin_platform::calendar::Occurrence> out;
    file.occurrences(from, to, out);
    count = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["occurrences"] = static_cast<double>(count);
}
BENCHMARK(BM_FineRulesMonth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FetchContacts(benchmark::State& state) {
  const fs::path folder = fixture().contacts;
  for (auto _ : state) {
    auto contacts = tavlin::accessories::contacts::fetch_contacts(folder);
    benchmark::DoNotOptimize(contacts);
  }
}
BENCHMARK(BM_FetchContacts)->Unit(benchmark::kMillisecond);

void BM_ParseVCards(benchmark::State& state) {
  const std::string& text = fixture().vcards;
  for (auto _ : state) {
    auto cards = tavlin_platform::contacts::parse_vcards(text);
    benchmark::DoNotOptimize(cards);
  }
  // Throughput is the concatenated card text's length times the iteration count.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseVCards)->Unit(benchmark::kMillisecond);

}  // namespace
