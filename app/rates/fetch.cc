// Downloading the rates: the shared GET, bounded in time and size.
#include <string>

#include "app/rates/exchange_rates.h"
#include "platform/http/http.h"

namespace tavlin::rates {

FetchResult fetch_rates(std::string_view base) {
  namespace http = tavlin_platform::http;
  // A hung server must not leave a fetch running; the real answer is a few tens of KiB.
  const http::Limits limits{.max_bytes = 8 * 1024 * 1024, .max_redirects = 3, .total_seconds = 30};
  auto body = http::get(std::string(base) + std::string(kRatesPath), limits);
  if (!body) {
    switch (body.error().kind) {
      case http::Failure::not_a_url:
        return std::string("not a URL");
      case http::Failure::no_handle:
        return std::string("could not start a download");
      case http::Failure::too_large:
        return std::string("the answer is too large");
      case http::Failure::transfer:
        break;
    }
    return std::move(body.error().text);
  }
  return read_sdmx(*body);
}

}  // namespace tavlin::rates
