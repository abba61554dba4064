// Whole-file reads and writes, the way user data must be handled: reads that
// cannot hang on a FIFO or swallow a huge file, writes that retry interrupted
// and short writes, and replacements that a crash or a full disk never leave
// half-written. Errors are the system's own (errno) as std::error_code.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/expected.h"

namespace tavlin_base {

// The bytes of the regular file at `path`. Opened without blocking (a FIFO or a
// device never stalls the caller) or taking a terminal, and refused unless it
// is a regular file:
// std::errc::is_a_directory for a folder, std::errc::invalid_argument for any
// other kind. A file longer than `max_bytes` (or one that grows past it while
// being read) gives std::errc::file_too_large.
Expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                 size_t max_bytes);

// read_file for a path relative to an open folder (`dir_fd`, or AT_FDCWD), so
// that a folder being read cannot be swapped for another meanwhile.
Expected<std::string, std::error_code> read_file_at(int dir_fd, const std::filesystem::path& path,
                                                    size_t max_bytes);

// The cap that is none: the file is read whole, however large.
inline constexpr size_t kNoSizeLimit = SIZE_MAX;

// The start of a file, for callers that look only at its head.
struct FilePrefix {
  std::string bytes;
  bool whole = false;  // the file ends within `bytes`
};

// The first at most `max_bytes` bytes of the regular file at `path`, opened and
// refused as by read_file; a longer file is no error.
Expected<FilePrefix, std::error_code> read_file_prefix(const std::filesystem::path& path,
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
  // Fails with std::errc::file_exists rather than replace a file at the path:
  // for new files that must not clobber one made meanwhile.
  bool exclusive = false;
};

// Replaces the file at `path` with `bytes` atomically: they go to a new hidden
// file in the same folder (created exclusively, never following a planted link),
// which is then renamed over `path`. Readers see the old content or the new,
// never a mix; on any failure the old file is untouched and the temporary file
// removed. A symbolic link at `path` is replaced, not followed.
Status<> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               const WriteOptions& options = {});

// Whether `name` is the name of a temporary file that `write_file_atomically` in this
// process gives a file named `target_name` ("." name ".tmp-" pid "-" ...): a folder
// watcher can tell its own writes' traffic from other programs'.
bool is_own_temporary_name(std::string_view name, std::string_view target_name);

// Renames `from` to `to` unless something (a dangling link included) is at `to`:
// then fails with std::errc::file_exists and leaves both as they were.
Status<> rename_without_replacing(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// Creates the folder and its missing parents, each new one private (0700, before
// the umask) as folders of user data should be; existing folders keep their
// modes. Fails with std::errc::not_a_directory when something else is there.
Status<> create_private_folders(const std::filesystem::path& folder);

}  // namespace tavlin_base
