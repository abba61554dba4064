/*
 * Converts the user's settings between the Settings record and the key-value settings table.
 * load_settings reads each key with its own parse rule and falls back to the field default;
 * save_settings upserts or deletes each of the twelve keys. change_record ties the two together
 * through settings_equal, so an unchanged record writes nothing. Paths are compared by components,
 * so spellings of one folder that differ only in separators or "." count as equal. The
 * notes-folder helpers pick a default from TAVLIN_DATA_DIR, HOME or the account's home, and a
 * first-start folder from the desktop's documents folder.
 */
#include "core/settings/settings.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "base/diagnostic.h"
#include "base/user_dirs.h"
#include "store/queries.h"

namespace tavlin_core::settings {

namespace {

using tavlin_store::Error;
using tavlin_store::Param;
using tavlin_store::Statement;

// Only the exact text "1" reads as true; "true", "yes" or any other stored text reads as false.
// Only a missing row gives the fallback.
bool read_bool(const std::optional<std::string>& stored, bool fallback) {
  return stored ? *stored == "1" : fallback;
}

// A finite decimal number that must fill the whole text. Example "0x10": the check below passes on
// the leading '0', but from_chars stops at 'x', so end falls short and the result is none.
std::optional<double> parse_number(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  // Decimal only: no "inf", "nan" or hexadecimal forms.
  if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.'))
    return std::nullopt;
  // from_chars accepts a leading '-' but not '+', so '+' is dropped here. "+-5" was already
  // refused above, because its second character is a sign.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits a path into pieces, with "/" as the first piece of an absolute path so that "n/Notes" and
// "/n/Notes" differ. Empty pieces from repeated or trailing slashes are skipped. Example:
// "/n//Notes/./" gives "/", "n", "Notes". The views point into p, which must outlive the result.
std::vector<std::string_view> path_components(const std::string& p) {
  std::vector<std::string_view> out;
  std::string_view rest(p);
  if (!rest.empty() && rest[0] == '/') out.push_back("/");
  size_t index = 0;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (piece.empty()) continue;
    // A leading "." of a relative path is kept; later ones mean nothing.
    if (piece == "." && !(index == 0 && out.empty())) continue;
    out.push_back(piece);
    ++index;
  }
  return out;
}

// A present value is upserted. An absent one deletes the row, so the next load gives the field's
// default. The first failure of prepare, bind or run is returned.
tavlin_store::Status write_key(const Database& db, std::string_view key,
                               const std::optional<std::string>& value) {
  auto statement = Statement::prepare(
      db.connection, value ? "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
                             "             ON CONFLICT(key) DO UPDATE SET value = excluded.value"
                           : "DELETE FROM settings WHERE key = ?1");
  if (!statement) return statement.error();
  if (auto bound = value ? statement->bind({key, *value}) : statement->bind({key}); !bound)
    return bound;
  return statement->run();
}

// Joins with single newlines and no trailing newline, so {"x","y"} gives "x\ny". An empty list
// gives "", which is still stored as a row and reads back as an empty list.
std::string join_lines(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += '\n';
    out += items[i];
  }
  return out;
}

}  // namespace

// The default clipboard ignore list, 17 ids of password managers: reverse-domain app ids first,
// then the names such apps go by under X11.
std::vector<std::string> Settings::default_ignored_apps() {
  return {"com.apple.keychainaccess", "com.apple.Passwords", "com.1password.1password",
          "com.agilebits.onepassword7", "com.bitwarden.desktop", "in.sinew.Enpass-Desktop",
          "com.lastpass.LastPass", "com.dashlane.dashlanephonefinal", "org.keepassxc.keepassxc",
          // The same password managers as X11 names them: GTK application ids and desktop
          // file ids, else the WM_CLASS class their desktop files announce.
          "org.keepassxc.KeePassXC", "KeePassXC", "1Password", "Bitwarden", "Enpass",
          "org.gnome.World.Secrets", "org.gnome.seahorse.Application", "org.kde.kwalletmanager5"};
}

// Splits on LF and drops empty lines. A CR is removed only from a line that an LF ended. Example:
// "a\r\n\nb\n" gives "a" and "b". A final line with no LF keeps its CR.
std::vector<std::string> parse_ignored_apps(std::string_view stored) {
  std::vector<std::string> items;
  while (!stored.empty()) {
    size_t lf = stored.find('\n');
    std::string_view line = stored.substr(0, lf);
    stored = lf == std::string_view::npos ? std::string_view() : stored.substr(lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) items.emplace_back(line);
  }
  return items;
}

