// The Calendar in the real program on an X server with a window manager (run under
// xvfb-run): a phrase typed into the quick-add field and Enter write an event file into
// the calendars folder named by TAVLIN_CALENDARS_DIR, and the week view lists it; without
// a folder, Enter on its access screen opens the folder chooser in front of the panel: Qt's,
// or the desktop's through a portal on the session bus; a folder moved away while shown is
// refused, and the screen's button takes Enter at once.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "app/accessories/calendar/tests/calendar_x11.h"
#include "app/shell/tests/program.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"
#include "testing/x11_windows.h"

namespace {

namespace fs = std::filesystem;
using tavlin::testing::event_files;
using tavlin::testing::eventually;
using tavlin::testing::key;
using tavlin::testing::Program;
using tavlin::testing::run;
using tavlin::testing::screenshot;
using tavlin::testing::seed;
using tavlin::testing::show_panel;
using tavlin::testing::stored_state;
using tavlin::testing::type;
using tavlin::testing::wait_for_window;
using tavlin::testing::WindowManager;
using tavlin::testing::XWindows;
using tavlin_testing::ScopedEnv;

// An event `title` in `folder`/`name`, `days` from today: from `from` to `to` ("HHMMSS", local
// time), or all day without them.
void write_event(const fs::path& folder, const std::string& name, int days, const char* from,
                 const char* to, const std::string& title) {
  auto date = [days](int more) {
    std::time_t when = std::time(nullptr) + (days + more) * 86400;
    std::tm day{};
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", localtime_r(&when, &day));
    return std::string(text);
  };
  const std::string start = from ? date(0) + "T" + from : date(0);
  const std::string end = from ? date(0) + "T" + to : date(1);
  const char* type = from ? ":" : ";VALUE=DATE:";
  tavlin_testing::write_file(
      folder / name,
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" + name +
          "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART" + type + start + "\r\nDTEND" + type + end +
          "\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
}

// An event "Standup", all day today, in the calendar `folder`.
void write_standup_today(const fs::path& folder) {
  write_event(folder, "standup.ics", 0, nullptr, nullptr, "Standup");
}

// khal's first calendar is the folder its user made, empty: the phrase goes into it.
TEST(CalendarOnX11, AddsATypedPhraseToKhalsNewEmptyCalendar) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  ScopedEnv home("HOME", dir.path().c_str());
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
  const fs::path personal = dir.path() / "calendars" / "personal";
  fs::create_directories(personal);
  ASSERT_NO_FATAL_FAILURE(
      seed(dir.path(), "INSERT INTO settings VALUES ('accessory', 'calendar');"));
  setenv("TAVLIN_CALENDARS_DIR", (dir.path() / "calendars").c_str(), 1);
  setenv("TZ", "Europe/Oslo", 1);
  tzset();
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  std::string panel = show_panel();
  ASSERT_FALSE(panel.empty()) << tavlin.err_text;

  type("lunsj i morgen 12");
  key("Return");
  ASSERT_TRUE(eventually([&] { return event_files(personal).size() == 1; })) << tavlin.err_text;

  std::time_t now = std::time(nullptr) + 86400;
  std::tm tomorrow{};
  localtime_r(&now, &tomorrow);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &tomorrow);
  const std::string ics = event_files(personal)[0];
  EXPECT_NE(ics.find("SUMMARY:lunsj"), std::string::npos) << ics;
  // 12:00 in Oslo is 10:00 or 11:00 UTC.
  EXPECT_TRUE(ics.find(std::string("DTSTART:") + day + "T100000Z") != std::string::npos ||
              ics.find(std::string("DTSTART:") + day + "T110000Z") != std::string::npos)
      << ics;

