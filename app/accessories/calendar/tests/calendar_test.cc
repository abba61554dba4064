// The Calendar accessory on the test backend over a vdir fixture, in Europe/Oslo, on
// Wednesday 13 May 2026 at 11:00 unless a test says otherwise.
#include "app/accessories/calendar/calendar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/accessories/desktop_access.h"
#include "app/actions/key_bindings.h"
#include "app/panel_command/panel_command.h"
#include "core/settings/global.h"
#include "platform/calendar/tests/fixture.h"
#include "store/database.h"
#include "store/queries.h"
#include "testing/mac_texts.h"
#include "ui/testing/test_platform.h"

namespace tavlin::accessories::calendar {
namespace {

namespace fs = std::filesystem;
using tavlin_platform::testing::crlf;
using tavlin_platform::testing::find_program;
using tavlin_platform::testing::run_program;
using tavlin_platform::testing::TempDir;
using tavlin_platform::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Start and end are passed in as whole property lines, so a caller can pick a UTC time ("…Z"), a
// floating local time or a VALUE=DATE day. The fixed PRODID and DTSTAMP lines fill in properties
// the iCalendar standard requires, so khal can read the item.
std::string event_ics(std::string_view uid, std::string_view title, std::string_view start,
                      std::string_view end) {
  return crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//test//test//EN", "BEGIN:VEVENT",
               "UID:" + std::string(uid), "DTSTAMP:20260101T000000Z", std::string(start),
               std::string(end), "SUMMARY:" + std::string(title), "END:VEVENT", "END:VCALENDAR"});
}

// Stands in for a folder dialog. The test answers later by calling answer with a path, or with
// nullopt for a cancel, so several requests can be open at once and answered in any order.
struct ChooserRequest {
  std::string title;
  fs::path start;
  std::function<void(std::optional<fs::path>)> answer;
};

// After construction the Calendar has been entered and focused on 13 May 2026, in a 1600×480
// window. The window shows one "personal" calendar that holds only a display name and a colour.
struct CalendarFixture {
  ui::testing::TestApp t;
  TempDir dir;
  // Built from dir, so it must stay declared after dir: members are initialised in declaration
  // order.
  fs::path calendars = dir.path() / "calendars";
  ui::Entity<CalendarView> view;
  ui::Window* window = nullptr;
  // Kept in an optional because the receiver only exists once the channel is made in the
  // constructor body.
  std::optional<ui::Receiver<PanelCommand>> commands;
  std::vector<ChooserRequest> chooser;
  // The view's clock lambda reads this member on every call, so a test can move "now" without
  // rebuilding the view.
  int64_t now = local_timestamp({{2026, 5, 13}, 11, 0, 0, 0});

