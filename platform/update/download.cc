// Downloads with libcurl: TLS verified, bounded in size while the bytes arrive.
#include <curl/curl.h>

#include <algorithm>
#include <cstdint>

#include "platform/update/update.h"

namespace tavlin_platform::update {

namespace {

// A server that stops sending for this long has gone away; a slow but moving download
// of a large archive is left to finish.
constexpr long kStallSeconds = 30;
constexpr long kConnectSeconds = 30;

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

}  // namespace

tavlin_base::Expected<std::string, std::string> download_bytes(const std::string& url,
                                                               uint64_t cap) {
  static CurlInit init;
  using tavlin_base::unexpected;
  CURLU* parsed = curl_url();
  const bool is_url = parsed && url.find('\0') == std::string::npos &&
                      curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(parsed);
  if (!is_url) return unexpected(std::string("Not a URL"));

  CURL* curl = curl_easy_init();
  if (!curl) return unexpected(std::string("The download failed"));
  Body body;
  body.cap = cap;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // A server that announces a longer body is refused before any of it is read.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(std::min<uint64_t>(cap, INT64_MAX)));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return unexpected(std::string("The download is too large"));
  if (rc != CURLE_OK) return unexpected(std::string("The download failed"));
  return std::move(body.bytes);
}

}  // namespace tavlin_platform::update