  key("ctrl+d");
  screenshot("week");

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// Waits for `tavlin` to be ready and shows its panel: the panel's window, 0 when either fails.
uint32_t show_panel_of(Program& tavlin) {
  if (!tavlin.wait_for_err("tavlin: ready in ")) return 0;
  const std::string panel = show_panel();
  return panel.empty() ? 0 : static_cast<uint32_t>(std::stoul(panel));
}

// khal's configuration names the calendar for new events: the phrase goes there, past a
// synced birthdays calendar that sorts first and that khal keeps read-only, and past a
// writable one before it; khal lists it there. The events of a calendar holding a README are
// shown beside it, and again when TAVLIN_CALENDARS_DIR names that calendar itself.
TEST(CalendarOnX11, APhraseGoesToTheCalendarKhalsConfigurationNames) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  XWindows x;
  ASSERT_TRUE(x.ok());
  tavlin_testing::TempDir dir;
  const fs::path calendars = dir.path() / "calendars";
  write_event(calendars / "birthdays", "kari.ics", 1, "080000", "083000", "Kari 40");
  tavlin_testing::write_file(calendars / "birthdays" / "color", "#1f9e4a");
  fs::create_directories(calendars / "home");
  tavlin_testing::write_file(calendars / "personal" / "displayname", "Personal");
  tavlin_testing::write_file(calendars / "personal" / "color", "#2b6cd4");
  const fs::path work = calendars / "work";
  tavlin_testing::write_file(work / "displayname", "Work");
  tavlin_testing::write_file(work / "color", "#e4007c");
  tavlin_testing::write_file(work / "README", "Exported from the office calendar.\n");
  write_event(work, "review.ics", 0, "140000", "150000", "Work review");
  write_event(work, "planning.ics", 1, "093000", "103000", "Planning");
  const fs::path config = dir.path() / "config" / "khal" / "config";
  tavlin_testing::write_file(
      config,
      "[calendars]\n"
      "  [[birthdays]]\n    path = ~/calendars/birthdays\n    readonly = True\n"
      "  [[home]]\n    path = ~/calendars/home\n"
      "  [[personal]]\n    path = ~/calendars/personal/\n"
      "  [[work]]\n    path = \"$HOME/calendars/work\"  # with its README\n"
      "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
      "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
      "[default]\ndefault_calendar = personal\n"
      "[sqlite]\npath = " +
          (dir.path() / "khal.db").string() + "\n");
  ASSERT_NO_FATAL_FAILURE(
      seed(dir.path(), "INSERT INTO settings VALUES ('accessory', 'calendar');"));
  ScopedEnv home("HOME", dir.path().c_str());
  ScopedEnv config_home("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
  ScopedEnv zone("TZ", "Europe/Oslo");
  tzset();
  {
    Program tavlin(dir.path(), {}, "xcb", {{"TAVLIN_CALENDARS_DIR", calendars.string()}});
    const uint32_t panel = show_panel_of(tavlin);
    ASSERT_NE(panel, 0u) << tavlin.err_text;
    // Today's review, from the calendar that holds a README.
    ASSERT_TRUE(eventually([&] { return x.pixels_of(panel, 0xe4007c) >= 20; })) << tavlin.err_text;

    type("lunsj i morgen 12");
    key("Return");
    ASSERT_TRUE(eventually([&] { return event_files(calendars / "personal").size() == 1; }))
        << tavlin.err_text;
    EXPECT_NE(event_files(calendars / "personal")[0].find("SUMMARY:lunsj"), std::string::npos);
    EXPECT_EQ(event_files(calendars / "birthdays").size(), 1u);
    EXPECT_TRUE(fs::is_empty(calendars / "home"));
    EXPECT_EQ(event_files(work).size(), 2u);
    // Tomorrow is shown: the lunch in its calendar's colour, the planning beside it.
    ASSERT_TRUE(eventually([&] {
      return x.pixels_of(panel, 0x2b6cd4) >= 20 && x.pixels_of(panel, 0xe4007c) >= 20;
    })) << tavlin.err_text;
    screenshot("added");
    const int day_pixels = x.pixels_of(panel, 0x2b6cd4);
    key("ctrl+d");
    ASSERT_TRUE(eventually([&] { return x.pixels_of(panel, 0x2b6cd4) != day_pixels; }));
    screenshot("week");
    kill(tavlin.pid, SIGTERM);
    EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
  }

  if (!run("command -v khal").empty()) {
    std::time_t when = std::time(nullptr) + 86400;
    std::tm day{};
    char tomorrow[16];
    std::strftime(tomorrow, sizeof tomorrow, "%Y-%m-%d", localtime_r(&when, &day));
    const std::string listed = run("LC_ALL=C.UTF-8 khal list --format '{calendar}: {title}' " +
                                   std::string(tomorrow) + " 1d 2>&1");
    EXPECT_NE(listed.find("personal: lunsj"), std::string::npos) << listed;
    EXPECT_NE(listed.find("work: Planning"), std::string::npos) << listed;
  }

  // The calendar with its README chosen directly: its events, and no word of a folder
  // that holds no calendar.
  Program tavlin(dir.path(), {}, "xcb", {{"TAVLIN_CALENDARS_DIR", work.string()}});
  const uint32_t panel = show_panel_of(tavlin);
  ASSERT_NE(panel, 0u) << tavlin.err_text;
  ASSERT_TRUE(eventually([&] { return x.pixels_of(panel, 0xe4007c) >= 20; })) << tavlin.err_text;
  screenshot("readme");
  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// The panel floats above other windows: the chooser must come up in front of it, with the
// keyboard, and the panel must stay and take the keyboard back when it closes.
TEST(CalendarOnX11, EnterOnTheAccessScreenOpensTheChooserInFrontOfThePanel) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  XWindows x;
  ASSERT_TRUE(x.ok());
  tavlin_testing::TempDir dir;
  // A vdir folder with one calendar in a colour of its own and an event all day today.
  const fs::path calendars = dir.path() / "calendars";
  fs::create_directories(calendars / "work");
  tavlin_testing::write_file(calendars / "work" / "displayname", "Work");
  tavlin_testing::write_file(calendars / "work" / "color", "#e4007c");
  write_standup_today(calendars / "work");
  ASSERT_NO_FATAL_FAILURE(
      seed(dir.path(), "INSERT INTO settings VALUES ('accessory', 'calendar');"));
  // No folder is in force, and the chooser keeps its own settings in this home.
  ScopedEnv no_folder("TAVLIN_CALENDARS_DIR", "");
  ScopedEnv home("HOME", dir.path().c_str());
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  const std::string panel_id = show_panel();
  ASSERT_FALSE(panel_id.empty()) << tavlin.err_text;
  const auto panel = static_cast<uint32_t>(std::stoul(panel_id));
  screenshot("access");

  key("Return");
  const std::string chooser_id = wait_for_window("^Choose the calendars folder$");
  ASSERT_FALSE(chooser_id.empty()) << tavlin.err_text;
  const auto chooser = static_cast<uint32_t>(std::stoul(chooser_id));
  EXPECT_EQ(x.transient_for(chooser), panel);
  EXPECT_TRUE(eventually([&] { return x.above(chooser, panel); }));
  EXPECT_TRUE(eventually([&] { return x.active_window() == chooser; }));
  EXPECT_TRUE(eventually([&] { return x.input_focus() == chooser; }));
  EXPECT_TRUE(x.viewable(panel));  // kept open while it lost the keyboard
  screenshot("chooser");

  // Qt's dialog takes a typed path.
  type(calendars.string());
  key("Return");
  ASSERT_TRUE(eventually([&] { return !x.viewable(chooser); })) << tavlin.err_text;
  EXPECT_TRUE(eventually([&] { return x.active_window() == panel; }));
  EXPECT_TRUE(x.viewable(panel));
  EXPECT_EQ(stored_state(dir.path(), "calendar_folder"), calendars.string());
  // Today's event is listed, its calendar's colour on its dot.
  EXPECT_TRUE(eventually([&] { return x.pixels_of(panel, 0xe4007c) >= 20; }));
  screenshot("events");

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// The folder in use is moved away while its day is shown (`mv ~/cals3 ~/cals3x`): Ctrl+5 on
// the Calendar reads it again and its events go; the refused screen's button has the
// keyboard, so Enter opens the chooser at once, and after Ctrl+1 and Ctrl+5 so do Tab and
// Enter.
TEST(CalendarOnX11, AFolderMovedAwayIsRefusedAndItsButtonTakesTheKeys) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  XWindows x;
  ASSERT_TRUE(x.ok());
  tavlin_testing::TempDir dir;
  const fs::path calendars = dir.path() / "cals3";
  const fs::path moved = dir.path() / "cals3x";
  fs::create_directories(calendars / "work");
  tavlin_testing::write_file(calendars / "work" / "color", "#e4007c");
  write_standup_today(calendars / "work");
  ASSERT_NO_FATAL_FAILURE(seed(dir.path(),
                               "INSERT INTO settings VALUES ('accessory', 'calendar');"
                               "INSERT INTO state VALUES ('calendar_folder', '" +
                                   calendars.string() + "');"));
  ScopedEnv no_folder("TAVLIN_CALENDARS_DIR", "");
  ScopedEnv home("HOME", dir.path().c_str());
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  const std::string panel_id = show_panel();
  ASSERT_FALSE(panel_id.empty()) << tavlin.err_text;
  const auto panel = static_cast<uint32_t>(std::stoul(panel_id));
  auto shows_the_event = [&] { return x.pixels_of(panel, 0xe4007c) >= 20; };
  // Opens the chooser with `keys`, then cancels it; the panel takes the keyboard back.
  auto chooser_opens_with = [&](const char* keys) {
    key(keys);
    const std::string chooser = wait_for_window("^Choose the calendars folder$");
    if (chooser.empty()) return false;
    key("Escape");
    return eventually([&] {
      return !x.viewable(static_cast<uint32_t>(std::stoul(chooser))) && x.active_window() == panel;
    });
  };
  ASSERT_TRUE(eventually(shows_the_event)) << tavlin.err_text;

  fs::rename(calendars, moved);
  key("ctrl+5");
  ASSERT_TRUE(eventually([&] { return !shows_the_event(); })) << tavlin.err_text;
  screenshot("moved");
  EXPECT_TRUE(chooser_opens_with("Return")) << tavlin.err_text;
  EXPECT_EQ(stored_state(dir.path(), "calendar_folder"), calendars.string());

  // Back in place, the day is back; moved again, Ctrl+1 and Ctrl+5 show the screen.
  fs::rename(moved, calendars);
  key("ctrl+1 ctrl+5");
  ASSERT_TRUE(eventually(shows_the_event)) << tavlin.err_text;
  fs::rename(calendars, moved);
  key("ctrl+1 ctrl+5");
  ASSERT_TRUE(eventually([&] { return !shows_the_event(); })) << tavlin.err_text;
  EXPECT_TRUE(chooser_opens_with("Tab Return")) << tavlin.err_text;

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

// What the portal stand-in on the session bus was asked last, or "" without it.
std::string portal_request() {
  return run(
      "dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop "
      "/org/freedesktop/portal/desktop org.freedesktop.portal.FileChooser.LastRequest "
      "2>/dev/null");
}

// Where the desktop has a portal, its chooser is asked for: as the panel's dialog, in the
// folder in use. Tab from the field reaches the button that asks for another folder.
TEST(CalendarOnX11, TheDesktopsChooserThroughThePortalIsAskedForTheFolderInUse) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  XWindows x;
  ASSERT_TRUE(x.ok());
  tavlin_testing::TempDir dir;
  const fs::path calendars = dir.path() / "calendars";
  fs::create_directories(calendars / "work");
  tavlin_testing::write_file(calendars / "work" / "displayname", "Work");
  struct Portal {
    pid_t pid;
    ~Portal() {
      if (pid <= 0) return;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } portal{fork()};
  if (portal.pid == 0) {
    const std::string answer = "pick:" + calendars.string();
    execl(FAKE_CHOOSER_PORTAL, FAKE_CHOOSER_PORTAL, answer.c_str(), "2",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(eventually([] {
    return run("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
               "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop")
               .find("boolean true") != std::string::npos;
  }));
  ASSERT_NO_FATAL_FAILURE(
      seed(dir.path(), "INSERT INTO settings VALUES ('accessory', 'calendar');"));
  ScopedEnv no_folder("TAVLIN_CALENDARS_DIR", "");
  Program tavlin(dir.path(), {}, "xcb");
  ASSERT_TRUE(tavlin.wait_for_err("tavlin: ready in ")) << tavlin.err_text;
  const std::string panel_id = show_panel();
  ASSERT_FALSE(panel_id.empty()) << tavlin.err_text;
  const auto panel = static_cast<uint32_t>(std::stoul(panel_id));

  key("Return");
  ASSERT_TRUE(eventually([&] { return stored_state(dir.path(), "calendar_folder").has_value(); }))
      << tavlin.err_text << portal_request();
  EXPECT_EQ(stored_state(dir.path(), "calendar_folder"), calendars.string());
  char parent[32];
  std::snprintf(parent, sizeof parent, "parent_window=x11:%x\n", panel);
  const std::string asked = portal_request();
  for (const std::string& line :
       {std::string(parent), std::string("title=Choose the calendars folder\n"),
        std::string("directory=true\n"), std::string("modal=true\n")})
    EXPECT_NE(asked.find(line), std::string::npos) << line << " in " << asked;
  EXPECT_TRUE(eventually([&] { return x.active_window() == panel; }));

  // The panel shows the day now, and names the folder under it; Tab reaches its button.
  screenshot("portal");
  run("dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop "
      "/org/freedesktop/portal/desktop org.freedesktop.portal.FileChooser.SetAnswer "
      "string:cancel >/dev/null 2>&1");
  key("Tab");
  key("Return");
  EXPECT_TRUE(eventually([&] {
    return portal_request().find("current_folder=" + calendars.string() + "\n") !=
           std::string::npos;
  })) << portal_request();
  EXPECT_TRUE(eventually([&] { return x.active_window() == panel; }));
  EXPECT_TRUE(x.viewable(panel));
  EXPECT_EQ(stored_state(dir.path(), "calendar_folder"), calendars.string());

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

}  // namespace
