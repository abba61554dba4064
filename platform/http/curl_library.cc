/*
 * Looks up each libcurl function that CurlLibrary holds in the library opened by its soname, then
 * runs libcurl's global initialisation before the table is handed out. The bind lambda returns an
 * empty string on success, or the reason for failure, and passes it with `why` to
 * library_functions.
 */
#include "platform/http/curl_library.h"

#include "base/shared_library.h"

namespace tavlin_platform::http {

namespace {

// The soname is libcurl's ABI, the same for every 7.x and 8.x header.
static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8);
constexpr const char* kSoname = "libcurl.so.4";

}  // namespace

const CurlLibrary* curl_library(std::string* why) {
  auto bind = [](tavlin_base::SharedLibrary& library, CurlLibrary& f) -> std::string {
    // curl_global_init goes into a local, not into the table, because it is called only here.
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
    // This is checked after every bind has been tried and before global_init is called.
    if (!library.ok()) return library.error();
    // A failed global initialisation is reported in libcurl's own words for the code, through the
    // easy_strerror that was just bound.
    if (CURLcode rc = global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) return f.easy_strerror(rc);
    return {};
  };
  return tavlin_base::library_functions<CurlLibrary>(kSoname, bind, why);
}

}  // namespace tavlin_platform::http
