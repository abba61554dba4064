/*
 * Decides whether some installed desktop entry handles x-scheme-handler/SCHEME by walking the
 * config and data folders that mime_apps_dirs collects, in order. A small ini reader,
 * for_each_key, feeds parse_mime_list, which sorts the IDs a list names for one type by group, and
 * desktop_entry_opens, which reads an entry's MimeType and Hidden keys. Each candidate ID must
 * pass installed, and IDs from [Removed Associations] gather in a set that every later file and
 * folder consults, so folder order changes the answer.
 */
#include "platform/desktop/scheme_handler.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

#include "base/files.h"
#include "base/home.h"

namespace tavlin_platform {

namespace fs = std::filesystem;

namespace {

// A list or a desktop entry is a few kilobytes; a cache can be larger.
constexpr size_t kMaxListBytes = 4 << 20;

// Splits a colon-separated variable, using `fallback` when it is unset or empty; empty items are
// dropped, so "a::b:" gives a and b. Looping while begin equals the size still takes the last
// item.
std::vector<fs::path> env_dirs(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  std::string list = value != nullptr && *value != '\0' ? value : fallback;
  std::vector<fs::path> out;
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find(':', begin);
    if (end == std::string::npos) end = list.size();
    if (end > begin) out.emplace_back(list.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

// With HOME unset or empty the result is an empty path, which mime_apps_dirs later drops as not
// absolute.
fs::path home_dir(const char* name, const char* under_home) {
  if (auto value = tavlin_base::xdg_home(name)) return *value;
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? fs::path(home) / under_home : fs::path();
}

// Only space, tab and carriage return count as blank, so CRLF files read like LF ones; an
// all-blank text gives an empty view.
std::string_view trim(std::string_view text) {
  size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(" \t\r");
  return text.substr(b, e - b + 1);
}

// Items between ';' are trimmed and empty ones skipped: "a.desktop; ;b.desktop;" gives two IDs.
std::vector<std::string> split_list(std::string_view value) {
  std::vector<std::string> out;
  size_t begin = 0;
  while (begin < value.size()) {
    size_t end = value.find(';', begin);
    if (end == std::string_view::npos) end = value.size();
    if (std::string_view item = trim(value.substr(begin, end - begin)); !item.empty())
      out.emplace_back(item);
    begin = end + 1;
  }
  return out;
}

// Calls `line(group, key, value)` for each key of an ini-style file.
template <class Line>
void for_each_key(std::string_view text, Line line) {
  // The group is the whole bracketed row, brackets included, which is why callers compare against
  // "[Desktop Entry]". Rows starting with '#' or lacking '=' are skipped, and a value is
  // everything after the first '='.
  std::string_view group;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = trim(text.substr(begin, end - begin));
    begin = end + 1;
    if (row.empty() || row.front() == '#') continue;
    if (row.front() == '[') {
      group = row;
      continue;
    }
    size_t eq = row.find('=');
    if (eq == std::string_view::npos) continue;
    line(group, trim(row.substr(0, eq)), trim(row.substr(eq + 1)));
  }
}

std::optional<std::string> read(const fs::path& path) {
  // kMaxListBytes is passed as read_file's limit; any failure gives nullopt, which callers treat
  // as an absent file.
  auto bytes = tavlin_base::read_file(path, kMaxListBytes);
  if (!bytes) return std::nullopt;
  return std::move(bytes.value());
}

// A desktop file ID names a file in `apps`, where "a-b.desktop" may also be "a/b.desktop".
std::optional<fs::path> entry_path(const fs::path& apps, std::string_view id) {
  std::error_code error;
  // The whole ID is tried as a file first; then each dash in turn splits it into a folder and a
  // rest, recursing, so "org-app-x.desktop" also finds org/app-x.desktop, org/app/x.desktop and
  // org-app/x.desktop.
  if (fs::is_regular_file(apps / id, error)) return apps / id;
  for (size_t dash = id.find('-'); dash != std::string_view::npos; dash = id.find('-', dash + 1)) {
    // A folder below, never "." or ".." nor the folder itself.
    const std::string_view name = id.substr(0, dash);
    if (name.empty() || name == "." || name == "..") continue;
    const fs::path folder = apps / name;
    // A missing folder, or one that cannot be checked, only skips this dash.
    if (!fs::is_directory(folder, error)) continue;
    if (auto found = entry_path(folder, id.substr(dash + 1))) return found;
  }
  return std::nullopt;
}

// The installed entry for `id`: the first data folder's that has one, and it is not hidden.
bool installed(const MimeAppsDirs& dirs, std::string_view id) {
  // An ID is a file name: none may lead out of "applications".
  if (!id.ends_with(".desktop") || id.find('/') != std::string_view::npos || id.front() == '.')
    return false;
  // The first data folder holding the entry decides alone: an unreadable or Hidden entry there
  // gives false without looking in later folders.
  for (const fs::path& data : dirs.data) {
    auto path = entry_path(data / "applications", id);
    if (!path) continue;
    auto text = read(*path);
    if (!text) return false;
    bool hidden = false;
    for_each_key(*text, [&](std::string_view group, std::string_view key, std::string_view value) {
      // Hidden counts only inside [Desktop Entry] and only as exactly "true".
      if (group == "[Desktop Entry]" && key == "Hidden" && value == "true") hidden = true;
    });
    return !hidden;
  }
  return false;
}

}  // namespace

MimeAppsDirs mime_apps_dirs() {
  MimeAppsDirs dirs;
  // The home folder precedes the system folders in both lists, so user files are met first in
  // has_scheme_handler's first-match walk.
  dirs.config.push_back(home_dir("XDG_CONFIG_HOME", ".config"));
  for (auto& dir : env_dirs("XDG_CONFIG_DIRS", "/etc/xdg")) dirs.config.push_back(dir);
  dirs.data.push_back(home_dir("XDG_DATA_HOME", ".local/share"));
  for (auto& dir : env_dirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    dirs.data.push_back(dir);
  // Relative paths, the empty one from home_dir included, are dropped.
  std::erase_if(dirs.config, [](const fs::path& p) { return !p.is_absolute(); });
  std::erase_if(dirs.data, [](const fs::path& p) { return !p.is_absolute(); });
  // Each colon-separated desktop name is lowercased in ASCII only: "GNOME" gives "gnome", which
  // later names "gnome-mimeapps.list".
  for (const fs::path& name : env_dirs("XDG_CURRENT_DESKTOP", "")) {
    std::string lower = name.string();
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    dirs.desktops.push_back(std::move(lower));
  }
  return dirs;
}

// Every key equal to `mime` adds to its group's vector in file order, so repeated keys accumulate
// IDs; groups other than the four are ignored.
MimeListGroups parse_mime_list(std::string_view text, std::string_view mime) {
  MimeListGroups groups;
  for_each_key(text, [&](std::string_view group, std::string_view key, std::string_view value) {
    if (key != mime) return;
    std::vector<std::string>* into = group == "[Default Applications]"   ? &groups.defaults
                                     : group == "[Added Associations]"   ? &groups.added
                                     : group == "[Removed Associations]" ? &groups.removed
                                     : group == "[MIME Cache]"           ? &groups.cached
                                                                         : nullptr;
    if (!into) return;
    for (std::string& id : split_list(value)) into->push_back(std::move(id));
  });
  return groups;
}

// Hidden takes the last value seen in [Desktop Entry]; lists turns true once any MimeType item
// equals `mime` exactly and stays true.
bool desktop_entry_opens(std::string_view text, std::string_view mime) {
  bool lists = false, hidden = false;
  for_each_key(text, [&](std::string_view group, std::string_view key, std::string_view value) {
    if (group != "[Desktop Entry]") return;
    if (key == "Hidden") hidden = value == "true";
    if (key == "MimeType")
      for (const std::string& type : split_list(value)) lists = lists || type == mime;
  });
  return lists && !hidden;
}

bool has_scheme_handler(std::string_view scheme, const MimeAppsDirs& dirs) {
  const std::string mime = "x-scheme-handler/" + std::string(scheme);
  std::set<std::string, std::less<>> removed;  // by the lists read so far
  // An ID counts when no list read so far removed it and installed finds its entry.
  auto opens = [&](const std::vector<std::string>& ids) {
    for (const std::string& id : ids)
      if (!removed.contains(id) && installed(dirs, id)) return true;
    return false;
  };
  // One folder's lists: the desktop's own (defaults only), then the common one.
  auto lists_answer = [&](const fs::path& folder) {
    // Desktop-specific lists give defaults only; their removals are never recorded.
    for (const std::string& desktop : dirs.desktops)
      if (auto text = read(folder / (desktop + "-mimeapps.list")))
        if (opens(parse_mime_list(*text, mime).defaults)) return true;
    auto text = read(folder / "mimeapps.list");
    if (!text) return false;
    MimeListGroups groups = parse_mime_list(*text, mime);
    if (opens(groups.defaults) || opens(groups.added)) return true;
    // Removals are recorded after this file's own defaults and added IDs were tried, so an ID a
    // file both adds and removes still counts here, but is skipped in every later file, cache and
    // entry scan.
    removed.insert(groups.removed.begin(), groups.removed.end());
    return false;
  };
  for (const fs::path& config : dirs.config)
    if (lists_answer(config)) return true;
  std::set<std::string, std::less<>> seen;  // an entry hides one of its ID in a later folder
  for (const fs::path& data : dirs.data) {
    const fs::path apps = data / "applications";
    if (lists_answer(apps)) return true;
    if (auto cache = read(apps / "mimeinfo.cache"))
      if (opens(parse_mime_list(*cache, mime).cached)) return true;
    // The entries themselves, as a cache may be missing or stale.
    std::error_code error;
    // An iteration error ends this folder's walk quietly; subfolders denied by permission are
    // skipped instead of stopping it.
    for (fs::recursive_directory_iterator
             it(apps, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
      if (it->path().extension() != ".desktop" || !it->is_regular_file(error)) continue;
      // The ID is the path under "applications" with '/' turned to '-', so org/app.desktop gives
      // org-app.desktop, the form entry_path resolves back.
      std::string id = it->path().lexically_relative(apps).string();
      std::replace(id.begin(), id.end(), '/', '-');
      // The ID is marked seen even when removed or not opening, so only its first folder's entry
      // is read; a Hidden entry there masks the same ID further down.
      if (!seen.insert(id).second || removed.contains(id)) continue;
      auto text = read(it->path());
      if (text && desktop_entry_opens(*text, mime)) return true;
    }
  }
  return false;
}

}  // namespace tavlin_platform