  // With with_folder false, no folder key is stored, so the view opens on the Ask access screen
  // instead of a day.
  explicit CalendarFixture(bool with_folder = true) {
    fs::create_directories(calendars / "personal");
    write_file(calendars / "personal" / "displayname", "Personal");
    write_file(calendars / "personal" / "color", "#336699");
    ui::App& app = t.app();
    tavlin_core::settings::Database db{tavlin_store::open_in_memory()};
    // The folder must be in the database before the database becomes the global the view reads on
    // entry.
    if (with_folder) tavlin_store::put_state(db.connection, kCalendarFolderKey, calendars.string());
    app.set_global(std::move(db));
    app.set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                   tavlin_core::theme::Appearance::Light));
    // The sending half goes to the app and the receiving half stays here, so sent() can see the
    // Show and Refocus commands the view sends after a chooser answer.
    auto [tx, rx] = ui::channel<PanelCommand>();
    app.set_global(PanelCommands{tx});
    commands.emplace(std::move(rx));
    app.set_global(workbench::KeepOpen{});
    // The first callback only queues the request, and the second always returns true. Nothing
    // opens until the test calls answer.
    app.set_global(DesktopAccess{[this](const std::string& title, const fs::path& start,
                                        std::function<void(std::optional<fs::path>)> answer) {
                                   chooser.push_back({title, start, std::move(answer)});
                                 },
                                 [](const std::string&, auto) { return true; }});
    // Without these bindings, simulated keys such as cmd-d, cmd-t, up and down would reach no
    // action.
    install_key_bindings(app);
    view = CalendarView::create(app);
    // Clock and shown day are set before the window opens and enter() runs. That way the first
    // load, and labels such as "today", use 13 May 2026 rather than the real date.
    view.update(app, [&](CalendarView& v, ui::Context<CalendarView>&) {
      v.clock = [this] { return now; };
      v.shown = {2026, 5, 13};
    });
    window = &t.open_window({.bounds = ui::Bounds{{0, 0}, {1600, 480}}},
                            [&](ui::Window& w, ui::App&) { w.set_root(view); });
    // Leaves the fixture as a user finds it on entering: loaded, with the focus placed.
    enter();
  }
  // Files added here sit beside displayname and color in the only calendar. Nothing is reloaded by
  // this call, so tests follow it with typing or enter().
  void add(std::string_view name, std::string_view text) {
    write_file(calendars / "personal" / name, text);
  }
  // As the panel enters an accessory: on_enter, then at once the focus to its target.
  void enter() {
    // on_enter must run before focus_target is asked. The target depends on what entering found:
    // the field on a day, or the button on an access screen.
    view.update(t.app(),
                [&](CalendarView& v, ui::Context<CalendarView>& cx) { v.on_enter(*window, cx); });
    view.read(t.app()).focus_target(t.app()).focus(*window);
    // Lets the folder load and any other pending work finish before the test looks at the view.
    t.run_until_parked();
  }
  // Ctrl+5 while the Calendar is shown.
  void reselect() {
    // Unlike enter(), this moves no focus itself, so the tests see where on_reselect leaves it.
    view.update(t.app(), [&](CalendarView& v, ui::Context<CalendarView>& cx) {
      v.on_reselect(*window, cx);
    });
    t.run_until_parked();
  }
  const CalendarView& calendar() { return view.read(t.app()); }
  void keys(std::string_view keystrokes) { t.simulate_keystrokes(*window, keystrokes); }
  void type(std::string_view text) { t.simulate_input(*window, text); }
  // Selects all and deletes first, so the new phrase replaces the old one through the same edit
  // handlers a user would trigger.
  void replace(std::string_view text) {
    keys("cmd-a backspace");
    type(text);
  }
  std::string hint() {
    // Rebuilt from the view's current state on each call. An empty string stands for no hint line,
    // which is what tests compare against.
    auto h = hint_line(calendar().status, calendar().ok, calendar().parsed, calendar().events);
    return h ? h->text : "";
  }
  bool shows(std::string_view text) {
    // Runs pending work first so the display list is current. The text must fall inside a single
    // glyph run, so wrapped text needs says().
    t.run_until_parked();
    return !window->display_list().runs_containing(text).empty();
  }
  // Whether the screen says `text`, which may wrap over lines: spaces are left out.
  bool says(std::string_view text) {
    t.run_until_parked();
    // Spaces are dropped from both the screen text and the wanted text. A phrase split across
    // lines still matches, even where the wrap fell on a space.
    auto squeeze = [](std::string_view in) {
      std::string out;
      for (char c : in)
        if (c != ' ') out += c;
      return out;
    };
    std::string all;
    // Joins every glyph run in display-list order, so a sentence drawn as several runs reads as
    // one string.
    for (const auto& item : window->display_list().items)
      if (const auto* run = std::get_if<ui::GlyphRun>(&item)) all += squeeze(run->text);
    return all.find(squeeze(text)) != std::string::npos;
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    // Reads the events the view loaded, not what is drawn, so clipped or wrapped chips do not
    // matter here.
    for (const auto& e : calendar().events) out.push_back(e.title);
    return out;
  }
  std::vector<fs::path> ics_files() {
    std::vector<fs::path> out;
    // Looks only at the personal calendar's top level and counts files by their .ics extension.
    for (const auto& entry : fs::directory_iterator(calendars / "personal"))
      if (entry.path().extension() == ".ics") out.push_back(entry.path());
    return out;
  }
  std::vector<PanelCommand::Kind> sent() {
    std::vector<PanelCommand::Kind> out;
    while (auto command = commands->try_recv()) out.push_back(command->kind);
    return out;
  }
  // Counts chooser requests still unanswered: two overlapping clicks give 2, and each answer
  // lowers it by one.
  uint32_t keep_open() { return t.app().global<workbench::KeepOpen>().value; }
};

