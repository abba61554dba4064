// Fuzzes the cron preface with any text a caller might select.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/ai/cron_preface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavlin::ai::cron_preface(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
