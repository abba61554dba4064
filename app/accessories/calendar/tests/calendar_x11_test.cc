// The Calendar in the real program on an X server with a window manager (run under
// xvfb-run): a phrase typed into the quick-add field and Enter write an event file into
// the calendars folder named by TAVLIN_CALENDARS_DIR, and the week view lists it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "app/shell/tests/program.h"
#include "testing/temp_dir.h"
#include "testing/x11_session.h"

namespace {

namespace fs = std::filesystem;
using tavlin::testing::eventually;
using tavlin::testing::key;
using tavlin::testing::Program;
using tavlin::testing::run;
using tavlin::testing::seed;
using tavlin::testing::show_panel;
using tavlin::testing::type;
using tavlin::testing::WindowManager;

// The texts of the .ics files in `folder`.
std::vector<std::string> event_files(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".ics") out.push_back(tavlin_testing::read_file(it->path()));
  return out;
}

TEST(CalendarOnX11, AddsATypedPhraseToTheCalendarsFolder) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  WindowManager wm;
  tavlin_testing::TempDir dir;
  const fs::path personal = dir.path() / "calendars" / "personal";
  fs::create_directories(personal);
  tavlin_testing::write_file(personal / "displayname", "Personal");
  tavlin_testing::write_file(personal / "color", "#2e7d32");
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
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (const char* shot = std::getenv("TAVLIN_SCREENSHOT"))
    run(std::string("import -window root ") + shot);

  kill(tavlin.pid, SIGTERM);
  EXPECT_EQ(tavlin.wait_exit(), 0) << tavlin.err_text;
}

}  // namespace
