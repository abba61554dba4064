/*
 * Unpacks a tar or zip update into a folder with libarchive, which is loaded at run time and
 * reached only through the Archive table of function pointers. unpack_archive reads each header
 * and checks its name with safe_relative, its type and any link target with link_stays_inside, and
 * the entry and byte caps. It then rewrites the name to an absolute path under the canonical
 * target folder and hands the entry to a disk writer set to refuse "..", writes through links and
 * overwrites. Any failure returns one of the fixed texts at once, leaving what was already written
 * in place.
 */
#include "platform/update/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "base/shared_library.h"

namespace tavlin_platform::update {

namespace {

namespace fs = std::filesystem;

// The tests compare these texts exactly.
constexpr const char* kInvalid = "The download isn't a valid archive";
constexpr const char* kTooLarge = "The download is too large to unpack";

// libarchive, opened by the first unpacking rather than at start (base/shared_library.h).
// The soname is that of libarchive 3, whose header this is compiled with.
static_assert(ARCHIVE_VERSION_NUMBER >= 3000000 && ARCHIVE_VERSION_NUMBER < 4000000);
// Each member has the exact type of the libarchive function it is bound to, so calls through it
// are checked against the header at compile time. All start null until archive_library fills them.
struct Archive {
  decltype(archive_read_new)* read_new = nullptr;
  decltype(archive_write_disk_new)* write_disk_new = nullptr;
  decltype(archive_read_free)* read_free = nullptr;
  decltype(archive_write_free)* write_free = nullptr;
  decltype(archive_read_support_filter_all)* read_support_filter_all = nullptr;
  decltype(archive_read_support_format_tar)* read_support_format_tar = nullptr;
  decltype(archive_read_support_format_gnutar)* read_support_format_gnutar = nullptr;
  decltype(archive_read_support_format_zip)* read_support_format_zip = nullptr;
  decltype(archive_read_open_filename)* read_open_filename = nullptr;
  decltype(archive_write_disk_set_options)* write_disk_set_options = nullptr;
  decltype(archive_read_next_header)* read_next_header = nullptr;
  decltype(archive_entry_pathname)* entry_pathname = nullptr;
  decltype(archive_entry_hardlink)* entry_hardlink = nullptr;
  decltype(archive_entry_filetype)* entry_filetype = nullptr;
  decltype(archive_entry_symlink)* entry_symlink = nullptr;
  decltype(archive_entry_size_is_set)* entry_size_is_set = nullptr;
  decltype(archive_entry_size)* entry_size = nullptr;
  decltype(archive_entry_set_pathname)* entry_set_pathname = nullptr;
  decltype(archive_entry_set_perm)* entry_set_perm = nullptr;
  decltype(archive_entry_perm)* entry_perm = nullptr;
  decltype(archive_write_header)* write_header = nullptr;
  decltype(archive_read_data_block)* read_data_block = nullptr;
  decltype(archive_write_data_block)* write_data_block = nullptr;
  decltype(archive_write_finish_entry)* write_finish_entry = nullptr;
  decltype(archive_write_close)* write_close = nullptr;
};

// Null when libarchive cannot be opened, with the reason in `why`.
const Archive* archive_library(std::string& why) {
  // Looks up each symbol by name in the opened library. It returns the library's error text, which
  // is how a missing symbol is reported.
  auto bind = [](tavlin_base::SharedLibrary& library, Archive& f) -> std::string {
    library.bind(f.read_new, "archive_read_new");
    library.bind(f.write_disk_new, "archive_write_disk_new");
    library.bind(f.read_free, "archive_read_free");
    library.bind(f.write_free, "archive_write_free");
    library.bind(f.read_support_filter_all, "archive_read_support_filter_all");
    library.bind(f.read_support_format_tar, "archive_read_support_format_tar");
    library.bind(f.read_support_format_gnutar, "archive_read_support_format_gnutar");
    library.bind(f.read_support_format_zip, "archive_read_support_format_zip");
    library.bind(f.read_open_filename, "archive_read_open_filename");
    library.bind(f.write_disk_set_options, "archive_write_disk_set_options");
    library.bind(f.read_next_header, "archive_read_next_header");
    library.bind(f.entry_pathname, "archive_entry_pathname");
    library.bind(f.entry_hardlink, "archive_entry_hardlink");
    library.bind(f.entry_filetype, "archive_entry_filetype");
    library.bind(f.entry_symlink, "archive_entry_symlink");
    library.bind(f.entry_size_is_set, "archive_entry_size_is_set");
    library.bind(f.entry_size, "archive_entry_size");
    library.bind(f.entry_set_pathname, "archive_entry_set_pathname");
    library.bind(f.entry_set_perm, "archive_entry_set_perm");
    library.bind(f.entry_perm, "archive_entry_perm");
    library.bind(f.write_header, "archive_write_header");
    library.bind(f.read_data_block, "archive_read_data_block");
    library.bind(f.write_data_block, "archive_write_data_block");
    library.bind(f.write_finish_entry, "archive_write_finish_entry");
    library.bind(f.write_close, "archive_write_close");
    return library.error();
  };
  // Returns null with `why` set when the library or a symbol cannot be found. The soname is tied
  // to the major version the static_assert allows.
  return tavlin_base::library_functions<Archive>("libarchive.so.13", bind, &why);
}

// A relative path without "..", "." only as a whole-name no-op, no empty names but a
// trailing slash.
bool safe_relative(const fs::path& path) {
  // Refuses empty, absolute and rooted names, so a name such as "/tmp/x" never reaches the disk
  // writer.
  if (path.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory())
    return false;
  // Checks every component, so "a/../b" is refused even though it would normalise inside. The
  // empty last component of "tavlin/" and "." both pass.
  for (const fs::path& part : path)
    if (part == "..") return false;
  return true;
}

// Whether a link at `entry` (relative to the target folder) with this target stays in it.
bool link_stays_inside(const fs::path& entry, const fs::path& target) {
  // An empty target could not be resolved, and an absolute one points outside whatever it names.
  if (target.empty() || target.is_absolute()) return false;
  // Resolves against the link's own folder. For example, tavlin/bin/again with ../notes.txt gives
  // tavlin/notes.txt and stays inside, while tavlin/out with ../../.. gives ../.. and is refused.
  const fs::path resolved = (entry.parent_path() / target).lexically_normal();
  if (resolved.empty()) return true;
  return *resolved.begin() != "..";
}

}  // namespace

std::optional<std::string> unpack_archive(const fs::path& archive_path, const fs::path& into,
                                          const UnpackLimits& limits) {
  std::string missing;
  const Archive* lib = archive_library(missing);
  if (!lib) return "Can't unpack the download: " + missing;
  // The deleters call the loaded free functions, because libarchive's symbols are not linked into
  // the program.
  auto read_free = [lib](archive* a) { lib->read_free(a); };
  auto write_free = [lib](archive* a) { lib->write_free(a); };
  std::unique_ptr<archive, decltype(read_free)> in(lib->read_new(), read_free);
  std::unique_ptr<archive, decltype(write_free)> out(lib->write_disk_new(), write_free);
  if (!in || !out) return kInvalid;
  // Any compression filter libarchive supports is accepted, and the format is detected among tar,
  // GNU tar and zip.
  lib->read_support_filter_all(in.get());
  lib->read_support_format_tar(in.get());
  lib->read_support_format_gnutar(in.get());
  lib->read_support_format_zip(in.get());
  // The archive is read in blocks of 65536 bytes. A file that cannot be opened or recognised
  // counts as invalid.
  if (lib->read_open_filename(in.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) return kInvalid;
  // PERM restores permission bits but not owners. SECURE_SYMLINKS makes the writer refuse a path
  // through an existing link, which is what stops tavlin/inner/file after inner links to ".".
  // NO_OVERWRITE refuses replacing anything already on disk.
  lib->write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                             ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                             ARCHIVE_EXTRACT_NO_OVERWRITE);
  // Entries are written at absolute paths below `into` (their own absolute names are
  // refused above); the folder itself is named without links, so that the link check
  // has nothing to object to above it.
  std::error_code ec;
  fs::create_directories(into, ec);
  // canonical resolves any links in the target's own path, so the secure-symlinks check meets none
  // above the entries. On any error, root stays empty and ec stays set.
  const fs::path root = ec ? fs::path() : fs::canonical(into, ec);
  if (ec) return kInvalid;

  uint64_t entries = 0;
  uint64_t bytes = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    // Any result other than OK or EOF, warnings included, counts as an invalid archive.
    const int rc = lib->read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return kInvalid;
    // The count goes up before the check, so with max_entries 5 the sixth header gives 6 > 5 and
    // is refused.
    if (++entries > limits.max_entries) return kTooLarge;
    const char* name = lib->entry_pathname(entry);
    if (!name) return kInvalid;
    const fs::path relative(name);
    // Hard links are refused whatever their target, because their data would come from another
    // path.
    if (!safe_relative(relative) || lib->entry_hardlink(entry)) return kInvalid;
    const mode_t type = lib->entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = lib->entry_symlink(entry);
      if (!target || !link_stays_inside(relative, target)) return kInvalid;
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return kInvalid;
    }
    // The announced size counts before anything is written; the bytes written are
    // counted again below, for formats whose header may not tell.
    if (lib->entry_size_is_set(entry) && lib->entry_size(entry) > 0) {
      if (uint64_t(lib->entry_size(entry)) > limits.max_bytes - bytes) return kTooLarge;
    }
    // The absolute name places the entry under root whatever the process's working folder is.
    lib->entry_set_pathname(entry, (root / relative).c_str());
    // No set-id bits; folders writable by their owner only, whatever the packer's umask.
    lib->entry_set_perm(entry, lib->entry_perm(entry) & (type == AE_IFDIR ? 0755 : 0777));
    if (lib->write_header(out.get(), entry) != ARCHIVE_OK) return kInvalid;
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        // The offset can jump past holes in sparse files, so a block's end is checked as well as
        // its size.
        const int r = lib->read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return kInvalid;
        // size is tested first, so max_bytes - size cannot wrap in the offset test. A negative
        // offset is refused before it is converted to unsigned.
        if (size > limits.max_bytes - bytes || offset < 0 ||
            uint64_t(offset) > limits.max_bytes - size)
          return kTooLarge;
        // Only data bytes are counted, so holes in a sparse file do not use up the cap.
        bytes += size;
        if (lib->write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) return kInvalid;
      }
    }
    // A failure while finishing one entry stops the unpacking like any other failure.
    if (lib->write_finish_entry(out.get()) != ARCHIVE_OK) return kInvalid;
  }
  // Closing completes work the disk writer may defer, such as folder modes, so a failure here also
  // counts as invalid.
  if (lib->write_close(out.get()) != ARCHIVE_OK) return kInvalid;
  return std::nullopt;
}

}  // namespace tavlin_platform::update
