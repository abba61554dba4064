// One GET over libcurl, for every download the program makes: TLS verified, http or https
// only, redirects followed to https only, bounded in size while the bytes arrive. libcurl
// is opened by the first call, not at start (platform/http/curl_library.h).
//
//   auto body = http::get(url, {.max_bytes = 1 << 20, .max_redirects = 5, .total_seconds = 30});
//   if (!body && body.error().kind == http::Failure::too_large) ...
//
// Callers keep their own limits and put their own words on a failure. It blocks: call it
// on a background thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/expected.h"

namespace tavlin_platform::http {

struct Limits {
  // A body of exactly this many bytes is accepted; the transfer stops as soon as more
  // arrive.
  uint64_t max_bytes = 0;
  // Also refuse before reading anything when the server announces a longer body.
  bool refuse_announced = false;
  long max_redirects = 0;
  long total_seconds = 0;    // the whole transfer; 0: no such limit
  long connect_seconds = 0;  // 0: libcurl's own
  long stall_seconds = 0;    // no byte for this long ends it; 0: no such limit
};

enum class Failure {
  not_a_url,  // the text does not parse as a URL
  no_handle,  // libcurl could not start a transfer, or is not installed
  too_large,  // more than max_bytes, announced or arrived
  transfer,   // no answer, an HTTP error status, a TLS failure, a timeout
};

struct Error {
  Failure kind;
  // libcurl's own words for a failed transfer, the dynamic linker's for a missing
  // libcurl, else empty
  std::string text;
};

// The body at `url` (an HTTP error status is a failure), or why not.
tavlin_base::Expected<std::string, Error> get(const std::string& url, const Limits& limits);

}  // namespace tavlin_platform::http
