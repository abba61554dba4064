#include "app/accessories/notepad/note_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/files.h"

namespace tavlin::accessories::notepad {

namespace fs = std::filesystem;

tavlin_base::Status<> save_note(const fs::path& path, std::string_view text) {
  fs::path target = path;
  struct stat status;
  if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    // Replacing the link would cut the note off from the file it names.
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (!error) target = std::move(resolved);
  }
  tavlin_base::WriteOptions options;
  if (stat(target.c_str(), &status) == 0) {
    // A rename would replace a note the user made read-only; refuse as a write would.
    if (access(target.c_str(), W_OK) != 0) return std::error_code(errno, std::generic_category());
  } else {
    options.mode = 0600;
  }
  return tavlin_base::write_file_atomically(target, text, options);
}

}  // namespace tavlin::accessories::notepad