TEST(CalendarAccessory, QuickAddWritesAnEventFileThatKhalLists) {
  CalendarFixture f;
  // "i morgen" is resolved against the fixture's 13 May, so both the shown day and the preview
  // move to Thursday 14 May. With no end time given, the event lasts one hour, 12:00–13:00.
  f.type("lunsj i morgen 12");
  EXPECT_EQ(f.calendar().shown, (LocalDate{2026, 5, 14}));
  EXPECT_EQ(f.hint(), "Enter adds \u201clunsj\u201d on Thursday 14 May, 12:00\u201313:00");
  f.keys("enter");
  EXPECT_EQ(f.hint(), "Added \u201clunsj\u201d to your calendar");
  EXPECT_TRUE(f.calendar().ok);
  EXPECT_EQ(field_text(f.t.app(), f.calendar().input), "");
  // After a successful add the field is empty, so nothing parsed remains and a second Enter writes
  // no file.
  EXPECT_FALSE(f.calendar().parsed);
  EXPECT_THAT(f.titles(), ElementsAre("lunsj"));
  // The 90 px time column holds eight letters and "…" at 10 px a letter.
  EXPECT_TRUE(f.shows("12:00\u201313\u2026"));
  f.keys("enter");  // the field is empty: nothing more is added
  EXPECT_EQ(f.ics_files().size(), 1u);

  f.type("meeting next friday 3pm");
  EXPECT_EQ(f.hint(), "Enter adds \u201cmeeting\u201d on Friday 15 May, 15:00\u201316:00");
  f.keys("enter");
  EXPECT_EQ(f.ics_files().size(), 2u);
  f.keys("cmd-d");
  EXPECT_THAT(f.titles(), ElementsAre("lunsj", "meeting"));
  EXPECT_TRUE(f.shows("Week 20 \u00b7 11 May \u2013 17 May"));
  EXPECT_TRUE(f.shows("15:00 meeting"));
  // The status clears after three seconds.
  f.t.advance_clock(std::chrono::seconds(3));
  EXPECT_EQ(f.hint(), "");

  // The skip comes after the in-app checks, so those still run on machines without khal.
  if (!find_program("khal")) GTEST_SKIP() << "khal is not installed";
  // Fixed formats and a fixed time zone make khal's output lines exact, and HOME and
  // XDG_CONFIG_HOME point at the temporary folder so no user configuration is read.
  write_file(f.dir.path() / "khal.conf",
             "[calendars]\n[[personal]]\npath = " + (f.calendars / "personal").string() +
                 "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                 "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                 "longdatetimeformat = %Y-%m-%d %H:%M\nlocal_timezone = Europe/Oslo\n"
                 "default_timezone = Europe/Oslo\n[sqlite]\npath = " +
                 (f.dir.path() / "khal.db").string() + "\n");
  // Seven days from 13 May cover both events, 14 and 15 May.
  auto listed = run_program({"khal", "-c", (f.dir.path() / "khal.conf").string(), "list",
                             "--format", "{start} {end} {title}", "2026-05-13", "7d"},
                            {"HOME=" + f.dir.path().string(), "TZ=Europe/Oslo", "LC_ALL=C.UTF-8",
                             "XDG_CONFIG_HOME=" + f.dir.path().string()});
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_THAT(listed.output, HasSubstr("2026-05-14 12:00 2026-05-14 13:00 lunsj"));
  EXPECT_THAT(listed.output, HasSubstr("2026-05-15 15:00 2026-05-15 16:00 meeting"));
}

TEST(CalendarAccessory, DayAndWeekAcrossTheEndOfSummerTime) {
  CalendarFixture f;
  // Sunday 25 October 2026: clocks go back from 03:00 to 02:00.
  f.add("a.ics",
        event_ics("a", "Over the change", "DTSTART:20261024T233000Z", "DTEND:20261025T023000Z"));
  f.add("b.ics",
        event_ics("b", "Autumn break", "DTSTART;VALUE=DATE:20261025", "DTEND;VALUE=DATE:20261026"));
  // 18:00Z–22:00Z is 20:00 to 00:00 local time, so the event ends exactly at Sunday's midnight.
  f.add("c.ics",
        event_ics("c", "Late evening", "DTSTART:20261024T180000Z", "DTEND:20261024T220000Z"));
  f.type("25.10");
  EXPECT_TRUE(f.shows("Sunday 25 October"));
  // A day that is not today, yesterday or tomorrow gets no "·" suffix after its name.
  EXPECT_FALSE(f.shows("Sunday 25 October \u00b7"));
  // Only Sunday's events, with the all-day one first. Late evening ends at midnight and is not
  // listed on Sunday.
  EXPECT_THAT(f.titles(), ElementsAre("Autumn break", "Over the change"));
  EXPECT_TRUE(f.shows("All day"));
  EXPECT_TRUE(f.shows("01:30\u201303\u2026"));  // three hours, drawn in local time (and cut)
  EXPECT_TRUE(f.shows("Personal"));
  f.keys("up");
  EXPECT_TRUE(f.shows("Saturday 24 October"));
  EXPECT_THAT(f.titles(), ElementsAre("Late evening"));

  f.keys("cmd-d");
  EXPECT_TRUE(f.shows("Week 43 \u00b7 19 Oct \u2013 25 Oct"));
  // The evening that ends at midnight stays in Saturday's column.
  auto column = [&](int index) { return *f.window->element_bounds("day" + std::to_string(index)); };
  auto in_column = [&](std::string_view text, int index) {
    // Checks only the origin of each run, so a run that starts in a column counts even if its text
    // extends further.
    for (const auto& run : f.window->display_list().runs_containing(text))
      if (column(index).contains(run->origin)) return true;
    return false;
  };
  f.t.run_until_parked();
  EXPECT_TRUE(in_column("20:00 Late evening", 5));
  EXPECT_FALSE(in_column("Late evening", 6));
  EXPECT_TRUE(in_column("Autumn break", 6));
  // The chip wraps its text in a narrow column.
  EXPECT_TRUE(in_column("01:30", 6));
  EXPECT_TRUE(in_column("change", 6));
  f.keys("down");
  EXPECT_TRUE(f.shows("Week 44 \u00b7 26 Oct \u2013 1 Nov"));
  EXPECT_THAT(f.titles(), IsEmpty());
  // cmd-t returns to the week holding today, 13 May, which is week 20.
  f.keys("cmd-t");
  EXPECT_TRUE(f.shows("Week 20 \u00b7 11 May \u2013 17 May"));
  f.keys("cmd-d");
  EXPECT_TRUE(f.shows("Wednesday 13 May \u00b7 today"));
  EXPECT_TRUE(f.shows("Nothing on this day"));
}

