// khal's configuration, as far as it says where new events go: its calendars (each a
// folder, or a glob of folders), which of them khal never writes to, and its default
// calendar. khal writes it in configobj's INI dialect:
//
//   [calendars]
//     [[personal]]
//     path = ~/.calendars/personal   # a comment
//     [[birthdays]]
//     path = "$HOME/.calendars/birthdays"
//     readonly = True
//   [default]
//   default_calendar = personal
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin_platform::calendar {

// One subsection of `[calendars]`, its values as written (quotes taken off).
struct KhalCalendar {
  enum class Type { Calendar, Birthdays, Discover };
  std::string name;
  std::string path;  // for `Discover`, a glob whose matching folders are calendars
  Type type = Type::Calendar;
  bool readonly = false;

  friend bool operator==(const KhalCalendar&, const KhalCalendar&) = default;
};

struct KhalConfig {
  std::vector<KhalCalendar> calendars;  // in file order
  std::string default_calendar;         // empty without one

  friend bool operator==(const KhalConfig&, const KhalConfig&) = default;
};

// Reads the text of khal's configuration file. Nothing where khal would refuse it: text
// that is not UTF-8, a line that is neither a section, a key, a comment nor blank, a
// section nested more than one level below its parent or with unbalanced brackets, a name
// given twice in one section, a quoted value left open, or one of the values read here
// that khal's checks refuse (a list where one value belongs, a calendar without a `path`,
// a `readonly` that is no boolean, a `type` other than calendar, birthdays or discover).
std::optional<KhalConfig> parse_khal_config(std::string_view text);

// Variables by name; nothing for one that is unset.
using VariableLookup = std::function<std::optional<std::string>(const std::string&)>;
// The environment's.
std::optional<std::string> environment_variable(const std::string& name);

// `path` as khal expands it: environment variables first ($NAME and ${NAME}, NAME of ASCII
// letters, digits and '_'; an unset one left as written), then a leading `~` (the home
// folder: $HOME when absolute, else the password database's) or `~user` (that user's home
// folder; left as written for an unknown user).
std::string expand_khal_path(std::string_view path,
                             const VariableLookup& variable = environment_variable);

// One calendar folder that khal's configuration names, discover globs expanded.
struct KhalFolder {
  std::string name;  // as khal names it; a discovered folder by `displayname` or its own
  std::filesystem::path folder;  // expanded, as written
  bool readonly = false;         // `readonly = True`, or a birthdays calendar

  friend bool operator==(const KhalFolder&, const KhalFolder&) = default;
};

// The folders of `config`'s calendars, in its order. A discover calendar's glob gives a
// calendar for each matching folder, after the others, in byte order, named after its
// `displayname` or else its last component, with "1" added while that name is taken, as
// khal does. khal writes into every discovered calendar; here they are read-only when
// their section says so.
std::vector<KhalFolder> khal_folders(const KhalConfig& config,
                                     const VariableLookup& variable = environment_variable);

// khal's configuration file: `khal/config` under $XDG_CONFIG_HOME when that is absolute,
// else under ~/.config; nothing without a home folder.
std::optional<std::filesystem::path> khal_config_path();

// The user's khal configuration, read and parsed; nothing when it is missing, cannot be
// read or is refused (see `parse_khal_config`).
std::optional<KhalConfig> read_khal_config();

}  // namespace tavlin_platform::calendar
