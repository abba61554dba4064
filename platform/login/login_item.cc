/*
 * Writes, reads and removes a freedesktop autostart entry for the program. set_open_at_login
 * builds the Exec value with exec_argument, which quotes the path and then applies the value
 * escapes, and writes the file atomically into private folders. login_item_status reads the file
 * back in two steps. read_entry undoes the value escapes through unescape_value, then exec_program
 * undoes the quoting, and the result is compared with the program's native path. The two
 * directions must stay exact inverses, or an entry just written would read back as Disabled.
 */
#include "platform/login/login_item.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "base/files.h"
#include "base/home.h"
#include "base/utf8.h"

namespace tavlin_platform {

namespace {

namespace fs = std::filesystem;

// One argument of an Exec line: quoted, with the quoting rule's four characters escaped,
// "%" doubled so it is no field code, and then the string escapes of every value.
std::optional<std::string> exec_argument(std::string_view path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // This second pass applies the string escapes, which doubles every backslash added by the
  // quoting. For example, a$b%c is quoted as "a\$b%%c" and stored as "a\\$b%%c".
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        // Any other control character has no escape in a value and could not be read back exactly,
        // so the whole path is refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        value += c;
    }
  }
  return value;
}

// A value's string escapes undone.
std::string unescape_value(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash that ends the value is kept as it is.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    switch (c) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        // Unknown escapes keep their backslash, so the quoting layer's \$ or \" reaches
        // exec_program intact.
        out += '\\';
        out += c;
    }
  }
  return out;
}

// The program an Exec value starts: its first argument, unquoted, "%%" read as "%".
std::string exec_program(std::string_view exec) {
  std::string arg;
  size_t i = 0;
  while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
  if (i < exec.size() && exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      // Inside quotes, a backslash takes the next character literally, so \" does not end the
      // argument. An unquoted program ends at the first space or tab.
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      arg += exec[i];
    }
  } else {
    for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) arg += exec[i];
  }
  std::string out;
  for (size_t j = 0; j < arg.size(); ++j) {
    out += arg[j];
    // %% collapses to % only after unquoting, which reverses exec_argument's doubling; a lone % is
    // kept.
    if (arg[j] == '%' && j + 1 < arg.size() && arg[j + 1] == '%') ++j;
  }
  return out;
}

struct Entry {
  std::optional<std::string> exec;
  bool hidden = false;
};

Entry read_entry(std::string_view text) {
  Entry entry;
  bool in_group = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may have no newline, in which case it takes the rest of the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Only keys inside [Desktop Entry] count. Any other group header stops reading keys until
      // that header appears again.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    // A later Exec or Hidden key overwrites an earlier one.
    if (key == "Exec") entry.exec = unescape_value(value);
    if (key == "Hidden") entry.hidden = value == "true";
  }
  return entry;
}

std::string error_text(const fs::path& path, const std::error_code& ec) {
  return path.string() + ": " + ec.message();
}

}  // namespace

std::optional<fs::path> autostart_entry_path() {
  if (auto config = tavlin_base::xdg_home("XDG_CONFIG_HOME"))
    return *config / "autostart" / "tavlin.desktop";
  if (auto home = tavlin_base::home_folder())
    return *home / ".config" / "autostart" / "tavlin.desktop";
  return std::nullopt;
}

LoginItemStatus login_item_status(const std::optional<fs::path>& program) {
  if (!program) return LoginItemStatus::NoBundle;
  auto path = autostart_entry_path();
  if (!path) return LoginItemStatus::Disabled;
  auto bytes = tavlin_base::read_file(*path, 1 << 20);
  if (!bytes) return LoginItemStatus::Disabled;
  Entry entry = read_entry(bytes.value());
  // The comparison is byte for byte with native(). Arguments after the program, such as --hidden,
  // are ignored.
  if (entry.hidden || !entry.exec || exec_program(*entry.exec) != program->native())
    return LoginItemStatus::Disabled;
  return LoginItemStatus::Enabled;
}

tavlin_base::Status<std::string> set_open_at_login(const fs::path& program, bool open) {
  auto path = autostart_entry_path();
  if (!path) return std::string("No home folder is known, so there is no autostart folder");
  if (!open) {
    std::error_code ec;
    // Removing with an error_code reports no error for a file that is absent, so turning the item
    // off twice succeeds.
    fs::remove(*path, ec);
    if (ec) return error_text(*path, ec);
    return {};
  }
  const std::string& native = program.native();
  // A relative or non-UTF-8 path is refused before anything is written; to_valid_utf8 is used only
  // to make the message readable.
  if (!program.is_absolute() || !tavlin_base::is_valid_utf8(native))
    return "An autostart entry can't name " + tavlin_base::to_valid_utf8(native);
  auto exec = exec_argument(native);
  if (!exec) return "An autostart entry can't name " + tavlin_base::to_valid_utf8(native);
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Tavlin\n"
      "Comment=Opens Tavlin when you log in\n"
      "Exec=" +
      *exec +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  // The folders are made before the write, and a failure here names the folder rather than the
  // entry.
  if (auto made = tavlin_base::create_private_folders(path->parent_path()); !made)
    return error_text(path->parent_path(), made.error());
  tavlin_base::WriteOptions options;
  options.durable = true;
  if (auto written = tavlin_base::write_file_atomically(*path, text, options); !written)
    return error_text(*path, written.error());
  return {};
}

}  // namespace tavlin_platform
