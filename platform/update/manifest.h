// The signed manifest of an install folder, and the checks an update must pass.
//
// share/tavlin/manifest.json lists the version and every other file of the folder:
//
//   {"version": "1.4.0",
//    "files": [{"path": "bin/Tavlin", "size": 5120, "mode": "755",
//               "sha256": "…64 lower-case hex digits…"}, …]}
//
// share/tavlin/manifest.json.sig holds the raw 64-byte Ed25519 signature of the
// manifest's bytes, as `openssl pkeyutl -sign -rawin` makes it. Paths are relative, with
// "/" between names; modes are octal permission bits. The manifest and its signature are
// the only files it does not list; folders are not listed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace tavlin_platform::update {

inline constexpr std::string_view kManifestPath = "share/tavlin/manifest.json";
inline constexpr std::string_view kSignaturePath = "share/tavlin/manifest.json.sig";

struct ManifestFile {
  std::string path;
  uint64_t size = 0;
  unsigned mode = 0;
  std::string sha256;  // 64 lower-case hex digits
};

struct Manifest {
  std::string version;
  std::vector<ManifestFile> files;
};

// Reads a manifest; why it is not one otherwise. Refused: anything but the shape above,
// a version that parse_version rejects, a path that is absolute, empty, holds "." or ".."
// or an empty name, or is listed twice, a mode beyond 0777, a digest that is not 64
// lower-case hex digits.
tavlin_base::Expected<Manifest, std::string> read_manifest(std::string_view bytes);

// Checks the install folder `app` against its signed manifest and `public_key` (the raw
// 32-byte Ed25519 key in base64). Nothing when it passes; otherwise
//   "The download isn't signed": there is no signature file;
//   "The download is signed, but not by Tavlin's developer": the signature (or the key)
//     does not verify the manifest's bytes;
//   "The download's signature doesn't check out": the manifest verifies but is not one,
//     or the folder does not match it: a listed file missing or different in size, mode
//     or digest, a file it does not list, or anything that is neither a regular file nor
//     a folder (a symbolic link, a pipe), or a folder that others than its owner may write;
//   "Can't check the download's signature: …": libcrypto cannot be opened.
std::optional<std::string> verify_signature(const std::filesystem::path& app,
                                            std::string_view public_key);

// The manifest's version, unchecked; nothing when it cannot be read.
std::optional<std::string> bundle_version(const std::filesystem::path& app);

// The SHA-256 digest of `bytes` as 64 lower-case hex digits; empty when libcrypto cannot
// be opened.
std::string sha256_hex(std::string_view bytes);

}  // namespace tavlin_platform::update
