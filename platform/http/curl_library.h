// libcurl, opened by the first download rather than at start (see base/shared_library.h):
// with it come the TLS, Kerberos, LDAP and SSH libraries it links, which a start that
// fetches nothing would map and initialise for nothing.
#pragma once

#include <curl/curl.h>

#include <string>

namespace tavlin_platform::http {

// The functions this program calls, typed as curl/curl.h declares them.
struct CurlLibrary {
  decltype(curl_easy_init)* easy_init = nullptr;
  decltype(curl_easy_setopt)* easy_setopt = nullptr;
  decltype(curl_easy_perform)* easy_perform = nullptr;
  decltype(curl_easy_cleanup)* easy_cleanup = nullptr;
  decltype(curl_easy_strerror)* easy_strerror = nullptr;
  decltype(curl_url)* url = nullptr;
  decltype(curl_url_set)* url_set = nullptr;
  decltype(curl_url_get)* url_get = nullptr;
  decltype(curl_url_cleanup)* url_cleanup = nullptr;
  decltype(curl_free)* free = nullptr;
};

// libcurl, opened and globally initialised by the first call from any thread; null when
// it cannot be opened, with the dynamic linker's reason in `*why`.
const CurlLibrary* curl_library(std::string* why = nullptr);

}  // namespace tavlin_platform::http
