#include "app/accessories/calendar/calendar_store.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/calendar/tests/fixture.h"
#include "testing/error_of.h"

namespace tavlin::accessories::calendar {

void PrintTo(const CalendarEvent& e, std::ostream* out) {
  *out << "{" << e.title << " @" << e.calendar << ", " << e.start << ".." << e.end << ", rgb("
       << e.color[0] << "," << e.color[1] << "," << e.color[2] << ")"
       << (e.all_day ? ", all day}" : "}");
}

namespace {

using tavlin_testing::error_of;

namespace fs = std::filesystem;
using tavlin_platform::testing::crlf;
using tavlin_platform::testing::TempDir;
using tavlin_platform::testing::write_file;

int64_t at(int year, int month, int day, int hour = 0, int minute = 0) {
  return local_timestamp(LocalDateTime{{year, month, day}, hour, minute, 0, 0});
}

std::string one_event(std::string_view uid, std::string_view start, std::string_view end,
                      std::string_view summary) {
  return crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "BEGIN:VEVENT", std::string("UID:") += uid,
               std::string(start), std::string(end), std::string("SUMMARY:") += summary,
               "END:VEVENT", "END:VCALENDAR"});
}

constexpr std::array<float, 3> kGrey{0.5f, 0.5f, 0.5f};
constexpr std::array<float, 3> kRed{1.0f, 0.0f, 0.0f};

// Three calendars: "Work" (red), "home" (no readable display name, an
// unusable colour) and "Zed" (colour with alpha).
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = dir_.path();
    write_file(root / "a-work/displayname", "Work\n");
    write_file(root / "a-work/color", "#FF0000\n");
    write_file(root / "home/color", "rebeccapurple");
    write_file(root / "z/displayname", "Zed");
    write_file(root / "z/color", "#0000ff80");
    write_file(root / "a-work/b.ics",
               one_event("b", "DTSTART:20260316T090000", "DTEND:20260316T100000", "Second"));
    write_file(root / "a-work/a.ics",
               one_event("a", "DTSTART:20260316T090000", "DTEND:20260316T093000", "First"));
    write_file(root / "a-work/late.ics",
               one_event("late", "DTSTART:20260315T230000", "DTEND:20260316T010000", "Late"));
    write_file(root / "home/midnight.ics",
               one_event("m", "DTSTART:20260316T000000", "DTEND:20260316T003000", "Midnight"));
    write_file(root / "z/day.ics", one_event("d", "DTSTART;VALUE=DATE:20260316",
                                             "DTEND;VALUE=DATE:20260317", "Holiday"));
    write_file(root / "z/other-week.ics",
               one_event("o", "DTSTART:20260323T090000", "DTEND:20260323T100000", "Later"));
    write_file(root / "z/.hidden.ics",
               one_event("h", "DTSTART:20260316T120000", "DTEND:20260316T130000", "Hidden"));
    // A writer's temporary file, as the vdir format allows, is no item.
    write_file(root / "z/new.ics.tmp",
               one_event("t", "DTSTART:20260316T120000", "DTEND:20260316T130000", "Temporary"));
    // Special files never stall a load.
    ASSERT_EQ(::mkfifo((root / "z/fifo.ics").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root / "home/displayname").c_str(), 0600), 0);
    store_ = new_event_store(root);
  }

  TempDir dir_;
  EventStore store_;
};

TEST_F(StoreTest, DayIsSortedAllDayFirstThenByStartKeepingFolderOrder) {
  const std::array<float, 3> blue{0.0f, 0.0f, 1.0f};
  EXPECT_THAT(
      events_in_range(store_, {2026, 3, 16}, {2026, 3, 17}),
      ::testing::ElementsAre(
          CalendarEvent{"Holiday", "Zed", at(2026, 3, 16), at(2026, 3, 17), blue, true},
          CalendarEvent{"Late", "Work", at(2026, 3, 15, 23), at(2026, 3, 16, 1), kRed, false},
          CalendarEvent{"Midnight", "home", at(2026, 3, 16), at(2026, 3, 16, 0, 30), kGrey, false},
          // Equal starts keep file-name order: a.ics before b.ics.
          CalendarEvent{"First", "Work", at(2026, 3, 16, 9), at(2026, 3, 16, 9, 30), kRed, false},
          CalendarEvent{"Second", "Work", at(2026, 3, 16, 9), at(2026, 3, 16, 10), kRed, false}));
}

