#include "platform/update/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

namespace tavlin_platform::update {

namespace {

namespace fs = std::filesystem;

constexpr const char* kInvalid = "The download isn't a valid archive";
constexpr const char* kTooLarge = "The download is too large to unpack";

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

// A relative path without "..", "." only as a whole-name no-op, no empty names but a
// trailing slash.
bool safe_relative(const fs::path& path) {
  if (path.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory())
    return false;
  for (const fs::path& part : path)
    if (part == "..") return false;
  return true;
}

// Whether a link at `entry` (relative to the target folder) with this target stays in it.
bool link_stays_inside(const fs::path& entry, const fs::path& target) {
  if (target.empty() || target.is_absolute()) return false;
  const fs::path resolved = (entry.parent_path() / target).lexically_normal();
  if (resolved.empty()) return true;
  return *resolved.begin() != "..";
}

}  // namespace

std::optional<std::string> unpack_archive(const fs::path& archive_path, const fs::path& into,
                                          const UnpackLimits& limits) {
  std::unique_ptr<archive, ReadFree> in(archive_read_new());
  std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
  if (!in || !out) return kInvalid;
  archive_read_support_filter_all(in.get());
  archive_read_support_format_tar(in.get());
  archive_read_support_format_gnutar(in.get());
  archive_read_support_format_zip(in.get());
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 65536) != ARCHIVE_OK)
    return kInvalid;
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);
  // Entries are written at absolute paths below `into` (their own absolute names are
  // refused above); the folder itself is named without links, so that the link check
  // has nothing to object to above it.
  std::error_code ec;
  fs::create_directories(into, ec);
  const fs::path root = ec ? fs::path() : fs::canonical(into, ec);
  if (ec) return kInvalid;

  uint64_t entries = 0;
  uint64_t bytes = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return kInvalid;
    if (++entries > limits.max_entries) return kTooLarge;
    const char* name = archive_entry_pathname(entry);
    if (!name) return kInvalid;
    const fs::path relative(name);
    if (!safe_relative(relative) || archive_entry_hardlink(entry)) return kInvalid;
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(relative, target)) return kInvalid;
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return kInvalid;
    }
    // The announced size counts before anything is written; the bytes written are
    // counted again below, for formats whose header may not tell.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      if (uint64_t(archive_entry_size(entry)) > limits.max_bytes - bytes) return kTooLarge;
    }
    archive_entry_set_pathname(entry, (root / relative).c_str());
    // No set-id bits; folders writable by their owner only, whatever the packer's umask.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & (type == AE_IFDIR ? 0755 : 0777));
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return kInvalid;
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return kInvalid;
        if (size > limits.max_bytes - bytes || offset < 0 ||
            uint64_t(offset) > limits.max_bytes - size)
          return kTooLarge;
        bytes += size;
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) return kInvalid;
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return kInvalid;
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) return kInvalid;
  return std::nullopt;
}

}  // namespace tavlin_platform::update
