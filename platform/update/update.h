// The platform side of Tavlin's self-update: downloads, versions, the install folder.
//
// An installed Tavlin is one folder (by default ~/.local/opt/tavlin) holding bin/Tavlin (the
// launcher), bin/tavlin-panel, bin/tavlin-ai and share/tavlin/manifest.json with its
// signature manifest.json.sig. An
// update is an archive (.tar.gz or .zip) whose first top-level folder holding a manifest
// is the new install folder; manifest.h checks it and install.h puts it in place.
//
//   auto feed = download_bytes("https://…/tavlin/latest.json", 1 << 20);
//   if (!feed) show(feed.error());  // "Not a URL", "The download failed", …
//
// Every function here blocks: call them on a background thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/expected.h"

namespace tavlin_platform::update {

// The body at `url`, or why not: "Not a URL" when the text does not parse as one,
// "The download is too large" once more than `cap` bytes arrived (a body of exactly
// `cap` bytes is accepted; a longer one is never read whole: the transfer stops as soon
// as the cap is passed, or before it starts when the server announces the length), and
// "The download failed" for everything else (no answer, an HTTP error status, a TLS
// failure). Redirects are followed to https only.
tavlin_base::Expected<std::string, std::string> download_bytes(const std::string& url,
                                                               uint64_t cap);

// The numbers of a version text: white space trimmed, every leading lower-case "v"
// dropped, cut at the first "-" or "+", then dot-separated decimal parts that each fit
// 64 bits. "v1.4.0-beta.2" gives 1, 4, 0; "1..2", "1.x" and "V1" give nothing.
std::optional<std::vector<uint64_t>> parse_version(std::string_view text);

// Whether version `a` is newer than `b`: both parsed, the shorter padded with zeros,
// the first differing number decides. False when either does not parse.
bool version_newer(std::string_view a, std::string_view b);

// Whether a feed may point there: "https://…", or "http://" to the loopback host itself
// (127.0.0.1 or localhost, any port). The host is read from the parsed URL, so
// "http://localhost.evil.example" and "http://localhost@evil.example" are refused. The
// scheme is compared as written: "HTTPS://…" is refused.
bool url_allowed(std::string_view url);

// The host name of a URL, "" when it does not parse.
std::string url_host(std::string_view url);

// The install folder of the program at `executable`: the parent of its folder, when that
// holds share/tavlin/manifest.json as a regular file (links followed); otherwise the
// message "This Tavlin runs from a build, not an installed app".
tavlin_base::Expected<std::filesystem::path, std::string> app_folder_of(
    const std::filesystem::path& executable);

// app_folder_of the running program, found once, at the first call: after an update
// has replaced the folder, /proc/self/exe names a deleted file, so launch calls this
// before anything can. The system's text when the program's own path cannot be read.
const tavlin_base::Expected<std::filesystem::path, std::string>& running_app_bundle();

// A file-system error as the user reads it: "permission denied" for a refused access,
// otherwise the system's text.
std::string io_error_text(std::error_code error);

}  // namespace tavlin_platform::update