TEST_F(StoreTest, WeekSpanReachesTheNextMondayExclusive) {
  const auto week = events_in_range(store_, {2026, 3, 16}, {2026, 3, 23});
  EXPECT_EQ(week.size(), 5u);
  const auto next = events_in_range(store_, {2026, 3, 23}, {2026, 3, 30});
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].title, "Later");
}

TEST_F(StoreTest, ChangedAndRemovedFilesAreReadAgain) {
  EXPECT_EQ(events_in_range(store_, {2026, 3, 16}, {2026, 3, 17}).size(), 5u);
  const fs::path a = dir_.path() / "a-work/a.ics";
  write_file(a, one_event("a", "DTSTART:20260316T140000", "DTEND:20260316T150000", "Renamed"));
  // Same size would hide an edit made within the clock's resolution; the
  // modification time is set apart to make the edit unambiguous.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1800000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
  fs::remove(dir_.path() / "a-work/late.ics");
  const auto events = events_in_range(store_, {2026, 3, 16}, {2026, 3, 17});
  std::vector<std::string> titles;
  for (const auto& e : events) titles.push_back(e.title);
  EXPECT_THAT(titles, ::testing::ElementsAre("Holiday", "Midnight", "Second", "Renamed"));
}

TEST_F(StoreTest, SavedEventsReadBack) {
  // Loaded once before, so the new files must be noticed by the cache.
  EXPECT_TRUE(events_in_range(store_, {2026, 3, 17}, {2026, 3, 18}).empty());
  // The default calendar is the first by folder name.
  ASSERT_EQ(error_of(save_event(store_, "Dentist, then lunch", {{2026, 3, 17}, 10, 0, 0, 0},
                                {{2026, 3, 17}, 11, 30, 0, 0}, false)),
            std::nullopt);
  ASSERT_EQ(error_of(save_event(store_, "Easter", {{2026, 4, 5}, 0, 0, 0, 0},
                                {{2026, 4, 6}, 0, 0, 0, 0}, true)),
            std::nullopt);
  // A timed event in the hour skipped by summer time still saves.
  ASSERT_EQ(error_of(save_event(store_, "Early", {{2026, 3, 29}, 2, 30, 0, 0},
                                {{2026, 3, 29}, 4, 0, 0, 0}, false)),
            std::nullopt);
  EXPECT_THAT(
      events_in_range(store_, {2026, 3, 17}, {2026, 3, 18}),
      ::testing::ElementsAre(CalendarEvent{"Dentist, then lunch", "Work", at(2026, 3, 17, 10),
                                           at(2026, 3, 17, 11, 30), kRed, false}));
  EXPECT_THAT(events_in_range(store_, {2026, 4, 5}, {2026, 4, 6}),
              ::testing::ElementsAre(
                  CalendarEvent{"Easter", "Work", at(2026, 4, 5), at(2026, 4, 6), kRed, true}));
  const auto early = events_in_range(store_, {2026, 3, 29}, {2026, 3, 30});
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].start, at(2026, 3, 29, 3, 30));

  // Each event is its own file named by its UID; no temporary file stays.
  int items = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "a-work")) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name.front(), '.') << name;
    if (entry.path().extension() != ".ics" || name.size() != 40) continue;
    ++items;
    const std::string text = tavlin_platform::testing::read_file(entry.path());
    EXPECT_NE(text.find("UID:" + name.substr(0, 36)), std::string::npos) << text;
  }
  EXPECT_EQ(items, 3);
}

TEST_F(StoreTest, EndBeforeStartIsRefusedAndNothingIsWritten) {
  struct Case {
    LocalDateTime start, end;
    bool all_day;
  };
  const Case cases[] = {
      {{{2026, 3, 17}, 10, 0, 0, 0}, {{2026, 3, 17}, 9, 59, 0, 0}, false},
      {{{2026, 3, 17}, 0, 0, 0, 0}, {{2026, 3, 16}, 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(save_event(store_, "Backwards", c.start, c.end, c.all_day)),
              "The start date must be before the end date.");
  }
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path() / "a-work")) {
    ++files;
  }
  EXPECT_EQ(files, 5u);  // the fixture's own files only
}

// The names of the entries of `folder`, sorted.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Saves a one-hour event on 17 March 2026.
tavlin_base::Status<std::string> save_one(EventStore& store, std::string_view title = "x") {
  return save_event(store, title, {{2026, 3, 17}, 10, 0, 0, 0}, {{2026, 3, 17}, 11, 0, 0, 0},
                    false);
}

