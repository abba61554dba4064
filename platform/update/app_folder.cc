/*
 * Finds the installed app's folder from the running executable. The folder is the executable's
 * grandparent, accepted only when holds_install says it holds an install; otherwise the error
 * reports a build. The lookup through /proc/self/exe runs once per process.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/update/install_folder.h"
#include "platform/update/update.h"

namespace tavlin_platform::update {

namespace {
constexpr const char* kFromBuild = "This Tavlin runs from a build, not an installed app";
}

tavlin_base::Expected<std::filesystem::path, std::string> app_folder_of(
    const std::filesystem::path& executable) {
  // The executable sits one folder below the app folder, e.g. /opt/tavlin/bin/tavlin gives
  // /opt/tavlin.
  const std::filesystem::path folder = executable.parent_path().parent_path();
  if (!holds_install(folder)) return tavlin_base::unexpected(std::string(kFromBuild));
  return folder;
}

const tavlin_base::Expected<std::filesystem::path, std::string>& running_app_bundle() {
  // Computed on the first call only; every later call returns the same result, success or error.
  static const auto found = []() -> tavlin_base::Expected<std::filesystem::path, std::string> {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return tavlin_base::unexpected(ec.message());
    return app_folder_of(executable);
  }();
  return found;
}

std::string io_error_text(std::error_code error) {
  // Both EACCES and EPERM read the same to the user.
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return "permission denied";
  return error.message();
}

}  // namespace tavlin_platform::update
