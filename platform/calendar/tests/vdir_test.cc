#include "platform/calendar/vdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/calendar/tests/fixture.h"

namespace tavlin_platform::calendar {
namespace {

namespace fs = std::filesystem;
using tavlin_platform::testing::TempDir;
using tavlin_platform::testing::write_file;

// The calendars' folders relative to `root` ("." for the root itself), in list order; one
// that is shown but takes no new events ends in " (shown only)".
std::vector<std::string> names(const fs::path& root, const std::vector<CalendarInfo>& calendars) {
  std::vector<std::string> out;
  for (const CalendarInfo& calendar : calendars)
    out.push_back(calendar.folder.lexically_relative(root).string() +
                  (calendar.clean ? "" : " (shown only)"));
  return out;
}

// Makes each entry under `root`: a folder when it ends in '/', else a small file.
void lay_out(const fs::path& root, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    if (entry.back() == '/')
      fs::create_directories(root / entry);
    else
      write_file(root / entry, "x");
  }
}

// Which folders are calendars, and which take new events, read directly and through the
// cache alike.
TEST(VdirCalendars, AFolderWithItemsIsACalendarAndACleanOneTakesEvents) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::vector<std::string> calendars;
  } cases[] = {
      {"khal's new calendar", {"personal/"}, {"personal"}},
      {"vdir metadata, hidden and temporary files",
       {"work/a.ics", "work/displayname", "work/color", "work/description", "work/order",
        "work/.sync", "work/.cache/", "work/b.ics.tmp"},
       {"work"}},
      {"a folder of letters", {"Letters/to-kari.txt"}, {}},
      {"letters and a folder, no items", {"Letters/to-kari.txt", "Letters/old/"}, {}},
      {"a folder of folders", {"account/work/a.ics"}, {}},
      {"items beside a README", {"work/a.ics", "work/b.ics", "work/README"}, {"work (shown only)"}},
      {"items beside an editor's backup", {"team/t1.ics", "team/x.ics~"}, {"team (shown only)"}},
      {"items beside a folder", {"nested/a.ics", "nested/old/"}, {"nested (shown only)"}},
      {"calendars by name, hidden folders left out",
       {"work/", "home/a.ics", "Arbeid/displayname", ".trash/", "notes/a.ics", "notes/b.txt"},
       {"Arbeid", "home", "notes (shown only)", "work"}},
      {"a calendar chosen directly", {"a.ics", "displayname"}, {"."}},
      {"an empty calendar chosen directly", {}, {"."}},
      {"a calendar with a README chosen directly", {"a.ics", "README"}, {". (shown only)"}},
      {"items beside calendars", {"a.ics", "work/b.ics"}, {".", "work"}},
      {"a documents folder with an invitation",
       {"letter.txt", "invite.ics", "Letters/to-kari.txt"},
       {". (shown only)"}},
      {"a calendar in a documents folder", {"letter.txt", "work/"}, {"work"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path root = dir.path() / "calendars";
    fs::create_directories(root);
    lay_out(root, c.entries);
    EXPECT_EQ(names(root, list_calendars(root)), c.calendars) << c.what;
    IcsCache cache;
    cache.begin_load();
    const auto cached = list_calendars(root, [&](const fs::path& f) { return cache.contents(f); });
    cache.end_load();
    EXPECT_EQ(names(root, cached), c.calendars) << c.what << ", through the cache";
  }
  TempDir dir;
  EXPECT_THAT(list_calendars(dir.path() / "missing"), ::testing::IsEmpty());
}

// The cache looks at a folder again once it changes: a letter put into an empty calendar
// makes it none at the next load, and one put beside items keeps it shown but takes new
// events away from it; taking the letter out makes it a calendar for new events again.
TEST(VdirCalendars, TheCacheSeesACalendarGainALetter) {
  TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "personal");
  write_file(root / "work" / "a.ics", "x");
  IcsCache cache;
  auto load = [&] {
    cache.begin_load();
    auto calendars = list_calendars(root, [&](const fs::path& f) { return cache.contents(f); });
    cache.end_load();
    return names(root, calendars);
  };
  EXPECT_THAT(load(), ::testing::ElementsAre("personal", "work"));
  write_file(root / "personal" / "letter.txt", "Dear Kari");
  write_file(root / "work" / "letter.txt", "Dear Kari");
  EXPECT_THAT(load(), ::testing::ElementsAre("work (shown only)"));
  fs::remove(root / "personal" / "letter.txt");
  fs::remove(root / "work" / "letter.txt");
  EXPECT_THAT(load(), ::testing::ElementsAre("personal", "work"));
}

}  // namespace
}  // namespace tavlin_platform::calendar
