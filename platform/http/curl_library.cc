#include "platform/http/curl_library.h"

#include "base/shared_library.h"

namespace tavlin_platform::http {

namespace {

// The soname is libcurl's ABI, the same for every 7.x and 8.x header.
static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8);
constexpr const char* kSoname = "libcurl.so.4";

struct Loaded {
  CurlLibrary functions;
  std::string error;
};

Loaded load() {
  static tavlin_base::SharedLibrary library(kSoname);
  Loaded loaded;
  CurlLibrary& f = loaded.functions;
  decltype(curl_global_init)* global_init = nullptr;
  library.bind(global_init, "curl_global_init");
  library.bind(f.easy_init, "curl_easy_init");
  library.bind(f.easy_setopt, "curl_easy_setopt");
  library.bind(f.easy_perform, "curl_easy_perform");
  library.bind(f.easy_cleanup, "curl_easy_cleanup");
  library.bind(f.easy_strerror, "curl_easy_strerror");
  library.bind(f.url, "curl_url");
  library.bind(f.url_set, "curl_url_set");
  library.bind(f.url_get, "curl_url_get");
  library.bind(f.url_cleanup, "curl_url_cleanup");
  library.bind(f.free, "curl_free");
  if (!library.ok()) {
    loaded.error = library.error();
  } else if (CURLcode rc = global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    loaded.error = f.easy_strerror(rc);
  }
  return loaded;
}

}  // namespace

const CurlLibrary* curl_library(std::string* why) {
  static const Loaded loaded = load();
  if (!loaded.error.empty()) {
    if (why) *why = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace tavlin_platform::http
