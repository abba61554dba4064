#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavlin::accessories::notepad {

// The bytes as text, each ill-formed sequence replaced by U+FFFD (one per
// maximal ill-formed subpart, as the Unicode standard recommends).
std::string lossy_text(std::string_view bytes);

// A path as text: its bytes through `lossy_text`. The key of a note in the index.
std::string path_text(const std::filesystem::path& path);

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string_view first_scalars(std::string_view text, size_t count);

}  // namespace tavlin::accessories::notepad
