// Interoperation with khal, the calendar program of the vdir ecosystem: what
// we write it lists, what it writes we read. Skipped where khal is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/accessories/calendar/calendar_store.h"
#include "platform/calendar/tests/fixture.h"
#include "testing/error_of.h"

namespace tavlin::accessories::calendar {
namespace {

using tavlin_testing::error_of;

namespace fs = std::filesystem;
using tavlin_platform::testing::find_program;
using tavlin_platform::testing::run_program;
using tavlin_platform::testing::TempDir;
using tavlin_platform::testing::write_file;

class KhalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!find_program("khal")) GTEST_SKIP() << "khal is not installed";
    const fs::path root = dir_.path();
    fs::create_directories(root / "calendars/personal");
    write_file(root / "calendars/personal/displayname", "Personal");
    // The fixed date and time formats make khal's list output predictable strings that the tests
    // match with HasSubstr. The sqlite path keeps khal's cache inside the temporary directory, so
    // every test starts with no cache.
    write_file(root / "khal.conf",
               "[calendars]\n[[personal]]\npath = " + (root / "calendars/personal").string() +
                   "\n[locale]\n"
                   "timeformat = %H:%M\n"
                   "dateformat = %Y-%m-%d\n"
                   "longdateformat = %Y-%m-%d\n"
                   "datetimeformat = %Y-%m-%d %H:%M\n"
                   "longdatetimeformat = %Y-%m-%d %H:%M\n"
                   "local_timezone = Europe/Oslo\n"
                   "default_timezone = Europe/Oslo\n"
                   "[default]\ndefault_calendar = personal\n"
                   "[sqlite]\npath = " +
                   (root / "khal.db").string() + "\n");
    // The store is opened over the folder that holds the calendars, not over "personal" itself, so
    // the calendar is found as a subfolder.
    store_ = new_event_store(root / "calendars");
  }

  tavlin_platform::testing::ProgramResult khal(std::vector<std::string> args) {
    // args is taken by value, so putting the khal program and its config file in front leaves the
    // caller's vector as it was.
    args.insert(args.begin(), {"khal", "-c", (dir_.path() / "khal.conf").string()});
    // The environment is given to the child process only. NewEventsGoWhereKhalPutsThem also has to
    // set it in this process, for code that runs in-process.
    return run_program(args, {"HOME=" + dir_.path().string(), "TZ=Europe/Oslo", "LC_ALL=C.UTF-8",
                              "XDG_CONFIG_HOME=" + dir_.path().string()});
  }

  TempDir dir_;
  EventStore store_;
};

TEST_F(KhalTest, KhalListsWhatWeSave) {
  // The semicolon and commas are characters that iCalendar TEXT values escape. The expectation
  // below needs khal to show them back unescaped.
  ASSERT_EQ(
      error_of(save_event(store_, "Board meeting; agenda, notes", {{2026, 3, 20}, 10, 0, 0, 0},
                          {{2026, 3, 20}, 11, 15, 0, 0}, false)),
      std::nullopt);
  // An all-day event that save_event is given as the 21st to the 23rd. khal is expected to list
  // its end as the 22nd, one day before the end that was passed.
  ASSERT_EQ(error_of(save_event(store_, "Ski trip", {{2026, 3, 21}, 0, 0, 0, 0},
                                {{2026, 3, 23}, 0, 0, 0, 0}, true)),
            std::nullopt);
  // A three-day window from the 20th covers both events.
  const auto listed = khal({"list", "--format", "{start} {end} {title}", "2026-03-20", "3d"});
  ASSERT_EQ(listed.status, 0);
  EXPECT_THAT(listed.output, ::testing::HasSubstr(
                                 "2026-03-20 10:00 2026-03-20 11:15 Board meeting; agenda, notes"));
  EXPECT_THAT(listed.output, ::testing::HasSubstr("2026-03-21 2026-03-22 Ski trip"));
}

// khal's first calendar is a folder its user made, empty, as is a collection synced empty:
// an event is saved into it and read back, and khal lists it, whether the calendars folder
// or that calendar itself was chosen.
TEST_F(KhalTest, KhalsNewEmptyCalendarTakesEvents) {
  const fs::path personal = dir_.path() / "calendars/personal";
  struct Case {
    const char* what;
    fs::path chosen;
    std::string title;
  } cases[] = {{"the calendars folder", dir_.path() / "calendars", "lunsj"},
               {"the calendar itself", personal, "middag"}};
  for (const Case& c : cases) {
    // Emptying the folder also removes the displayname file that SetUp wrote. Each case therefore
    // starts from a bare empty calendar and doesn't see the event saved in the case before it.
    fs::remove_all(personal);
    fs::create_directories(personal);
    EventStore store = new_event_store(c.chosen);
    EXPECT_TRUE(events_in_range(store, {2026, 3, 20}, {2026, 3, 21}).empty()) << c.what;
    // An empty folder must still count as a calendar, or there would be nowhere to save.
    EXPECT_TRUE(store.has_calendars) << c.what;
    ASSERT_EQ(error_of(save_event(store, c.title, {{2026, 3, 20}, 12, 0, 0, 0},
                                  {{2026, 3, 20}, 13, 0, 0, 0}, false)),
              std::nullopt)
        << c.what;
    const auto events = events_in_range(store, {2026, 3, 20}, {2026, 3, 21});
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].title, c.title);
    // With no displayname file, the calendar takes its folder's name. WeReadWhatKhalCreates
    // instead expects "Personal", read from that file.
    EXPECT_EQ(events[0].calendar, "personal");
    const auto listed = khal({"list", "--format", "{start} {end} {title}", "2026-03-20", "1d"});
    ASSERT_EQ(listed.status, 0) << c.what;
    EXPECT_THAT(listed.output, ::testing::HasSubstr("2026-03-20 12:00 2026-03-20 13:00 " + c.title))
        << c.what;
  }
}