TEST(CalendarAccessory, QuestionsAreAnsweredFreeOrBusy) {
  CalendarFixture f;
  // 21:00Z–23:00Z is 23:00 Thursday to 01:00 Friday at UTC+2, which is why it touches both days.
  f.add("night.ics", event_ics("n", "Night shift", "DTSTART:20260514T210000Z",
                               "DTEND:20260514T230000Z"));  // Thursday 23:00 to Friday 01:00
  f.add("ends.ics", event_ics("e", "Dentist", "DTSTART:20260514T100000Z",
                              "DTEND:20260514T120000Z"));  // 12:00 to 14:00
  f.add("all.ics",
        event_ics("d", "Conference", "DTSTART;VALUE=DATE:20260514", "DTEND;VALUE=DATE:20260515"));
  // The asked slot is one hour from the named time. An end is exclusive: the Dentist ends at
  // 14:00, so 14:00–15:00 is free, and the Night shift ends at 01:00, so Friday 01:00 is free. The
  // all-day Conference on Thursday never makes a slot busy.
  struct Case {
    const char* phrase;
    const char* hint;
  } cases[] = {
      {"ledig torsdag 14?", "You're free Thursday 14:00\u201315:00"},
      {"free thursday 13", "Busy Thursday 13:00\u201314:00: Dentist 12:00\u201314:00"},
      // The night shift counts on both days it touches.
      {"ledig torsdag 23?", "Busy Thursday 23:00\u201300:00: Night shift 23:00\u201301:00"},
      {"busy friday 0:30", "Busy Friday 00:30\u201301:30: Night shift 23:00\u201301:00"},
      {"ledig fredag 1:00?", "You're free Friday 01:00\u201302:00"},
  };
  for (const auto& c : cases) {
    f.replace(c.phrase);
    EXPECT_EQ(f.hint(), c.hint) << c.phrase;
    EXPECT_TRUE(f.shows(c.hint)) << c.phrase;
    f.keys("enter");  // a question adds nothing
    // A question leaves no status, so the free/busy hint stays in place.
    EXPECT_FALSE(f.calendar().status) << c.phrase;
  }
  // A day alone has no title, so there is no preview and Enter writes nothing; the three fixture
  // files remain.
  f.replace("fredag");
  EXPECT_EQ(f.hint(), "");
  f.keys("enter");
  EXPECT_THAT(f.ics_files().size(), 3u);
}

TEST(CalendarAccessory, HintPreviewsAllDayAndTimedEventsUntilAStatusHidesIt) {
  CalendarFixture f;
  // "fre 10" resolves to the next Friday, 15 May, with a one-hour default, 10:00–11:00.
  f.type("møte med styret fre 10");
  EXPECT_EQ(f.calendar().shown, (LocalDate{2026, 5, 15}));
  EXPECT_EQ(f.hint(),
            "Enter adds \u201cm\u00f8te med styret\u201d on Friday 15 May, 10:00\u201311:00");
  // With a date but no time, the preview turns into an all-day event.
  f.replace("ferie 17. mai");
  EXPECT_EQ(f.hint(), "Enter adds \u201cferie\u201d on Sunday 17 May, all day");
  f.keys("enter");
  EXPECT_EQ(f.hint(), "Added \u201cferie\u201d to your calendar");
  f.type("lunsj i morgen 12");  // a change clears the status
  EXPECT_THAT(f.hint(), HasSubstr("Enter adds \u201clunsj\u201d"));
  // Seventeen backspaces delete all seventeen characters of "lunsj i morgen 12".
  f.keys(
      "backspace backspace backspace backspace backspace backspace backspace backspace "
      "backspace backspace backspace backspace backspace backspace backspace backspace "
      "backspace");
  // An empty field leaves the view on the last day named.
  EXPECT_EQ(f.calendar().shown, (LocalDate{2026, 5, 14}));
  EXPECT_EQ(f.hint(), "");
}

