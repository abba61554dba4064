#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/home.h"
#include "core/theme/theme.h"
#include "store/connection.h"
#include "store/database.h"

namespace tavlin_core::settings {

// The app-wide owner of the one database connection.
struct Database {
  tavlin_store::Connection connection;
  // Set when the connection is not to the data folder's file: nothing is kept after the
  // session, and the Settings page says why.
  std::optional<tavlin_store::NotKept> not_kept = std::nullopt;
};

// The user's settings; every field is named after its key in the settings table.
struct Settings {
  std::string hotkey = "alt+Space";
  bool hide_on_blur = true;
  std::optional<std::string> accessory;
  std::optional<std::pair<double, double>> panel_origin;
  std::optional<std::filesystem::path> notes_folder;
  bool fetch_rates = true;
  bool clipboard_history = true;
  uint64_t clipboard_limit = 500;
  std::vector<std::string> clipboard_ignored = default_ignored_apps();
  bool check_updates = true;
  theme::ThemeKind theme = theme::ThemeKind::System;
  bool apple_intelligence = true;

  static std::vector<std::string> default_ignored_apps();
};

// The twelve keys in table order.
inline constexpr std::string_view kSettingKeys[] = {
    "hotkey",      "hide_on_blur",      "accessory",       "panel_origin",      "notes_folder",
    "fetch_rates", "clipboard_history", "clipboard_limit", "clipboard_ignored", "check_updates",
    "theme",       "apple_intelligence"};

// Reads every key, applying defaults and read rules.
Settings load_settings(const Database& db);
// Writes every key; a failed key prints a diagnostic and the rest are still written.
void save_settings(const Settings& settings, const Database& db);

Settings clone_settings(const Settings& settings);
bool settings_equal(const Settings& a, const Settings& b);

// The change rule without the app-wide singleton: change a copy and, only when it
// differs from the current record, save it and return it for the caller to install.
std::optional<Settings> change_record(const Settings& current,
                                      const std::function<void(Settings&)>& change,
                                      const Database& db);

// Read rules of single keys.
std::vector<std::string> parse_ignored_apps(std::string_view stored);
std::optional<std::pair<double, double>> parse_panel_origin(std::string_view stored);
std::string format_panel_origin(std::pair<double, double> origin);
std::optional<uint64_t> parse_count(std::string_view stored);

// Paths equal component by component: repeated separators, a trailing separator
// and "." components after the first don't count.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The user's home folder from the password database, for when HOME is unusable.
using tavlin_base::passwd_home;

// The notes folder used while notes_folder is absent: "Notes" in TAVLIN_DATA_DIR when that
// is set, else "Documents/Tavlin" in the home folder (HOME when it is UTF-8, else
// `account_home`, the passwd entry's). None when no home folder is known: notes are
// private, never in a shared folder such as /tmp. Creates nothing.
std::optional<std::filesystem::path> default_notes_folder(
    const std::function<std::optional<std::filesystem::path>()>& account_home = passwd_home);

// Where a new user's notes go when the desktop keeps documents elsewhere than ~/Documents
// (the user-dirs setting's documents folder, ~/Dokumenter on a Norwegian desktop): "Tavlin"
// in that folder. Nothing, so that the default holds, unless the user is new: no
// `notes_folder` set, no TAVLIN_DATA_DIR, and no ~/Documents/Tavlin from an earlier start.
// Launch stores the answer in `notes_folder`, so that the notes stay where they are made.
std::optional<std::filesystem::path> new_user_notes_folder(
    const Settings& settings,
    const std::function<std::optional<std::filesystem::path>()>& account_home = passwd_home);

}  // namespace tavlin_core::settings
