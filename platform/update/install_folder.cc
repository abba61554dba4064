#include "platform/update/install_folder.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace tavlin_platform::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIncoming = ".new";
constexpr std::string_view kAside = ".previous";

fs::path hidden_beside(const fs::path& installed, std::string_view suffix) {
  return installed.parent_path() / ("." + installed.filename().string() + std::string(suffix));
}

}  // namespace

bool holds_install(const fs::path& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_regular_file(folder / "share/tavlin/manifest.json", ec);
}

fs::path incoming_folder(const fs::path& installed) { return hidden_beside(installed, kIncoming); }

fs::path aside_folder(const fs::path& installed) { return hidden_beside(installed, kAside); }

std::optional<fs::path> installed_beside(const fs::path& folder) {
  const std::string name = folder.filename().string();
  for (std::string_view suffix : {kIncoming, kAside}) {
    if (name.size() > 1 + suffix.size() && name.front() == '.' && name.ends_with(suffix))
      return folder.parent_path() / name.substr(1, name.size() - 1 - suffix.size());
  }
  return std::nullopt;
}

bool left_aside(const fs::path& aside, const fs::path& installed) {
  std::error_code ec;
  return !fs::exists(fs::symlink_status(installed, ec)) &&
         fs::is_directory(fs::symlink_status(aside, ec)) && holds_install(aside);
}

std::error_code system_rename(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    return std::error_code(errno, std::generic_category());
  return std::error_code();
}

tavlin_base::Expected<std::optional<fs::path>, std::string> put_back_aside_install(
    const fs::path& executable, const RenameOp& rename) {
  const fs::path aside = executable.parent_path().parent_path();
  const std::optional<fs::path> installed = installed_beside(aside);
  if (!installed || aside_folder(*installed) != aside || !left_aside(aside, *installed))
    return std::optional<fs::path>();
  if (std::error_code error = rename(aside, *installed))
    return tavlin_base::unexpected("can't put " + aside.string() + " back as " +
                                   installed->string() + ": " + error.message());
  return std::optional<fs::path>(*installed / executable.lexically_relative(aside));
}

}  // namespace tavlin_platform::update
