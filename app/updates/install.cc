// Installing a release and relaunching into it.
#include <algorithm>
#include <vector>

#include "app/launch/instance_lock.h"
#include "app/updates/updates.h"
#include "base/files.h"
#include "platform/spawn/spawn.h"
#include "platform/update/manifest.h"
#include "platform/update/update.h"

namespace tavlin::updates {

namespace {

using State = Updates::State;
namespace fs = std::filesystem;
namespace update = tavlin_platform::update;

// Strips leading and trailing ASCII whitespace (space, and tab through carriage return), so a feed
// sha256 of " AB12 " compares as "AB12".
std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Hex strings match ignoring ASCII case, so "ab12" equals "AB12"; strings of different length
// never match.
bool same_hex(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The first top-level folder (by name) holding a manifest; links are not followed.
std::optional<fs::path> find_new_app(const fs::path& unpacked) {
  // Only direct entries that are themselves directories are kept; symlink_status does not follow
  // links, so a link to a folder is skipped. An iteration error ends the scan with what was
  // collected.
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(unpacked, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_error;
    if (it->symlink_status(status_error).type() == fs::file_type::directory)
      folders.push_back(it->path());
  }
  // Sorting by path makes the choice independent of directory order when several folders hold a
  // manifest.
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    std::error_code status_error;
    if (fs::symlink_status(folder / "share/tavlin/manifest.json", status_error).type() ==
        fs::file_type::regular)
      return folder;
  }
  return std::nullopt;
}

// Removes the work folder when the attempt ends, whatever its outcome.
struct RemoveWhenDone {
  // The destructor removes the folder on every return once the guard exists, and removal errors
  // are ignored.
  fs::path folder;
  ~RemoveWhenDone() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

std::optional<std::string> install_from(const fs::path& work, const fs::path& installed,
                                        const Release& release, const UpdateSetup& setup) {
  auto bytes = update::download_bytes(release.url, setup.download_cap);
  if (!bytes) return "Could not download the update";
  // The digest is compared only when the feed gave a sha256; otherwise the signature check below
  // is what vets the download.
  if (release.sha256 && !same_hex(update::sha256_hex(*bytes), trimmed(*release.sha256)))
    return "The download doesn't match what the feed said it would be";
  const fs::path archive = work / "update.archive";
  if (auto written = tavlin_base::write_file_atomically(archive, *bytes); !written)
    return written.error().message();
  // The archive is already on disk, so the download's memory is released before unpacking.
  bytes->clear();
  bytes->shrink_to_fit();

  const fs::path unpacked = work / "unpacked";
  if (auto refused = update::unpack_archive(archive, unpacked, setup.unpack)) return refused;
  const std::optional<fs::path> new_app = find_new_app(unpacked);
  if (!new_app) return "There is no app in the download";
  if (auto refused = update::verify_signature(*new_app, setup.public_key)) return refused;
  // The bundle's own version must equal the feed's and be newer than the running one; when no
  // version can be read from the bundle, both checks are skipped.
  if (auto version = update::bundle_version(*new_app)) {
    if (*version != release.version)
      return "The feed said " + release.version + " but the download is " + *version;
    if (!update::version_newer(*version, setup.running_version))
      return "Tavlin " + *version + " isn't newer than this Tavlin " + setup.running_version;
  }
  return update::install_app(*new_app, installed, work, setup.swap);
}

}  // namespace

// Returns nullopt on success, or the text explaining why nothing was installed.
std::optional<std::string> download_and_install(Release release, const UpdateSetup& setup) {
  if (!setup.app_folder) return setup.app_folder.error();
  if (!setup.work_folder) return "No home folder";
  const fs::path& work = *setup.work_folder;
  // Held until the work folder is gone again. Not waited for: another Tavlin of this user
  // may be installing, or stopped while it did.
  auto held = update::try_lock_install(work);
  // would_block means another process holds the lock; any other lock error is reported with its
  // own message.
  if (!held && held.error() == std::errc::operation_would_block)
    return "Another Tavlin is installing an update";
  if (!held) return held.error().message();
  std::error_code ec;
  // Only create_directories' outcome is checked, since the error_code overloads clear ec on
  // success and so overwrite any remove_all error.
  fs::remove_all(work, ec);
  fs::create_directories(work, ec);
  if (ec) return ec.message();
  // Declared after the lock, so it is destroyed first and the work folder goes while the lock is
  // still held.
  RemoveWhenDone cleanup{work};
  return install_from(work, *setup.app_folder, release, setup);
}

ui::Task<void> apply_install_result(ui::App& app, Release release,
                                    ui::Task<std::optional<std::string>> install) {
  std::optional<std::string> refused = co_await install;
  if (refused)
    Updates::set(app, Updates::failed(std::move(*refused)));
  else
    Updates::set(app, Updates::with(State::Installed, std::move(release)));
}

void relaunch(ui::App& app) {
  const UpdateSetup& setup = UpdateSetup::global(app);
  if (setup.app_folder) {
    // The shell waits a second, then execs the installed binary, which sh -c receives as $0.
    const std::vector<std::string> argv = {setup.shell, "-c", "sleep 1; exec \"$0\"",
                                           (*setup.app_folder / "bin/Tavlin").string()};
    // Names this process, for the relaunched program to wait until it has quit.
    const std::string environment[] = {relaunch_assignment()};
    auto started = tavlin_platform::spawn(argv, {}, environment);
    if (!started) {
      // Quitting now would leave the user with no Tavlin at all.
      Updates::set(app, Updates::failed(started.error().message()));
      return;
    }
  }
  // Also reached when there is no app folder: the app just quits without starting anything.
  app.quit();
}

}  // namespace tavlin::updates