TEST(CalendarAccessory, AnEventEndingBeforeItStartsIsRefusedAndNotWritten) {
  CalendarFixture f;
  // 02:30 does not exist on 29 March 2026 and reads as 03:30, after the 03:00 end.
  f.type("m\u00f8te 2026-03-29 2:30-3");
  ASSERT_TRUE(f.calendar().parsed);
  f.keys("enter");
  EXPECT_EQ(f.hint(), "Couldn't add it: the start date must be before the end date.");
  EXPECT_FALSE(f.calendar().ok);
  EXPECT_THAT(f.ics_files(), IsEmpty());
  // A failed add keeps the typed text so it can be corrected.
  EXPECT_EQ(field_text(f.t.app(), f.calendar().input), "m\u00f8te 2026-03-29 2:30-3");
  // A second failure restarts the three seconds.
  f.t.advance_clock(std::chrono::seconds(2));
  f.keys("enter");
  f.t.advance_clock(std::chrono::seconds(2));
  EXPECT_TRUE(f.calendar().status);
  f.t.advance_clock(std::chrono::seconds(1));
  EXPECT_FALSE(f.calendar().status);
  EXPECT_THAT(f.hint(), HasSubstr("Enter adds"));
}

TEST(CalendarAccessory, TheAccessScreensHandTheChooserOverAndTakeThePanelBack) {
  // With no stored folder the view opens on the Ask screen, with the focus on its button.
  CalendarFixture f(false);
  EXPECT_EQ(f.calendar().access, Access::Ask);
  EXPECT_TRUE(f.shows("To show your days and add events"));
  EXPECT_TRUE(f.shows("Choose the calendars folder"));
  EXPECT_TRUE(f.calendar().focus.is_focused(*f.window));

  // Two requests overlap; the panel stays until both have been answered.
  ASSERT_TRUE(f.t.click_on(*f.window, "permission"));
  ASSERT_TRUE(f.t.click_on(*f.window, "permission"));
  ASSERT_EQ(f.chooser.size(), 2u);
  EXPECT_EQ(f.chooser[0].title, "Choose the calendars folder");
  EXPECT_EQ(f.chooser[0].start, chooser_start_folder());
  // Both requests count against closing the panel until each is answered.
  EXPECT_EQ(f.keep_open(), 2u);
  f.chooser[0].answer(std::nullopt);  // cancelled
  f.t.run_until_parked();
  EXPECT_EQ(f.keep_open(), 1u);
  // A cancel also sends Show then Refocus, so the panel comes back either way.
  EXPECT_THAT(f.sent(), ElementsAre(PanelCommand::Kind::Show, PanelCommand::Kind::Refocus));
  EXPECT_EQ(f.calendar().access, Access::Ask);

  // An answered folder is stored under kCalendarFolderKey, switches the view to Allowed and moves
  // the focus to the field.
  f.chooser[1].answer(f.calendars);
  f.t.run_until_parked();
  EXPECT_EQ(f.keep_open(), 0u);
  EXPECT_THAT(f.sent(), ElementsAre(PanelCommand::Kind::Show, PanelCommand::Kind::Refocus));
  EXPECT_EQ(f.calendar().access, Access::Allowed);
  EXPECT_EQ(tavlin_store::get_state(tavlin_core::settings::global_database(f.t.app()).connection,
                                    kCalendarFolderKey),
            f.calendars.string());
  EXPECT_TRUE(field_focus(f.t.app(), f.calendar().input).is_focused(*f.window));
  EXPECT_TRUE(f.shows("Wednesday 13 May \u00b7 today"));
}

TEST(CalendarAccessory, AFolderThatNoLongerOpensShowsTheRefusedScreen) {
  CalendarFixture f(false);
  // Stored directly, as if the folder had been removed after it was chosen. The next entry finds
  // that it no longer opens.
  tavlin_store::put_state(tavlin_core::settings::global_database(f.t.app()).connection,
                          kCalendarFolderKey, (f.dir.path() / "gone").string());
  f.enter();
  EXPECT_EQ(f.calendar().access, Access::Denied);
  EXPECT_TRUE(
      f.says("Tavlin can't read " + (f.dir.path() / "gone").string() + ", your calendars folder."));
  EXPECT_TRUE(f.shows("Choose another folder"));
  // The refused screen has no day or week bindings, so week stays false.
  f.keys("cmd-d");  // no key bindings on this screen
  EXPECT_FALSE(f.calendar().week);
  ASSERT_TRUE(f.t.click_on(*f.window, "permission"));
  ASSERT_EQ(f.chooser.size(), 1u);
  f.chooser[0].answer(f.calendars);
  f.t.run_until_parked();
  EXPECT_EQ(f.calendar().access, Access::Allowed);
}

