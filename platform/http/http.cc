#include "platform/http/http.h"

#include <curl/curl.h>

#include <algorithm>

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
  if (n > body->cap - body->bytes.size()) {
    body->too_large = true;
    return CURL_WRITEFUNC_ERROR;  // stops the transfer here
  }
  body->bytes.append(data, n);
  return n;
}

struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

bool parses_as_url(const std::string& url) {
  // c_str() would cut the text at a NUL and fetch something else.
  if (url.find('\0') != std::string::npos) return false;
  CURLU* parsed = curl_url();
  const bool ok = parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(parsed);
  return ok;
}

}  // namespace

tavlin_base::Expected<std::string, Error> get(const std::string& url, const Limits& limits) {
  static CurlInit init;
  using tavlin_base::unexpected;
  if (!parses_as_url(url)) return unexpected(Error{Failure::not_a_url, {}});

  CURL* curl = curl_easy_init();
  if (!curl) return unexpected(Error{Failure::no_handle, {}});
  Body body;
  body.cap = limits.max_bytes;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (limits.total_seconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.total_seconds);
  if (limits.connect_seconds > 0)
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
  if (limits.stall_seconds > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  }
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  if (limits.refuse_announced)
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<uint64_t>(limits.max_bytes, INT64_MAX)));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return unexpected(Error{Failure::too_large, {}});
  if (rc != CURLE_OK)
    return unexpected(Error{Failure::transfer, error[0] ? error : curl_easy_strerror(rc)});
  return std::move(body.bytes);
}

}  // namespace tavlin_platform::http