// A calendar holding a README, an editor's backup or a folder beside its items is shown, as
// khal shows it, whether it is the chosen folder or one in it; but no event is written into
// it, so a documents folder chosen by mistake is never written to.
TEST(CalendarStoreTest, ACalendarWithAStrayFileIsShownAndNotWrittenTo) {
  struct Case {
    const char* what;
    const char* calendar;  // under the chosen folder, "." for the chosen folder itself
    const char* stray;     // a folder when it ends in '/'
  } cases[] = {
      {"a README", "work", "README"},
      {"an editor's backup", "team", "x.ics~"},
      {"a folder", "work", "old/"},
      {"a README in the chosen folder", ".", "README"},
  };
  for (const Case& c : cases) {
    TempDir root;
    const fs::path calendar = root.path() / c.calendar;
    write_file(calendar / "review.ics",
               one_event("r", "DTSTART:20260320T140000", "DTEND:20260320T150000", "Work review"));
    write_file(calendar / "lunch.ics",
               one_event("l", "DTSTART:20260320T113000", "DTEND:20260320T120000", "Lunch"));
    if (std::string_view(c.stray).ends_with('/'))
      fs::create_directories(calendar / c.stray);
    else
      write_file(calendar / c.stray, "stray");
    const std::vector<std::string> before = entries_of(calendar);
    EventStore store = new_event_store(root.path());
    const auto events = events_in_range(store, {2026, 3, 20}, {2026, 3, 21});
    ASSERT_EQ(events.size(), 2u) << c.what;
    EXPECT_EQ(events[1].title, "Work review") << c.what;
    EXPECT_EQ(events[1].start, at(2026, 3, 20, 14)) << c.what;
    EXPECT_TRUE(store.has_calendars) << c.what;
    EXPECT_EQ(error_of(save_one(store)), "There is no calendar to add to") << c.what;
    EXPECT_EQ(entries_of(calendar), before) << c.what;

    // A clean calendar beside it takes the event.
    if (std::string_view(c.calendar) == ".") continue;
    fs::create_directories(root.path() / "zz-personal");
    ASSERT_EQ(error_of(save_one(store)), std::nullopt) << c.what;
    EXPECT_EQ(entries_of(calendar), before) << c.what;
    EXPECT_EQ(entries_of(root.path() / "zz-personal").size(), 1u) << c.what;
  }
}

// A documents folder chosen by mistake: a folder of letters is no calendar, even first by
// name, and nothing is ever written into it; the store says it found none. A calendar beside
// it, named, coloured, with items or empty, is the one events go to.
TEST(CalendarStoreTest, AFolderOfLettersNeverGetsAnEvent) {
  TempDir documents;
  write_file(documents.path() / "Letters/to-kari.txt", "Dear Kari");
  EventStore store = new_event_store(documents.path());
  EXPECT_TRUE(events_in_range(store, {2026, 3, 16}, {2026, 3, 17}).empty());
  EXPECT_FALSE(store.has_calendars);
  EXPECT_EQ(error_of(save_one(store)), "There is no calendar to add to");
  EXPECT_THAT(entries_of(documents.path() / "Letters"), ::testing::ElementsAre("to-kari.txt"));

  struct Case {
    const char* file;  // a folder when it ends in '/'
    std::string text;
  } cases[] = {
      {"work/displayname", "Work"},
      {"work/color", "#ff0000"},
      {"work/old.ics", one_event("o", "DTSTART:20260101T090000", "DTEND:20260101T100000", "Old")},
      {"work/", ""}};
  for (const auto& c : cases) {
    TempDir root;
    write_file(root.path() / "Letters/to-kari.txt", "Dear Kari");
    if (std::string_view(c.file).ends_with('/'))
      fs::create_directories(root.path() / c.file);
    else
      write_file(root.path() / c.file, c.text);
    EventStore with = new_event_store(root.path());
    events_in_range(with, {2026, 3, 16}, {2026, 3, 17});
    EXPECT_TRUE(with.has_calendars) << c.file;
    ASSERT_EQ(error_of(save_event(with, "x", {{2026, 3, 17}, 10, 0, 0, 0},
                                  {{2026, 3, 17}, 11, 0, 0, 0}, false)),
              std::nullopt)
        << c.file;
    EXPECT_EQ(
        std::distance(fs::directory_iterator(root.path() / "Letters"), fs::directory_iterator()), 1)
        << c.file;
    EXPECT_EQ(events_in_range(with, {2026, 3, 17}, {2026, 3, 18}).size(), 1u) << c.file;
  }
}