// The folder moved away while its day is shown: however the Calendar finds out (entered
// again, Ctrl+5 on it, a key in the field), its events go, the refused screen names the
// folder, and its button has the focus at once: Enter, or Tab then Enter, asks for another.
TEST(CalendarAccessory, AFolderThatVanishesIsRefusedWithTheButtonFocused) {
  // Each way of finding out starts from an Allowed day showing Standup, so every way is tested
  // from the same state.
  CalendarFixture f;
  f.add("standup.ics",
        event_ics("s1", "Standup", "DTSTART:20260513T070000Z", "DTEND:20260513T071500Z"));
  const fs::path moved = f.dir.path() / "calendars-moved";
  struct Way {
    const char* what;
    std::function<void()> find_out;
  } ways[] = {{"entered again", [&] { f.enter(); }},
              {"Ctrl+5 on the Calendar", [&] { f.reselect(); }},
              {"a key in the field", [&] { f.type("x"); }}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    // Puts back the folder moved away by the previous way; on the first pass there is nothing to
    // move.
    if (fs::exists(moved)) fs::rename(moved, f.calendars);
    f.enter();
    ASSERT_EQ(f.calendar().access, Access::Allowed);
    ASSERT_THAT(f.titles(), ElementsAre("Standup"));
    ASSERT_TRUE(field_focus(f.t.app(), f.calendar().input).is_focused(*f.window));

    fs::rename(f.calendars, moved);
    // Each way is a different entry point, and all must reach Denied, hide the loaded events and
    // focus the button.
    way.find_out();
    EXPECT_EQ(f.calendar().access, Access::Denied);
    EXPECT_FALSE(f.shows("Standup"));
    EXPECT_TRUE(f.says("Tavlin can't read " + f.calendars.string() +
                       ", your calendars folder. Check that it is still there"));
    EXPECT_TRUE(f.calendar().focus.is_focused(*f.window));
    const size_t asked = f.chooser.size();
    // Both Enter, and Tab then Enter, must open a chooser. Each is cancelled so the screen stays
    // refused for the next key.
    f.keys("enter");
    ASSERT_EQ(f.chooser.size(), asked + 1);
    f.chooser.back().answer(std::nullopt);
    f.t.run_until_parked();
    f.keys("tab enter");
    ASSERT_EQ(f.chooser.size(), asked + 2);
    f.chooser.back().answer(std::nullopt);
    f.t.run_until_parked();
  }
  // Back in place, Ctrl+5 shows its day again, with the focus in the field.
  fs::rename(moved, f.calendars);
  f.reselect();
  EXPECT_EQ(f.calendar().access, Access::Allowed);
  EXPECT_THAT(f.titles(), ElementsAre("Standup"));
  EXPECT_TRUE(field_focus(f.t.app(), f.calendar().input).is_focused(*f.window));
}

// The folder in use is named under the day, and its button, reached with Tab from the
// field, opens the chooser in that folder; another folder replaces it.
TEST(CalendarAccessory, AnotherFolderCanBeChosenLater) {
  // Another folder holding a "work" calendar is prepared before the chooser is answered.
  CalendarFixture f;
  const fs::path other = f.dir.path() / "other";
  write_file(other / "work" / "standup.ics",
             event_ics("s1", "standup", "DTSTART:20260513T070000Z", "DTEND:20260513T071500Z"));
  EXPECT_TRUE(f.says(f.calendars.string()));
  EXPECT_TRUE(f.shows("Change folder"));
  // One Tab moves the focus from the field to the folder's button.
  f.keys("tab");
  EXPECT_TRUE(f.calendar().folder_focus.is_focused(*f.window));
  f.keys("enter");
  ASSERT_EQ(f.chooser.size(), 1u);
  EXPECT_EQ(f.chooser[0].title, "Choose the calendars folder");
  // The chooser starts in the folder in use.
  EXPECT_EQ(f.chooser[0].start, f.calendars);
  EXPECT_EQ(f.keep_open(), 1u);
  f.chooser[0].answer(other);
  f.t.run_until_parked();
  EXPECT_EQ(f.keep_open(), 0u);
  EXPECT_THAT(f.titles(), ElementsAre("standup"));
  EXPECT_TRUE(f.says(other.string()));
  EXPECT_TRUE(field_focus(f.t.app(), f.calendar().input).is_focused(*f.window));
  EXPECT_EQ(tavlin_store::get_state(tavlin_core::settings::global_database(f.t.app()).connection,
                                    kCalendarFolderKey),
            other.string());
}