// With khal's own configuration in place, our event goes where `khal new` puts one: into its
// default calendar, past a read-only one and a writable one that sort first.
TEST_F(KhalTest, NewEventsGoWhereKhalPutsThem) {
  const fs::path calendars = dir_.path() / "calendars";
  fs::create_directories(calendars / "birthdays");
  // birthdays holds one event file, so it is a read-only calendar that isn't empty. holidays below
  // is writable and empty. Both names sort before "personal".
  write_file(calendars / "birthdays/kari.ics",
             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:kari\r\n"
             "DTSTART;VALUE=DATE:20260320\r\nDTEND;VALUE=DATE:20260321\r\nSUMMARY:Kari\r\n"
             "END:VEVENT\r\nEND:VCALENDAR\r\n");
  fs::create_directories(calendars / "holidays");
  std::string config = tavlin_platform::testing::read_file(dir_.path() / "khal.conf");
  // A replace of zero characters inserts the two calendars before [[personal]]. Their paths use
  // "~", "$HOME" and a quoted value with a trailing comment, and all must resolve under the HOME
  // set below.
  config.replace(config.find("[[personal]]"), 0,
                 "[[birthdays]]\npath = ~/calendars/birthdays\nreadonly = True\n"
                 "[[holidays]]\npath = \"$HOME/calendars/holidays\"  # synced\n");
  write_file(dir_.path() / "khal.conf", config);
  // The same configuration is also put at khal's usual place under XDG_CONFIG_HOME, for code that
  // looks for khal's configuration there rather than through "-c".
  write_file(dir_.path() / "khal/config", config);
  // save_event runs in this process, so HOME and XDG_CONFIG_HOME are set here for the test's
  // scope, not only for the khal child process.
  tavlin_testing::ScopedEnv home("HOME", dir_.path().c_str());
  tavlin_testing::ScopedEnv config_home("XDG_CONFIG_HOME", dir_.path().c_str());

  ASSERT_EQ(khal({"new", "2026-03-20", "09:00", "10:00", "From khal"}).status, 0);
  ASSERT_EQ(error_of(save_event(store_, "From Tavlin", {{2026, 3, 20}, 12, 0, 0, 0},
                                {{2026, 3, 20}, 13, 0, 0, 0}, false)),
            std::nullopt);
  // Neither calendar may gain an entry: birthdays keeps only kari.ics and holidays stays empty.
  for (const char* folder : {"birthdays", "holidays"}) {
    EXPECT_EQ(std::distance(fs::directory_iterator(calendars / folder), fs::directory_iterator()),
              std::string_view(folder) == "birthdays" ? 1 : 0)
        << folder;
  }
  const auto listed = khal({"list", "--format", "{calendar}: {title}", "2026-03-20", "1d"});
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_THAT(listed.output, ::testing::HasSubstr("personal: From khal"));
  EXPECT_THAT(listed.output, ::testing::HasSubstr("personal: From Tavlin"));
}

TEST_F(KhalTest, WeReadWhatKhalCreates) {
  // A timed event, an all-day event and a weekly series that starts on Monday the 16th.
  ASSERT_EQ(khal({"new", "2026-03-18", "14:00", "15:30", "Made by khal"}).status, 0);
  ASSERT_EQ(khal({"new", "2026-03-19", "Khal all day"}).status, 0);
  ASSERT_EQ(khal({"new", "-r", "weekly", "2026-03-16", "08:00", "08:30", "Weekly sync"}).status, 0);
  const auto at = [](int day, int hour, int minute) {
    return local_timestamp(LocalDateTime{{2026, 3, day}, hour, minute, 0, 0});
  };
  // None of khal's calendars here has a colour, and each event is expected to carry this grey.
  const std::array<float, 3> grey{0.5f, 0.5f, 0.5f};
  // The range ends before the 23rd, because the series' second occurrence, on the 23rd, is not
  // expected.
  EXPECT_THAT(
      events_in_range(store_, {2026, 3, 16}, {2026, 3, 23}),
      ::testing::UnorderedElementsAre(
          CalendarEvent{"Khal all day", "Personal", at(19, 0, 0), at(20, 0, 0), grey, true},
          CalendarEvent{"Made by khal", "Personal", at(18, 14, 0), at(18, 15, 30), grey, false},
          CalendarEvent{"Weekly sync", "Personal", at(16, 8, 0), at(16, 8, 30), grey, false}));
  // The weekly event continues into the next week, after the change to
  // summer time, at the same wall time.
  EXPECT_THAT(events_in_range(store_, {2026, 3, 30}, {2026, 3, 31}),
              ::testing::ElementsAre(CalendarEvent{"Weekly sync", "Personal", at(30, 8, 0),
                                                   at(30, 8, 30), grey, false}));
}

}  // namespace
}  // namespace tavlin::accessories::calendar