// Without khal's configuration, new events go to the first calendar by name (bytes) that
// holds nothing but items and metadata, an empty one included, and to the chosen folder
// itself when it is such a calendar; one with a letter or a backup beside its items is passed
// over.
TEST(CalendarStoreTest, TheDefaultCalendarIsTheFirstByName) {
  struct Case {
    std::vector<std::string> entries;  // folders end in '/'
    const char* target;
  } cases[] = {
      {{"a-letters/to-kari.txt", "c-work/displayname", "b-empty/"}, "b-empty"},
      {{"work/", "Arbeid/", "home/"}, "Arbeid"},
      {{"a/", "z.ics"}, "."},
      {{"a-work/a.ics", "a-work/README", "b-team/t1.ics", "b-team/x.ics~", "c/"}, "c"},
  };
  for (const auto& c : cases) {
    TempDir root;
    for (const std::string& entry : c.entries) {
      if (entry.ends_with('/'))
        fs::create_directories(root.path() / entry);
      else
        write_file(root.path() / entry, "x");
    }
    EventStore store = new_event_store(root.path());
    ASSERT_EQ(error_of(save_event(store, "x", {{2026, 3, 17}, 10, 0, 0, 0},
                                  {{2026, 3, 17}, 11, 0, 0, 0}, false)),
              std::nullopt)
        << c.target;
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() == 40 && entry.path().extension() == ".ics")
        written.push_back(entry.path().parent_path().lexically_relative(root.path()).string());
    }
    EXPECT_THAT(written, ::testing::ElementsAre(c.target));
  }
}

// khal's configuration says where new events go: its `default_calendar`, even one holding a
// README, and never a calendar it marks read-only. Folders are compared resolved, component by
// component. A configuration khal refuses, or one about other folders, changes nothing.
TEST(CalendarStoreTest, KhalsDefaultCalendarAndReadOnlyCalendars) {
  struct Case {
    const char* what;
    std::string config;  // "~" is the test's home folder; none written when empty
    const char* target;  // the calendar written to; empty when none may take the event
  } cases[] = {
      {"no configuration", "", "birthdays"},
      {"read-only birthdays", "[[birthdays]]\npath = ~/cals/birthdays\nreadonly = True\n",
       "personal"},
      {"a birthdays collection", "[[b]]\npath = ~/cals/birthdays/\ntype = birthdays\n", "personal"},
      {"a configuration khal refuses",
       "[[birthdays]]\npath = ~/cals/birthdays\nreadonly = True\n[[birthdays]]\npath = ~/x\n",
       "birthdays"},
      {"a default",
       "[[birthdays]]\npath = ~/cals/birthdays\n[[personal]]\npath = \"$HOME/cals/personal/\"\n"
       "[default]\ndefault_calendar = personal\n",
       "personal"},
      {"a default holding a README",
       "[[birthdays]]\npath = ~/cals/birthdays\nreadonly = True\n[[work]]\npath = ~/cals/work\n"
       "[default]\ndefault_calendar = work\n",
       "work"},
      {"a default that is read-only",
       "[[work]]\npath = ~/cals/work\nreadonly = yes\n[default]\ndefault_calendar = work\n",
       "birthdays"},
      {"a default that names no calendar",
       "[[personal]]\npath = ~/cals/personal\n[default]\ndefault_calendar = Personal\n",
       "birthdays"},
      {"a default outside the chosen folder",
       "[[other]]\npath = ~/other\n[default]\ndefault_calendar = other\n", "birthdays"},
      {"a discovered default, by its display name",
       "[[all]]\npath = ~/cals/*\ntype = discover\n[default]\ndefault_calendar = Work\n", "work"},
      {"a read-only calendar named through a link",
       "[[birthdays]]\npath = ~/alias/./birthdays/\nreadonly = True\n", "personal"},
      {"a read-only folder above the calendars", "[[all]]\npath = ~/cals\nreadonly = True\n",
       "birthdays"},
      {"a read-only folder whose name begins another's",
       "[[b]]\npath = ~/cals/birthday\nreadonly = True\n", "birthdays"},
      {"nothing clean is writable",
       "[[b]]\npath = ~/cals/birthdays\nreadonly = True\n[[p]]\npath = ~/cals/personal\n"
       "readonly = True\n",
       ""},
  };
  for (const Case& c : cases) {
    TempDir home;
    const fs::path cals = home.path() / "cals";
    write_file(cals / "birthdays/displayname", "Birthdays");
    write_file(cals / "birthdays/kari.ics",
               one_event("k", "DTSTART;VALUE=DATE:20260401", "DTEND;VALUE=DATE:20260402", "Kari"));
    fs::create_directories(cals / "personal");
    write_file(cals / "work/displayname", "Work");
    write_file(cals / "work/review.ics",
               one_event("r", "DTSTART:20260320T140000", "DTEND:20260320T150000", "Work review"));
    write_file(cals / "work/README", "Synced by hand");
    fs::create_directories(home.path() / "other");
    fs::create_directory_symlink(cals, home.path() / "alias");
    tavlin_testing::ScopedEnv home_env("HOME", home.path().c_str());
    tavlin_testing::ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config").c_str());
    if (!c.config.empty())
      write_file(home.path() / "config/khal/config", "[calendars]\n" + c.config);

    EventStore store = new_event_store(cals);
    const auto saved = error_of(save_one(store, c.what));
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
      if (entry.path().filename().string().size() == 40)
        written.push_back(entry.path().parent_path().lexically_relative(cals).string());
    }
    if (*c.target == '\0') {
      EXPECT_EQ(saved, "There is no calendar to add to") << c.what;
      EXPECT_THAT(written, ::testing::IsEmpty()) << c.what;
    } else {
      EXPECT_EQ(saved, std::nullopt) << c.what;
      EXPECT_THAT(written, ::testing::ElementsAre(c.target)) << c.what;
    }
  }
}