// A folder without a single calendar says so and offers another, instead of an empty day
// that refuses every event.
TEST(CalendarAccessory, AFolderWithoutACalendarSaysSoAndOffersAnother) {
  // Starting on the Ask screen, the focused button takes the first Enter.
  CalendarFixture f(false);
  // A documents folder chosen by mistake: a folder of letters is no calendar.
  const fs::path documents = f.dir.path() / "Documents";
  write_file(documents / "Letters" / "to-kari.txt", "not a calendar");
  f.keys("enter");
  ASSERT_EQ(f.chooser.size(), 1u);
  f.chooser[0].answer(documents);
  f.t.run_until_parked();
  // The folder opens, so access is Allowed, but the view says it holds no calendar instead of
  // showing an empty day.
  EXPECT_EQ(f.calendar().access, Access::Allowed);
  EXPECT_TRUE(f.says(documents.string() + " holds no calendar"));
  EXPECT_FALSE(f.shows("Nothing on this day"));
  // Its button has the focus: Enter asks again, in that folder.
  EXPECT_TRUE(f.calendar().focus.is_focused(*f.window));
  f.keys("enter");
  ASSERT_EQ(f.chooser.size(), 2u);
  // Asking again starts in the folder just chosen.
  EXPECT_EQ(f.chooser[1].start, documents);
  f.chooser[1].answer(f.calendars);
  f.t.run_until_parked();
  EXPECT_TRUE(f.shows("Nothing on this day"));
  EXPECT_TRUE(field_focus(f.t.app(), f.calendar().input).is_focused(*f.window));

  // A calendar made in the empty folder later is found when the accessory is entered.
  tavlin_store::put_state(tavlin_core::settings::global_database(f.t.app()).connection,
                          kCalendarFolderKey, documents.string());
  f.enter();
  EXPECT_TRUE(f.says("holds no calendar"));
  // A folder with only a displayname counts as a calendar, so the next entry shows a day.
  write_file(documents / "home" / "displayname", "Home");
  f.enter();
  EXPECT_TRUE(f.shows("Nothing on this day"));
}

// A calendar holding a README beside its items, named by TAVLIN_CALENDARS_DIR itself: its
// events are shown and answer questions, as khal shows them; new events go elsewhere.
TEST(CalendarAccessory, ACalendarHoldingAReadmeIsShown) {
  // The README makes this calendar unfit to be written to, yet its events are still read.
  CalendarFixture f;
  const fs::path work = f.dir.path() / "work";
  write_file(work / "review.ics",
             event_ics("r", "Work review", "DTSTART:20260515T140000", "DTEND:20260515T150000"));
  write_file(work / "standup.ics",
             event_ics("s", "Standup", "DTSTART:20260515T090000", "DTEND:20260515T091500"));
  write_file(work / "README", "Synced by hand");
  tavlin_testing::ScopedEnv env("TAVLIN_CALENDARS_DIR", work.c_str());
  f.enter();
  EXPECT_FALSE(f.says("holds no calendar"));
  f.type("free friday 14?");
  EXPECT_EQ(f.hint(), "Busy Friday 14:00\u201315:00: Work review 14:00\u201315:00");
  EXPECT_THAT(f.titles(), ElementsAre("Standup", "Work review"));
  f.replace("lunsj fredag 12");
  f.keys("enter");
  EXPECT_EQ(f.hint(), "Couldn't add it: there is no calendar to add to");
  // The two items and the README remain, and nothing new was written.
  EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 3);
}

// A folder that TAVLIN_CALENDARS_DIR names is that variable's: no chooser is offered for it.
TEST(CalendarAccessory, AFolderTheEnvironmentNamesIsNamedWithItsVariable) {
  // The variable overrides the stored folder for as long as it is set.
  CalendarFixture f;
  tavlin_testing::ScopedEnv env("TAVLIN_CALENDARS_DIR", f.calendars.c_str());
  f.enter();
  EXPECT_TRUE(f.says(f.calendars.string() + " (TAVLIN_CALENDARS_DIR)"));
  EXPECT_FALSE(f.shows("Change folder"));
  // The second scoped variable shadows the first, naming a missing folder. The refused screen
  // names the variable instead of offering a chooser.
  tavlin_testing::ScopedEnv gone("TAVLIN_CALENDARS_DIR", (f.dir.path() / "gone").c_str());
  f.enter();
  EXPECT_EQ(f.calendar().access, Access::Denied);
  EXPECT_TRUE(f.says("which TAVLIN_CALENDARS_DIR names"));
  EXPECT_FALSE(f.shows("Choose another folder"));
}

