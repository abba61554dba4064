// Downloading the rates: libcurl, TLS verified, bounded in time and size.
#include <curl/curl.h>

#include <string>

#include "app/rates/exchange_rates.h"

namespace tavlin::rates {

namespace {

constexpr long kTimeoutSeconds = 30;          // a hung server must not leave a fetch running
constexpr size_t kMaxBody = 8 * 1024 * 1024;  // the real answer is a few tens of KiB

struct Body {
  std::string bytes;
  bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  size_t n = size * count;
  if (body->bytes.size() + n > kMaxBody) {
    body->too_large = true;
    return 0;  // aborts the transfer
  }
  body->bytes.append(data, n);
  return n;
}

struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

FetchResult fetch_rates(std::string_view base) {
  static CurlInit init;
  const std::string address = std::string(base) + std::string(kRatesPath);

  CURLU* url = curl_url();
  bool parsed = curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(url);
  if (!parsed) return std::string("not a URL");

  CURL* curl = curl_easy_init();
  if (!curl) return std::string("could not start a download");
  Body body;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  if (body.too_large) return std::string("the answer is too large");
  if (rc != CURLE_OK) return std::string(error[0] ? error : curl_easy_strerror(rc));
  return read_sdmx(body.bytes);
}

}  // namespace tavlin::rates
