// The readers of downloaded text: the update feed and an install folder's manifest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/updates/updates.h"
#include "platform/update/manifest.h"
#include "platform/update/update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto release = tavlin::updates::read_feed(bytes, "updates.example");
  if (release) tavlin_platform::update::parse_version(release->version);
  auto manifest = tavlin_platform::update::read_manifest(bytes);
  if (manifest)
    for (const auto& file : manifest->files) (void)file.path.size();
  return 0;
}
