/*
 * Tests the khal configuration reader: parsing configobj text into calendars and a default,
 * refusing what khal refuses, and expanding paths with a map in place of the environment. It also
 * lists folders with discover globs matched against a temporary tree, and finds the file under
 * HOME or XDG_CONFIG_HOME. Tests that depend on the environment set variables through ScopedEnv
 * for their scope.
 */
#include "platform/calendar/khal_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/calendar/tests/fixture.h"
#include "testing/temp_dir.h"

namespace tavlin_platform::calendar {

// Prints a calendar for gtest messages, its type as the enum's underlying number.
void PrintTo(const KhalCalendar& c, std::ostream* out) {
  *out << "{" << c.name << ": " << c.path << ", type " << static_cast<int>(c.type)
       << (c.readonly ? ", read-only}" : "}");
}

// Prints a folder the same way for ElementsAre failures.
void PrintTo(const KhalFolder& f, std::ostream* out) {
  *out << "{" << f.name << ": " << f.folder << (f.readonly ? ", read-only}" : "}");
}

namespace {

namespace fs = std::filesystem;
using tavlin_platform::testing::TempDir;
using tavlin_platform::testing::write_file;
using Type = KhalCalendar::Type;
using ::testing::ElementsAre;

// A configuration as khal's own example and its users write one: indented subsections,
// comments, quotes, other sections with lists and a value over several lines.
TEST(KhalConfig, ReadsCalendarsAndTheDefault) {
  // Only [calendars] and [default] are read, but the other sections must still parse. These
  // include a triple-quoted value over three lines, whose `[not a section]` line stays part of the
  // value, and lists such as `up, k`, which are allowed outside the values read.
  const auto config = parse_khal_config(R"(# khal's configuration
[calendars]

  [[personal]]
    path = ~/.calendars/personal/   # made with khal
    color = dark green

  [[ "Birthdays of friends" ]]
    path = "$HOME/.calendars/birthdays"
    type = calendar
    readonly = True

  [[team]]
    path = '~/.calendars/team #2/*'
    type = discover
    readonly = off

  [[contacts]]
    path = ~/.contacts/
    type = birthdays

[locale]
timeformat = %H:%M
dateformat = %d.%m.

[view]
agenda_event_format = '''{calendar-color}{cancelled}
[not a section]
{start-end-time-style} {title}'''

[keybindings]
up = up, k
external_edit = ,

[default]
default_calendar = personal
highlight_event_days = True
)");
  ASSERT_TRUE(config);
  // Quotes come off names and paths, a `#` inside quotes stays, `~` and `$HOME` stay unexpanded,
  // `readonly = off` reads as false, and the calendars keep file order.
  EXPECT_THAT(config->calendars,
              ElementsAre(KhalCalendar{"personal", "~/.calendars/personal/", Type::Calendar, false},
                          KhalCalendar{"Birthdays of friends", "$HOME/.calendars/birthdays",
                                       Type::Calendar, true},
                          KhalCalendar{"team", "~/.calendars/team #2/*", Type::Discover, false},
                          KhalCalendar{"contacts", "~/.contacts/", Type::Birthdays, false}));
  EXPECT_EQ(config->default_calendar, "personal");
}

// What configobj reads from one value, and the lines and values it refuses (khal then
// refuses the whole file, and so does this reader).
TEST(KhalConfig, ValuesAndLinesAsConfigobjReadsThem) {
  // A null `path` means the whole file must be refused. Otherwise the one calendar's path and
  // readonly are checked.
  struct Case {
    const char* what;
    std::string lines;  // under [calendars] [[c]]
    std::optional<std::string> path;
    bool readonly = false;
  } cases[] = {
      {"bare, trailing space", "path = /a b  ", "/a b"},
      {"a comment after it", "path = /a#b", "/a"},
      {"double quotes keep a '#'", "path = \"/a #b\" # c", "/a #b"},
      {"single quotes", "path='/a'", "/a"},
      {"quotes inside a bare value", "path = /it's", "/it's"},
      {"triple quotes", "path = '''/a'''  # c", "/a"},
      {"an empty value", "path =", ""},
      {"a quoted key, a tab before '='", "\"path\"\t= /a", "/a"},
      {"readonly, any case", "path = /a\nreadonly = YES", "/a", true},
      {"readonly 1", "path = /a\nreadonly = 1", "/a", true},
      {"readonly false", "path = /a\nreadonly = False", "/a", false},
      {"CRLF line ends", "path = /a\r\nreadonly = true\r", "/a", true},
      {"a list", "path = /a, /b", std::nullopt},
      {"a trailing comma makes a list", "path = /a,", std::nullopt},
      {"an open quote", "path = \"/a", std::nullopt},
      {"text after a quote", "path = \"/a\" b", std::nullopt},
      {"triple quotes never closed", "path = '''/a", std::nullopt},
      {"no path", "color = auto", std::nullopt},
      {"a key twice", "path = /a\npath = /b", std::nullopt},
      {"readonly that is no boolean", "path = /a\nreadonly = maybe", std::nullopt},
      {"an unknown type", "path = /a\ntype = Calendar", std::nullopt},
      {"a line without '='", "path = /a\nreadonly", std::nullopt},
      {"a line beginning with '='", "path = /a\n= x", std::nullopt},
      {"an unbalanced section", "path = /a\n[[x]", std::nullopt},
      {"a section two levels down", "path = /a\n[[[[x]]]]", std::nullopt},
      {"a key and a section of one name", "path = /a\n[[[path]]]", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case forms the body of a single calendar `c`, ending in a newline.
    const auto config = parse_khal_config("[calendars]\n[[c]]\n" + c.lines + "\n");
    if (!c.path) {
      EXPECT_EQ(config, std::nullopt) << c.what;
      continue;
    }
    ASSERT_TRUE(config) << c.what;
    ASSERT_EQ(config->calendars.size(), 1u) << c.what;
    EXPECT_EQ(config->calendars[0].path, *c.path) << c.what;
    EXPECT_EQ(config->calendars[0].readonly, c.readonly) << c.what;
  }
}

TEST(KhalConfig, SectionsNestAsTheirBracketsSay) {
  // A subsection closes at the next section of its level or above; names may be quoted, and
  // a comment may follow the brackets.
  const auto config = parse_khal_config(
      "\xEF\xBB\xBF[calendars]\n[[a]]\npath = /a\n[[[ deeper ]]]\npath = /nested\n"
      "[[ 'b c' ]]  # quoted\npath = /b\n[default]\n[[a]]\ndefault_calendar = x\n"
      "[calendars2]\n[[z]]\npath = /z\n");
  // The leading byte-order mark is accepted. `deeper` sits inside `a`, so its path is not a
  // calendar, and `[[ 'b c' ]]` closes it.
  ASSERT_TRUE(config);
  EXPECT_THAT(config->calendars, ElementsAre(KhalCalendar{"a", "/a", Type::Calendar, false},
                                             KhalCalendar{"b c", "/b", Type::Calendar, false}));
  // The `default_calendar` inside [default]'s subsection [[a]] is not the default, and the `z`
  // under [calendars2] is not a calendar.
  EXPECT_EQ(config->default_calendar, "");

  struct Case {
    const char* what;
    const char* text;
  } refused[] = {
      {"no [calendars]", "[default]\ndefault_calendar = a\n"},
      {"[calendars] without a calendar", "[calendars]\n[default]\n"},
      {"a key right under [calendars]", "[calendars]\npath = /a\n[[a]]\npath = /a\n"},
      {"a calendar twice", "[calendars]\n[[a]]\npath = /a\n[[a]]\npath = /b\n"},
      {"[default] twice", "[calendars]\n[[a]]\npath = /a\n[default]\n[default]\n"},
      {"a default that is a list",
       "[calendars]\n[[a]]\npath = /a\n[default]\n"
       "default_calendar = a, b\n"},
      {"a section with an empty name", "[calendars]\n[[a]]\npath = /a\n[ ]\n"},
      {"not UTF-8", "[calendars]\n[[a]]\npath = /\xff\n"},
      {"a stray line elsewhere", "[calendars]\n[[a]]\npath = /a\n[locale]\nnonsense\n"},
  };
  // Each text is refused whole, though most of them hold a calendar that would otherwise be read.
  for (const Case& c : refused) EXPECT_EQ(parse_khal_config(c.text), std::nullopt) << c.what;
}

TEST(KhalConfig, PathsAreExpandedAsKhalExpandsThem) {
  // HOME ends in a slash, which shows where expansion keeps it or trims it.
  const std::map<std::string, std::string> env = {
      {"HOME", "/home/kari/"}, {"XDG_DATA_HOME", "/data"}, {"A_1", "x"}};
  // Looks names up in `env` only, so every other variable is unset.
  const VariableLookup variable = [&](const std::string& name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  struct Case {
    const char* path;
    const char* expanded;
  } cases[] = {
      {"~/.calendars/work", "/home/kari/.calendars/work"},
      {"~", "/home/kari"},
      {"$HOME/cal", "/home/kari//cal"},
      {"${XDG_DATA_HOME}/cal/$A_1", "/data/cal/x"},
      {"$XDG_DATA_HOME-x/$A_1y", "/data-x/$A_1y"},
      {"/a/$UNSET/${ALSO UNSET}/$/${", "/a/$UNSET/${ALSO UNSET}/$/${"},
      {"~root/cal", "/root/cal"},
      {"~no-such-user-here/cal", "~no-such-user-here/cal"},
      {"/srv/~/cal", "/srv/~/cal"},
      {"relative/cal", "relative/cal"},
  };
  // `$HOME/cal` keeps both slashes, while `~` alone drops HOME's trailing one. A name ends at the
  // first character outside letters, digits and '_', so `$A_1y` asks for the unset `A_1y`. `${ALSO
  // UNSET}` is no valid name, `~` is expanded only at the start, and `~root` depends on the
  // system's password database.
  for (const Case& c : cases) EXPECT_EQ(expand_khal_path(c.path, variable), c.expanded) << c.path;
}

// Discovered calendars come after the others, in byte order, named by `displayname` or their
// folder, and renamed with "1" where the name is taken; birthdays are read-only.
TEST(KhalConfig, FoldersOfTheCalendarsWithDiscoverGlobsExpanded) {
  // The tree holds team's folders a, b, c and .hidden and a plain file. The glob `*` yields only
  // a, b and c.
  TempDir dir;
  const fs::path root = dir.path();
  for (const char* folder : {"team/b", "team/a", "team/.hidden", "team/c"})
    fs::create_directories(root / folder);
  // The leading space and the line end are trimmed from a displayname, giving `personal`, a name
  // the [[personal]] calendar already holds.
  write_file(root / "team/a/displayname", " personal\n");
  write_file(root / "team/c/displayname", "Team C");
  write_file(root / "team/file", "not a folder");
  // khal_folders uses the real environment here, so CAL_ROOT is set for this test's scope.
  tavlin_testing::ScopedEnv home("CAL_ROOT", root.c_str());
  const auto config = parse_khal_config(
      "[calendars]\n[[team]]\npath = $CAL_ROOT/team/*\ntype = discover\n"
      "[[personal]]\npath = $CAL_ROOT/personal\n"
      "[[friends]]\npath = $CAL_ROOT/contacts\ntype = birthdays\n"
      "[[more]]\npath = $CAL_ROOT/team/[b]\ntype = discover\nreadonly = True\n");
  ASSERT_TRUE(config);
  // Calendars that are not discover come first, in file order. team/b matches both globs, as `b`
  // and then as the read-only `b1`, sorted with the other discovered folders. `friends` is
  // read-only as a birthdays calendar.
  EXPECT_THAT(khal_folders(*config), ElementsAre(KhalFolder{"personal", root / "personal", false},
                                                 KhalFolder{"friends", root / "contacts", true},
                                                 KhalFolder{"personal1", root / "team/a", false},
                                                 KhalFolder{"b", root / "team/b", false},
                                                 KhalFolder{"b1", root / "team/b", true},
                                                 KhalFolder{"Team C", root / "team/c", false}));
}

TEST(KhalConfig, TheFileIsInTheConfigurationFolder) {
  TempDir dir;
  // HOME points at the temporary folder, so ~/.config lies inside it.
  tavlin_testing::ScopedEnv home("HOME", dir.path().c_str());
  {
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    tavlin_testing::ScopedEnv relative("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(khal_config_path(), dir.path() / ".config/khal/config");
    // Before the file is written there is nothing to read.
    EXPECT_EQ(read_khal_config(), std::nullopt);
    write_file(dir.path() / ".config/khal/config", "[calendars]\n[[a]]\npath = ~/a\n");
    const auto config = read_khal_config();
    ASSERT_TRUE(config);
    // The path comes back as written, not expanded.
    EXPECT_EQ(config->calendars.at(0).path, "~/a");
  }
  tavlin_testing::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "conf").c_str());
  EXPECT_EQ(khal_config_path(), dir.path() / "conf/khal/config");
  // The file written under ~/.config is not consulted once XDG_CONFIG_HOME is absolute.
  EXPECT_EQ(read_khal_config(), std::nullopt);
}

}  // namespace
}  // namespace tavlin_platform::calendar
