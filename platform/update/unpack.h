// Unpacking a downloaded update with libarchive, refusing what could reach outside the
// target folder or fill the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavlin_platform::update {

struct UnpackLimits {
  uint64_t max_entries = 20000;
  uint64_t max_bytes = 1024ull * 1024 * 1024;  // the unpacked size
};

// Unpacks the archive at `archive` (tar, optionally compressed, or zip: libarchive
// finds out) into the folder `into`, which it creates. Only folders, regular files and
// symbolic links that stay inside `into` are made; owners, extended attributes and ACLs
// are not restored, permission bits are (folders without group and other write). Nothing when it
// succeeded; otherwise
//   "The download isn't a valid archive": the archive cannot be read, or an entry has an
//     absolute path, a ".." component, a link that leads outside, a hard link, or is a
//     device, pipe or socket;
//   "The download is too large to unpack": more entries or more bytes than `limits`;
//   "Can't unpack the download: …": libarchive cannot be opened (it is opened by the first
//     call, not at start).
// After a failure `into` may hold part of the archive: the caller removes it.
std::optional<std::string> unpack_archive(const std::filesystem::path& archive,
                                          const std::filesystem::path& into,
                                          const UnpackLimits& limits = {});

}  // namespace tavlin_platform::update
