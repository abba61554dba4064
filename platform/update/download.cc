// Downloads for the update: the shared GET with the updater's limits and words.
#include "platform/http/http.h"
#include "platform/update/update.h"

namespace tavlin_platform::update {

tavlin_base::Expected<std::string, std::string> download_bytes(const std::string& url,
                                                               uint64_t cap) {
  // A server that stops sending for this long has gone away; a slow but moving download
  // of a large archive is left to finish.
  const http::Limits limits{.max_bytes = cap,
                            .refuse_announced = true,
                            .max_redirects = 5,
                            .connect_seconds = 30,
                            .stall_seconds = 30};
  auto body = http::get(url, limits);
  if (body) return std::move(*body);
  using tavlin_base::unexpected;
  switch (body.error().kind) {
    case http::Failure::not_a_url:
      return unexpected(std::string("Not a URL"));
    case http::Failure::too_large:
      return unexpected(std::string("The download is too large"));
    case http::Failure::no_handle:
    case http::Failure::transfer:
      break;
  }
  return unexpected(std::string("The download failed"));
}

}  // namespace tavlin_platform::update
