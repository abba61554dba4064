/*
 * Performs one blocking GET. It loads libcurl, checks the URL with libcurl's own parser, sets up
 * an easy handle from Limits and collects the body through on_data into a Body capped at
 * max_bytes. After the handle is cleaned up, the Body's too_large flag and the result code pick
 * the Failure kind. For a failed transfer, the text libcurl wrote into the error buffer is
 * preferred over the generic text for the code.
 */
#include "platform/http/http.h"

#include <algorithm>

#include "platform/http/curl_library.h"

namespace tavlin_platform::http {

namespace {

struct Body {
  std::string bytes;
  uint64_t cap = 0;
  bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const size_t n = size * count;
  // The subtraction cannot underflow, because bytes grow only while a chunk fits. Example: with a
  // cap of 10 and 8 bytes held, a 3-byte chunk gives 3 > 2, so the whole chunk is refused. A body
  // of exactly 10 bytes passes.
  if (n > body->cap - body->bytes.size()) {
    body->too_large = true;
    return CURL_WRITEFUNC_ERROR;  // stops the transfer here
  }
  body->bytes.append(data, n);
  return n;
}

bool parses_as_url(const CurlLibrary& curl, const std::string& url) {
  // c_str() would cut the text at a NUL and fetch something else.
  if (url.find('\0') != std::string::npos) return false;
  CURLU* parsed = curl.url();
  // A failed allocation of the URL handle counts as not a URL.
  const bool ok = parsed && curl.url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl.url_cleanup(parsed);
  return ok;
}

}  // namespace

tavlin_base::Expected<std::string, Error> get(const std::string& url, const Limits& limits) {
  using tavlin_base::unexpected;
  std::string missing;
  const CurlLibrary* lib = curl_library(&missing);
  if (!lib) return unexpected(Error{Failure::no_handle, std::move(missing)});
  if (!parses_as_url(*lib, url)) return unexpected(Error{Failure::not_a_url, {}});

  CURL* curl = lib->easy_init();
  if (!curl) return unexpected(Error{Failure::no_handle, {}});
  const auto setopt = lib->easy_setopt;
  Body body;
  body.cap = limits.max_bytes;
  char error[CURL_ERROR_SIZE] = {};
  setopt(curl, CURLOPT_URL, url.c_str());
  setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects may lead only to https, so a transfer that starts on https can never be sent on to
  // plain http.
  setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects);
  setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (limits.total_seconds > 0) setopt(curl, CURLOPT_TIMEOUT, limits.total_seconds);
  if (limits.connect_seconds > 0) setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
  if (limits.stall_seconds > 0) {
    setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  }
  // With this set, libcurl installs no signal handlers and uses no alarm signals for its timeouts,
  // which matters because get runs on background threads.
  setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An HTTP status of 400 or more ends the transfer as an error, instead of returning the error
  // page as the body.
  setopt(curl, CURLOPT_FAILONERROR, 1L);
  if (limits.refuse_announced)
    setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
           static_cast<curl_off_t>(std::min<uint64_t>(limits.max_bytes, INT64_MAX)));
  setopt(curl, CURLOPT_ERRORBUFFER, error);
  setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = lib->easy_perform(curl);
  lib->easy_cleanup(curl);

  // too_large is checked first. The callback's refusal comes back as a write error, which would
  // otherwise be reported as a transfer failure.
  if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return unexpected(Error{Failure::too_large, {}});
  if (rc != CURLE_OK)
    return unexpected(Error{Failure::transfer, error[0] ? error : lib->easy_strerror(rc)});
  return std::move(body.bytes);
}

}  // namespace tavlin_platform::http