std::optional<std::pair<double, double>> parse_panel_origin(std::string_view stored) {
  // Splits at the first comma, so "1,2,3" leaves "2,3" for y, which parse_number refuses. A space
  // on either side of the comma is refused the same way.
  size_t comma = stored.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto x = parse_number(stored.substr(0, comma));
  auto y = parse_number(stored.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

// Fixed notation never writes an exponent. to_chars without a precision writes the shortest digits
// that read back to the same double, so parse_panel_origin gets the exact pair back. Example: 1e20
// becomes "100000000000000000000". The 400-byte buffer is longer than the fixed form of any finite
// double; on failure "0" is written.
std::string format_panel_origin(std::pair<double, double> origin) {
  auto fixed = [](double v) {
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
  };
  return fixed(origin.first) + "," + fixed(origin.second);
}

// Only plain decimal digits after an optional '+' are accepted; signs, spaces and exponents are
// refused. A value above 18446744073709551615 makes from_chars report out of range, which also
// gives none.
std::optional<uint64_t> parse_count(std::string_view stored) {
  if (!stored.empty() && stored[0] == '+') stored.remove_prefix(1);
  if (stored.empty()) return std::nullopt;
  for (char c : stored)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(stored.data(), stored.data() + stored.size(), value);
  if (ec != std::errc() || end != stored.data() + stored.size()) return std::nullopt;
  return value;
}

// Each key is read on its own, so one bad row costs only that field. A missing row keeps the
// struct's default. An unparseable clipboard_limit reads as 500, an unknown theme id reads as
// System, and an unparseable panel_origin leaves the field empty.
Settings load_settings(const Database& db) {
  auto get = [&](std::string_view key) { return tavlin_store::get_setting(db.connection, key); };
  Settings s;
  if (auto v = get("hotkey")) s.hotkey = *v;
  s.hide_on_blur = read_bool(get("hide_on_blur"), true);
  s.accessory = get("accessory");
  if (auto v = get("panel_origin")) s.panel_origin = parse_panel_origin(*v);
  if (auto v = get("notes_folder")) {
    // An empty path names no folder (read as one, it is the working directory's): the
    // default applies, as if the setting were unset.
    if (v->empty())
      tavlin_base::print_diagnostic(
          "the notes_folder setting is empty; the default notes folder is used");
    else
      s.notes_folder = std::filesystem::path(*v);
  }
  s.fetch_rates = read_bool(get("fetch_rates"), true);
  s.clipboard_history = read_bool(get("clipboard_history"), true);
  if (auto v = get("clipboard_limit")) s.clipboard_limit = parse_count(*v).value_or(500);
  if (auto v = get("clipboard_ignored")) s.clipboard_ignored = parse_ignored_apps(*v);
  s.check_updates = read_bool(get("check_updates"), true);
  if (auto v = get("theme")) s.theme = theme::parse_theme_id(*v).value_or(theme::ThemeKind::System);
  s.apple_intelligence = read_bool(get("apple_intelligence"), true);
  return s;
}

// Writes all twelve rows in the order of kSettingKeys, including rows that did not change. A
// failed write is reported, and the loop goes on with the next key.
void save_settings(const Settings& s, const Database& db) {
  auto flag = [](bool b) { return std::optional<std::string>(b ? "1" : "0"); };
  std::optional<std::string> notes_folder;
  bool notes_folder_unsaved = false;
  if (s.notes_folder) {
    // A lossy path would open (and create) a different folder next launch, so
    // a path that isn't UTF-8 leaves the stored row as it was.
    if (tavlin_store::is_valid_utf8(s.notes_folder->native()))
      notes_folder = s.notes_folder->native();
    else
      notes_folder_unsaved = true;
  }
  // Absent optionals (accessory, panel_origin, a missing notes_folder) become deletes. Flags are
  // stored as "1" or "0", and "1" is the only text read_bool takes as true.
  const std::pair<std::string_view, std::optional<std::string>> rows[] = {
      {"hotkey", s.hotkey},
      {"hide_on_blur", flag(s.hide_on_blur)},
      {"accessory", s.accessory},
      {"panel_origin",
       s.panel_origin ? std::optional(format_panel_origin(*s.panel_origin)) : std::nullopt},
      {"notes_folder", notes_folder},
      {"fetch_rates", flag(s.fetch_rates)},
      {"clipboard_history", flag(s.clipboard_history)},
      {"clipboard_limit", std::to_string(s.clipboard_limit)},
      {"clipboard_ignored", join_lines(s.clipboard_ignored)},
      {"check_updates", flag(s.check_updates)},
      {"theme", std::string(theme::theme_id(s.theme))},
      {"apple_intelligence", flag(s.apple_intelligence)},
  };
  for (const auto& [key, value] : rows) {
    // An unstorable path skips the write altogether, so a row from an earlier save stays in place
    // instead of being deleted as an absent value would be.
    if (key == "notes_folder" && notes_folder_unsaved) {
      tavlin_store::report_database_error(
          Error{"the notes folder path is not valid UTF-8 and was not saved"});
      continue;
    }
    if (auto written = write_key(db, key, value); !written)
      tavlin_store::report_database_error(written.error());
  }
}

Settings clone_settings(const Settings& settings) { return settings; }

// Compares component lists without touching the filesystem. "/n/Notes" equals "/n/Notes/", and
// "/n//Notes" equals "/n/./Notes". Symlinks and ".." are not resolved.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_components(a.native()) == path_components(b.native());
}

// notes_folder goes through same_path, so a respelled folder is no change. panel_origin compares
// doubles exactly, and the ignore list compares in order, so reordering it counts as a change.
bool settings_equal(const Settings& a, const Settings& b) {
  bool folders_equal = a.notes_folder.has_value() == b.notes_folder.has_value() &&
                       (!a.notes_folder || same_path(*a.notes_folder, *b.notes_folder));
  return a.hotkey == b.hotkey && a.hide_on_blur == b.hide_on_blur && a.accessory == b.accessory &&
         a.panel_origin == b.panel_origin && folders_equal && a.fetch_rates == b.fetch_rates &&
         a.clipboard_history == b.clipboard_history && a.clipboard_limit == b.clipboard_limit &&
         a.clipboard_ignored == b.clipboard_ignored && a.check_updates == b.check_updates &&
         a.theme == b.theme && a.apple_intelligence == b.apple_intelligence;
}

// change runs on a copy, so current is never modified. An equal result returns none and does not
// touch the database. Any difference saves every key, not only the changed one, and returns the
// record for the caller to install.
std::optional<Settings> change_record(const Settings& current,
                                      const std::function<void(Settings&)>& change,
                                      const Database& db) {
  Settings copy = clone_settings(current);
  change(copy);
  if (settings_equal(copy, current)) return std::nullopt;
  save_settings(copy, db);
  return copy;
}

namespace {

// The home folder the notes live under: HOME when it is usable, else the account's.
std::optional<std::filesystem::path> notes_home(
    const std::function<std::optional<std::filesystem::path>()>& account_home) {
  // HOME counts only when it is set, non-empty and valid UTF-8. Otherwise account_home is asked,
  // and it may also give none.
  const char* home = std::getenv("HOME");
  if (home && *home && tavlin_store::is_valid_utf8(home)) return std::filesystem::path(home);
  return account_home();
}

}  // namespace

// TAVLIN_DATA_DIR wins whenever it is set, even to the empty string, which gives the relative path
// "Notes". Unlike HOME, it is not checked for UTF-8.
std::optional<std::filesystem::path> default_notes_folder(
    const std::function<std::optional<std::filesystem::path>()>& account_home) {
  if (const char* data = std::getenv("TAVLIN_DATA_DIR"))
    return std::filesystem::path(data) / "Notes";
  if (auto home = notes_home(account_home)) return *home / "Documents/Tavlin";
  return std::nullopt;
}

std::optional<std::filesystem::path> new_user_notes_folder(
    const Settings& settings,
    const std::function<std::optional<std::filesystem::path>()>& account_home) {
  // A chosen folder, or any TAVLIN_DATA_DIR value including an empty one, means the user is not
  // treated as new.
  if (settings.notes_folder || std::getenv("TAVLIN_DATA_DIR")) return std::nullopt;
  auto home = notes_home(account_home);
  if (!home) return std::nullopt;
  std::error_code error;
  // Anything there, even a file in the way or one that cannot be looked at, belongs to an
  // earlier start or to the user.
  if (std::filesystem::symlink_status(*home / "Documents/Tavlin", error).type() !=
      std::filesystem::file_type::not_found)
    return std::nullopt;
  // Nothing is proposed when the documents folder is unknown, is not UTF-8, or is ~/Documents
  // itself by same_path (a trailing slash included). In that last case the default already gives
  // ~/Documents/Tavlin.
  auto documents = tavlin_base::user_dir("DOCUMENTS", *home);
  // A setting that cannot be stored as it is would be lost at the next start.
  if (!documents || !tavlin_store::is_valid_utf8(documents->native()) ||
      same_path(*documents, *home / "Documents"))
    return std::nullopt;
  return *documents / "Tavlin";
}

}  // namespace tavlin_core::settings
