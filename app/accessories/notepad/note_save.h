// Writing a note, on its own so that a small test program can crash in the middle of it.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/expected.h"

namespace tavlin::accessories::notepad {

// Replaces the note's text atomically: a crash or a full disk leaves the old text. The
// note keeps its permissions (a new one is 0600), a symbolic link keeps pointing at the
// note it names (the note itself is written), and a note the user may not write is
// refused (permission denied) rather than replaced.
tavlin_base::Status<> save_note(const std::filesystem::path& path, std::string_view text);

}  // namespace tavlin::accessories::notepad
