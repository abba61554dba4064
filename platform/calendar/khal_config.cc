#include "platform/calendar/khal_config.h"

#include <glob.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "base/files.h"
#include "base/home.h"
#include "base/utf8.h"

namespace tavlin_platform::calendar {

namespace {

namespace fs = std::filesystem;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim_left(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// Nothing more on the line but white space and a comment.
bool ends_line(std::string_view rest) {
  rest = trim_left(rest);
  return rest.empty() || rest.front() == '#';
}

std::string_view unquote(std::string_view text) {
  if (text.size() >= 2 && text.front() == text.back() && is_quote(text.front()))
    return text.substr(1, text.size() - 2);
  return text;
}

// A value: one text, or a list when the line holds commas outside quotes.
struct Value {
  std::vector<std::string> items;
  bool list = false;
};

// Reads the value after "key =" as configobj does: comma-separated items, each quoted (to
// the first closing quote that a comma or the line's end follows) or bare (to a comma or
// '#'); a '#' outside quotes starts a comment. Nothing for a value configobj refuses.
std::optional<Value> parse_value(std::string_view text) {
  Value value;
  size_t pos = 0;
  while (true) {
    if (pos >= text.size() || text[pos] == '#') {
      if (!value.list) value.items.emplace_back();  // an empty value
      return value;
    }
    const char c = text[pos];
    if (is_quote(c)) {
      for (size_t close = text.find(c, pos + 1);; close = text.find(c, close + 1)) {
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view rest = trim_left(text.substr(close + 1));
        const std::string_view item = unquote(text.substr(pos, close + 1 - pos));
        if (!rest.empty() && rest.front() == ',') {
          value.items.emplace_back(item);
          value.list = true;
          pos = text.size() - rest.size() + 1;
          break;
        }
        if (ends_line(rest)) {
          value.items.emplace_back(item);
          return value;
        }
      }
    } else if (c == ',') {
      // A lone comma is the empty list.
      if (value.items.empty() && ends_line(text.substr(pos + 1))) {
        value.list = true;
        return value;
      }
      return std::nullopt;
    } else {
      const size_t stop = text.find_first_of(",#", pos);
      value.items.emplace_back(
          trim_right(text.substr(pos, stop == std::string_view::npos ? stop : stop - pos)));
      if (stop == std::string_view::npos || text[stop] == '#') return value;
      value.list = true;
      pos = stop + 1;
    }
    while (pos < text.size() && is_space(text[pos])) ++pos;
  }
}

struct SectionLine {
  size_t depth = 0;
  std::string name;
};

// A section line, "[name]", "[[name]]" and so on, with configobj's rules: the name quoted or
// not, then closing brackets and the line's end (a comment, white space). Nothing when the
// line is no section; a depth of 0 when its brackets do not balance, which is an error.
std::optional<SectionLine> parse_section(std::string_view line) {
  line = trim_left(line);
  const size_t size = line.size();
  // Where the closing brackets may begin: from `at` on, the line holds only white space and
  // at least one ']' up to its end or a '#'. `closes[at]` counts those brackets, 0 where
  // they may not begin; `next[at]` is the first such place at or after `at`.
  std::vector<size_t> closes(size + 1, 0), next(size + 2, size + 1);
  size_t brackets = 0;
  bool reaches_end = true;
  for (size_t at = size; at-- > 0;) {
    const char c = line[at];
    if (c == ']' || is_space(c)) {
      brackets += c == ']';
    } else {
      brackets = 0;
      reaches_end = c == '#';
    }
    closes[at] = reaches_end ? brackets : 0;
  }
  for (size_t at = size + 1; at-- > 0;) next[at] = at <= size && closes[at] > 0 ? at : next[at + 1];

  // Where a name could begin after each opening bracket; the most brackets are tried first.
  std::vector<size_t> starts;
  for (size_t pos = 0; pos < size && line[pos] == '[';) {
    ++pos;
    while (pos < size && is_space(line[pos])) ++pos;
    starts.push_back(pos);
  }
  for (size_t opens = starts.size(); opens > 0; --opens) {
    const size_t start = starts[opens - 1];
    if (start >= size || is_space(line[start])) continue;
    const char c = line[start];
    size_t end = next[start + 1];  // the shortest name
    if (is_quote(c)) {
      // Quoted: at least one character that is no space, then the first closing quote that
      // the brackets follow.
      size_t from = start + 1;
      while (from < size && is_space(line[from])) ++from;
      end = size + 1;
      for (size_t close = from < size ? line.find(c, from + 1) : std::string_view::npos;
           close != std::string_view::npos; close = line.find(c, close + 1)) {
        if (closes[close + 1] > 0) {
          end = close + 1;
          break;
        }
      }
    }
    if (end > size) continue;
    const std::string_view name = line.substr(start, end - start);
    return SectionLine{closes[end] == opens ? opens : 0, std::string(unquote(name))};
  }
  return std::nullopt;
}

struct KeyLine {
  std::string key;
  std::string_view value;  // after '=' and the white space around it
};

// A "key = value" line; the key quoted or not.
std::optional<KeyLine> parse_key(std::string_view line) {
  // The key begins at `start`: quoted, to the first closing quote that '=' follows, else to
  // the first '='.
  auto key_at = [line](size_t start) -> std::optional<KeyLine> {
    const char c = line[start];
    if (c == '=') return std::nullopt;
    if (is_quote(c)) {
      for (size_t close = line.find(c, start + 1); close != std::string_view::npos;
           close = line.find(c, close + 1)) {
        const std::string_view rest = trim_left(line.substr(close + 1));
        if (!rest.empty() && rest.front() == '=')
          return KeyLine{std::string(unquote(line.substr(start, close + 1 - start))),
                         trim_left(rest.substr(1))};
      }
      return std::nullopt;
    }
    const size_t equals = line.find('=', start + 1);
    if (equals == std::string_view::npos) return std::nullopt;
    return KeyLine{c + std::string(trim_right(line.substr(start + 1, equals - start - 1))),
                   trim_left(line.substr(equals + 1))};
  };
  size_t indent = 0;
  while (indent < line.size() && is_space(line[indent])) ++indent;
  if (indent < line.size()) {
    if (auto key = key_at(indent)) return key;
  }
  // As configobj's pattern does when nothing else matches: the key begins with the last
  // white space of the indent.
  if (indent > 0) return key_at(indent - 1);
  return std::nullopt;
}

// A triple-quoted value, which may run over lines: `lines[index]` holds its start, and
// `index` moves to the line that ends it. Nothing when it is never closed, or closed with
// something after it.
std::optional<std::string> triple_quoted(std::string_view value,
                                         const std::vector<std::string_view>& lines,
                                         size_t& index) {
  const std::string_view quote = value.substr(0, 3);
  // The first closing quotes that only a comment follows.
  auto closed = [&](std::string_view text, size_t from) -> std::optional<size_t> {
    for (size_t at = text.find(quote, from); at != std::string_view::npos;
         at = text.find(quote, at + 1)) {
      if (ends_line(text.substr(at + 3))) return at;
    }
    return std::nullopt;
  };
  if (auto end = closed(value, 3)) return std::string(value.substr(3, *end - 3));
  if (value.find(quote, 3) != std::string_view::npos) return std::nullopt;
  std::string text(value.substr(3));
  while (++index < lines.size()) {
    const std::string_view line = lines[index];
    text += '\n';
    if (line.find(quote) == std::string_view::npos) {
      text += line;
      continue;
    }
    const auto end = closed(line, 0);
    if (!end) return std::nullopt;
    return text += line.substr(0, *end);
  }
  return std::nullopt;
}

// One value of those read here: a single text, not a list.
std::optional<std::string> single(const std::optional<Value>& value) {
  if (!value || value->list || value->items.size() != 1) return std::nullopt;
  return value->items.front();
}

// configobj's booleans, as khal's checks read them.
std::optional<bool> parse_boolean(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  if (text == "true" || text == "on" || text == "yes" || text == "1") return true;
  if (text == "false" || text == "off" || text == "no" || text == "0") return false;
  return std::nullopt;
}

struct Section {
  size_t parent = 0;
  size_t depth = 0;
  std::string name;
  std::set<std::string> names;  // of its keys and subsections: each only once
};

// The raw values of one calendar's subsection.
struct RawCalendar {
  std::string name;
  std::optional<Value> path, type, readonly;
};

std::optional<std::string> home_of(const std::string& user) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return std::nullopt;
  return std::string(found->pw_dir);
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::optional<KhalConfig> parse_khal_config(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!tavlin_base::is_valid_utf8(text)) return std::nullopt;
  std::vector<std::string_view> lines;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }

  std::vector<Section> sections(1);  // the file itself, depth 0
  size_t current = 0;
  // Sections by index: `[calendars]`, `[default]` at the top; each calendar's subsection.
  std::optional<size_t> calendars_section;
  std::optional<size_t> default_section;
  std::map<size_t, RawCalendar> calendars;
  std::optional<Value> default_calendar;
  bool calendars_hold_keys = false;

  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    const std::string_view content = trim_left(line);
    if (content.empty() || content.front() == '#') continue;

    if (auto section = parse_section(line)) {
      const size_t depth = section->depth;
      if (depth == 0 || depth > sections[current].depth + 1) return std::nullopt;
      size_t parent = current;
      while (sections[parent].depth >= depth) parent = sections[parent].parent;
      if (!sections[parent].names.insert(section->name).second) return std::nullopt;
      sections.push_back(Section{parent, depth, section->name, {}});
      current = sections.size() - 1;
      if (parent == 0 && section->name == "calendars") calendars_section = current;
      if (parent == 0 && section->name == "default") default_section = current;
      if (calendars_section && parent == *calendars_section)
        calendars[current].name = section->name;
      continue;
    }

    auto key = parse_key(line);
    if (!key || !sections[current].names.insert(key->key).second) return std::nullopt;
    std::optional<Value> value;
    if (key->value.starts_with("'''") || key->value.starts_with("\"\"\"")) {
      auto text = triple_quoted(key->value, lines, index);
      if (!text) return std::nullopt;
      value = Value{{std::move(*text)}, false};
    } else {
      value = parse_value(key->value);
      if (!value) return std::nullopt;
    }
    if (calendars_section && current == *calendars_section) calendars_hold_keys = true;
    if (default_section && current == *default_section && key->key == "default_calendar")
      default_calendar = std::move(value);
    if (auto found = calendars.find(current); found != calendars.end()) {
      if (key->key == "path") found->second.path = std::move(value);
      if (key->key == "type") found->second.type = std::move(value);
      if (key->key == "readonly") found->second.readonly = std::move(value);
    }
  }

