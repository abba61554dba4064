#include "base/user_dirs.h"

#include <cstdlib>
#include <string>

#include "base/files.h"
#include "base/home.h"

namespace tavlin_base {

namespace {

namespace fs = std::filesystem;

// The setting is a few hundred bytes; a file far larger is not one.
constexpr size_t kLargestSetting = 64 * 1024;

void skip_blanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

bool skip(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// The folder one line names for `key`, or nothing when the line is another's or unusable.
// The inner optional is empty for a line naming the home folder itself.
std::optional<std::optional<fs::path>> line_value(std::string_view line, std::string_view key,
                                                  const fs::path& home) {
  skip_blanks(line);
  if (!skip(line, key)) return std::nullopt;
  skip_blanks(line);
  if (!skip(line, "=")) return std::nullopt;
  skip_blanks(line);
  if (!skip(line, "\"")) return std::nullopt;
  const bool relative = skip(line, "$HOME");
  if (relative && !home.is_absolute()) return std::nullopt;
  if (!line.starts_with('/') && !(relative && line.starts_with('"'))) return std::nullopt;
  std::string value;
  bool closed = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      closed = true;
      break;
    }
    if (c == '\\' && i + 1 < line.size()) c = line[++i];
    if (c == '\0') return std::nullopt;  // no path holds one
    value += c;
  }
  if (!closed) return std::nullopt;
  const size_t rest = value.find_first_not_of('/');
  if (rest == std::string::npos) {
    // "$HOME", "$HOME/" and "/" alike: the folder is off, or is the root, which no
    // desktop keeps documents in.
    return std::optional<fs::path>();
  }
  fs::path folder = relative ? home / value.substr(rest) : fs::path(value);
  if (folder.lexically_normal() == home.lexically_normal() ||
      folder.lexically_normal() == (home / "").lexically_normal())
    return std::optional<fs::path>();
  return std::optional<fs::path>(std::move(folder));
}

}  // namespace

std::optional<fs::path> parse_user_dir(std::string_view text, std::string_view name,
                                       const fs::path& home) {
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  std::optional<fs::path> found;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto value = line_value(line, key, home)) found = std::move(*value);
  }
  return found;
}

std::optional<fs::path> user_dir(std::string_view name, const fs::path& home) {
  fs::path config;
  if (auto value = xdg_home("XDG_CONFIG_HOME"))
    config = *value;
  else if (!home.empty())
    config = home / ".config";
  else
    return std::nullopt;
  auto text = read_file(config / "user-dirs.dirs", kLargestSetting);
  if (!text) return std::nullopt;
  return parse_user_dir(*text, name, home);
}

}  // namespace tavlin_base
