// Reads any bytes as a user-dirs setting: a folder found is the home's or absolute, holds
// no NUL and is never the home folder itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/user_dirs.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path home = "/home/kari";
  for (std::string_view name : {"DOCUMENTS", "DESKTOP"}) {
    auto folder = tavlin_base::parse_user_dir(text, name, home);
    if (!folder) continue;
    check(folder->is_absolute());
    check(folder->native().find('\0') == std::string::npos);
    check(folder->lexically_normal() != home && folder->lexically_normal() != home / "");
  }
  return 0;
}