  // khal's own checks of what is read here.
  if (calendars.empty() || calendars_hold_keys) return std::nullopt;
  KhalConfig config;
  for (auto& [index, raw] : calendars) {
    KhalCalendar calendar;
    calendar.name = std::move(raw.name);
    auto path = single(raw.path);
    if (!path) return std::nullopt;
    calendar.path = std::move(*path);
    if (raw.type) {
      auto type = single(raw.type);
      if (type == "calendar")
        calendar.type = KhalCalendar::Type::Calendar;
      else if (type == "birthdays")
        calendar.type = KhalCalendar::Type::Birthdays;
      else if (type == "discover")
        calendar.type = KhalCalendar::Type::Discover;
      else
        return std::nullopt;
    }
    if (raw.readonly) {
      auto text = single(raw.readonly);
      auto readonly = text ? parse_boolean(*text) : std::nullopt;
      if (!readonly) return std::nullopt;
      calendar.readonly = *readonly;
    }
    config.calendars.push_back(std::move(calendar));
  }
  if (default_calendar) {
    auto name = single(default_calendar);
    if (!name) return std::nullopt;
    config.default_calendar = std::move(*name);
  }
  return config;
}

std::optional<std::string> environment_variable(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return std::nullopt;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string expand_khal_path(std::string_view path, const VariableLookup& variable) {
  std::string expanded;
  for (size_t pos = 0; pos < path.size();) {
    if (path[pos] != '$') {
      expanded += path[pos++];
      continue;
    }
    size_t end = pos + 1;
    std::string name;
    while (end < path.size() && is_name_char(path[end])) ++end;
    if (end > pos + 1) {
      name = path.substr(pos + 1, end - pos - 1);
    } else if (end < path.size() && path[end] == '{') {
      const size_t close = path.find('}', end + 1);
      if (close != std::string_view::npos) {
        name = path.substr(end + 1, close - end - 1);
        end = close + 1;
      }
    }
    std::optional<std::string> value = end > pos + 1 ? variable(name) : std::nullopt;
    if (value) {
      expanded += *value;
    } else {
      // Unset, or no name: kept as written. ("${x" has no name: only its '$' is passed.)
      if (end == pos + 1) ++end;
      expanded += path.substr(pos, end - pos);
    }
    pos = end;
  }

  if (!expanded.starts_with('~')) return expanded;
  size_t slash = expanded.find('/', 1);
  if (slash == std::string::npos) slash = expanded.size();
  std::optional<std::string> home;
  if (slash == 1) {
    home = variable("HOME");
    if (!home || !home->starts_with('/')) {
      auto account = tavlin_base::passwd_home();
      home = account ? std::optional(account->string()) : std::nullopt;
    }
  } else {
    home = home_of(expanded.substr(1, slash - 1));
  }
  if (!home) return expanded;
  while (!home->empty() && home->back() == '/') home->pop_back();
  std::string result = *home + expanded.substr(slash);
  return result.empty() ? "/" : result;
}

std::vector<KhalFolder> khal_folders(const KhalConfig& config, const VariableLookup& variable) {
  std::vector<KhalFolder> folders;
  std::set<std::string> names;
  // Discovered folders, with whether the section that found them is read-only.
  std::vector<std::pair<std::string, bool>> discovered;
  for (const KhalCalendar& calendar : config.calendars) {
    const std::string path = expand_khal_path(calendar.path, variable);
    if (calendar.type != KhalCalendar::Type::Discover) {
      folders.push_back(
          KhalFolder{calendar.name, path,
                     calendar.readonly || calendar.type == KhalCalendar::Type::Birthdays});
      names.insert(calendar.name);
      continue;
    }
    // As Python's glob: no backslash escapes; names beginning with '.' only matched by a '.'.
    glob_t found{};
    if (::glob(path.c_str(), GLOB_NOESCAPE | GLOB_NOSORT, nullptr, &found) == 0) {
      for (size_t i = 0; i < found.gl_pathc; ++i)
        discovered.emplace_back(found.gl_pathv[i], calendar.readonly);
    }
    ::globfree(&found);
  }
  std::sort(discovered.begin(), discovered.end());
  for (const auto& [path, readonly] : discovered) {
    std::error_code error;
    if (!fs::is_directory(path, error)) continue;
    std::string name;
    if (auto text = tavlin_base::read_file(fs::path(path) / "displayname", 4096))
      name = trim_left(trim_right(*text));
    if (name.empty()) name = path.substr(path.rfind('/') + 1);
    while (names.contains(name)) name += '1';
    names.insert(name);
    // khal writes into any discovered calendar; a section marked read-only keeps them all
    // read-only here, since the user said so.
    folders.push_back(KhalFolder{name, path, readonly});
  }
  return folders;
}

std::optional<fs::path> khal_config_path() {
  if (auto config = tavlin_base::xdg_home("XDG_CONFIG_HOME")) return *config / "khal/config";
  if (auto home = tavlin_base::home_folder()) return *home / ".config/khal/config";
  return std::nullopt;
}

std::optional<KhalConfig> read_khal_config() {
  const std::optional<fs::path> path = khal_config_path();
  if (!path) return std::nullopt;
  // A configuration of several megabytes is no one's.
  auto text = tavlin_base::read_file(*path, 1 << 20);
  if (!text) return std::nullopt;
  return parse_khal_config(*text);
}

}  // namespace tavlin_platform::calendar