// A folder gone since it was chosen holds no calendar, and nothing is made in its place.
TEST(CalendarStoreTest, NoCalendarToAddTo) {
  TempDir dir;
  EventStore store = new_event_store(dir.path() / "gone");
  EXPECT_EQ(error_of(save_event(store, "x", {{2026, 3, 17}, 10, 0, 0, 0},
                                {{2026, 3, 17}, 11, 0, 0, 0}, false)),
            "There is no calendar to add to");
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_TRUE(events_in_range(store, {2026, 3, 16}, {2026, 3, 17}).empty());
  EXPECT_FALSE(store.has_calendars);
}

TEST(CalendarStoreTest, AuthorizationFollowsTheFolder) {
  TempDir dir;
  write_file(dir.path() / "file", "x");
  struct Case {
    const char* what;
    std::optional<fs::path> folder;
    int status;
    Access access;
  };
  const Case cases[] = {
      {"no folder known", std::nullopt, 0, Access::Ask},
      {"a folder that opens", dir.path(), 3, Access::Allowed},
      {"a missing folder", dir.path() / "missing", 2, Access::Denied},
      {"a file, not a folder", dir.path() / "file", 2, Access::Denied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(authorization_status(c.folder), c.status) << c.what;
    EXPECT_EQ(Access::from_status(c.status), c.access) << c.what;
  }
  EXPECT_EQ(Access::from_status(1), Access::Denied);
  EXPECT_EQ(Access::from_status(4), Access::Denied);  // write-only is not enough to show events
  EXPECT_EQ(Access::from_status(99), Access::Denied);

  EventStore store = new_event_store({});
  EXPECT_FALSE(request_full_access(store, std::nullopt));
  EXPECT_FALSE(request_full_access(store, dir.path() / "missing"));
  EXPECT_TRUE(request_full_access(store, dir.path()));
  EXPECT_EQ(store.folder, dir.path());
}

TEST(CalendarStoreTest, FolderOverrideFromEnvironment) {
  ::unsetenv("TAVLIN_CALENDARS_DIR");
  EXPECT_EQ(calendar_folder(std::nullopt), std::nullopt);
  EXPECT_EQ(calendar_folder(std::string()), std::nullopt);
  EXPECT_EQ(calendar_folder(std::string("/chosen")), fs::path("/chosen"));
  ::setenv("TAVLIN_CALENDARS_DIR", "/from/env", 1);
  EXPECT_EQ(calendar_folder(std::string("/chosen")), fs::path("/from/env"));
  ::unsetenv("TAVLIN_CALENDARS_DIR");
}

TEST(CalendarStoreTest, ColourFiles) {
  using tavlin_platform::calendar::parse_color;
  EXPECT_EQ(parse_color("#ff0000"), kRed);
  EXPECT_EQ(parse_color("  FF0000\n"), kRed);
  EXPECT_EQ(parse_color("#FF0000FF"), kRed);
  const auto mid = parse_color("#336699");
  ASSERT_TRUE(mid);
  EXPECT_FLOAT_EQ((*mid)[1], 0x66 / 255.0f);
  for (const char* bad : {"", "#", "red", "#ff00", "#gg0000", "#ff0000f", "rgb(1,2,3)"}) {
    EXPECT_EQ(parse_color(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tavlin::accessories::calendar
