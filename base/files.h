// Whole-file reads and writes, the way user data must be handled: reads that
// cannot hang on a FIFO or swallow a huge file, writes that retry interrupted
// and short writes, and replacements that a crash or a full disk never leave
// half-written. Errors are the system's own (errno) as std::error_code.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/expected.h"

namespace tavlin_base {

// The bytes of the regular file at `path`. Opened without blocking (a FIFO or a
// device never stalls the caller) and refused unless it is a regular file:
// std::errc::is_a_directory for a folder, std::errc::invalid_argument for any
// other kind. A file longer than `max_bytes` (or one that grows past it while
// being read) gives std::errc::file_too_large.
Expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                 size_t max_bytes);

// Writes all of `bytes` to `fd`, retrying interrupted and short writes.
Status<> write_all(int fd, std::string_view bytes);

struct WriteOptions {
  // The new file's permission bits. None keeps those of the file being replaced,
  // or for a new file 0666 less the umask, as any newly created file.
  std::optional<mode_t> mode;
  // Flushes the file's data and then the folder entry to the disk before
  // returning, so the new content survives a power cut. Costs a few
  // milliseconds; user data wants it, caches do not.
  bool durable = false;
};

// Replaces the file at `path` with `bytes` atomically: they go to a new hidden
// file in the same folder (created exclusively, never following a planted link),
// which is then renamed over `path`. Readers see the old content or the new,
// never a mix; on any failure the old file is untouched and the temporary file
// removed. A symbolic link at `path` is replaced, not followed.
Status<> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               const WriteOptions& options = {});

}  // namespace tavlin_base