// Each text found is prefixed with the screen state it was found in, so a failure shows where it
// appeared.
TEST(CalendarAccessory, NoTextSpeaksToAMacUser) {
  std::vector<std::string> found;
  auto look = [&](CalendarFixture& f, const std::string& state) {
    f.t.run_until_parked();
    for (auto& text : tavlin_testing::mac_texts(f.window->display_list()))
      found.push_back(state + ": " + text);
  };
  {
    // Scoped in its own block so this fixture and its window are gone before the second one is
    // built.
    CalendarFixture f(false);
    look(f, "before a folder is chosen");
    tavlin_store::put_state(tavlin_core::settings::global_database(f.t.app()).connection,
                            kCalendarFolderKey, (f.dir.path() / "gone").string());
    f.enter();
    look(f, "a folder that no longer opens");
  }
  CalendarFixture f;
  look(f, "a day");
  f.type("lunsj torsdag 12");
  look(f, "an event typed");
  f.keys("enter");
  look(f, "the event added");
  f.replace("ledig torsdag 14?");
  look(f, "a question");
  f.keys("cmd-d");
  look(f, "a week");
  EXPECT_EQ(found, std::vector<std::string>{});
}

// Entering the Calendar on either access screen focuses its button: ringed, and Enter
// presses it, again after a cancelled chooser.
TEST(CalendarAccessory, EnterPressesTheFocusedButtonOfTheAccessScreens) {
  // Covers both access screens: Ask with no folder stored, and Denied with a folder that is gone.
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "not yet asked");
    CalendarFixture f(false);
    if (refused) {
      tavlin_store::put_state(tavlin_core::settings::global_database(f.t.app()).connection,
                              kCalendarFolderKey, (f.dir.path() / "gone").string());
      f.enter();
    }
    EXPECT_EQ(f.calendar().access, refused ? Access::Denied : Access::Ask);
    auto button = f.window->element_bounds("permission");
    ASSERT_TRUE(button);
    // The quad at the button's centre must match the button's bounds and be drawn in
    // second_accent: that is the focus ring.
    const ui::Quad* ring = f.window->display_list().quad_at(
        {button->left() + button->size.width / 2, button->top() + button->size.height / 2});
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->bounds, *button);
    EXPECT_EQ(ring->border_color, tavlin_core::theme::global_theme(f.t.app()).second_accent);

    f.keys("enter");
    ASSERT_EQ(f.chooser.size(), 1u);
    EXPECT_EQ(f.keep_open(), 1u);
    f.chooser[0].answer(std::nullopt);
    f.t.run_until_parked();
    // After a cancel, the focus stays on the button so Enter can press it again.
    EXPECT_TRUE(f.calendar().focus.is_focused(*f.window));

    f.keys("enter");
    ASSERT_EQ(f.chooser.size(), 2u);
    f.chooser[1].answer(f.calendars);
    f.t.run_until_parked();
    EXPECT_EQ(f.calendar().access, Access::Allowed);
    EXPECT_TRUE(field_focus(f.t.app(), f.calendar().input).is_focused(*f.window));
  }
}

TEST(CalendarAccessory, EnteringSelectsTheFieldSoTypingReplacesIt) {
  CalendarFixture f;
  // Moves the shown day to Friday before entering again.
  f.type("fredag");
  f.enter();
  // Entering selects the whole field, so "torsdag" replaces "fredag" and the day moves to Thursday
  // 14 May.
  f.type("torsdag");
  EXPECT_EQ(field_text(f.t.app(), f.calendar().input), "torsdag");
  EXPECT_EQ(f.calendar().shown, (LocalDate{2026, 5, 14}));
}

// Weeks follow ISO 8601 and start on Monday. 1 January 2026 is a Thursday, so that week, 29 Dec –
// 4 Jan, is week 1 of 2026. 2026 therefore has 53 weeks, and 2 January 2027 falls in week 53 (28
// Dec – 3 Jan).
TEST(CalendarHeader, DayAndWeekHeaders) {
  const LocalDate today{2026, 5, 13};
  struct Case {
    LocalDate shown;
    bool week;
    const char* text;
  } cases[] = {
      {{2026, 5, 12}, false, "Tuesday 12 May \u00b7 yesterday"},
      {{2026, 5, 14}, false, "Thursday 14 May \u00b7 tomorrow"},
      {{2026, 5, 15}, false, "Friday 15 May"},
      {{2026, 5, 1}, true, "Week 18 \u00b7 27 Apr \u2013 3 May"},
      {{2027, 1, 2}, true, "Week 53 \u00b7 28 Dec \u2013 3 Jan"},
      {{2026, 1, 1}, true, "Week 1 \u00b7 29 Dec \u2013 4 Jan"},
  };
  // today is fixed so the yesterday and tomorrow suffixes do not depend on the real date.
  for (const auto& c : cases) EXPECT_EQ(header_text(c.shown, c.week, today), c.text);
}

}  // namespace
}  // namespace tavlin::accessories::calendar
