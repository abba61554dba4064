// Any bytes as the service's answer: read_sdmx must return, and only usable rates.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/rates/exchange_rates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto result =
      tavlin::rates::read_sdmx(std::string_view(reinterpret_cast<const char*>(data), size));
  if (auto* rates = result ? &*result : nullptr) {
    for (const auto& r : *rates) {
      auto value = tavlin::rates::Decimal::parse(r.nok_per);
      if (!value || value->is_zero() || value->is_negative() || r.date.size() != 10) std::abort();
    }
  }
  return 0;
}
