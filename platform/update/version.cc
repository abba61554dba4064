/*
 * Parses and compares version texts, and checks feed URLs by the host libcurl reads from them.
 * parse_version trims white space, drops leading "v"s, cuts any suffix at "-" or "+", then reads
 * dot-separated decimal parts. version_newer pads both parsed lists with zeros to one length and
 * compares them in order. url_allowed and url_host hand the text to libcurl's URL parser through
 * the loaded curl library, so the host judged is the one curl would connect to.
 */
#include <charconv>
#include <memory>

#include "platform/http/curl_library.h"
#include "platform/update/update.h"

namespace tavlin_platform::update {

namespace {

// The six white-space characters of the C locale, tested one by one so no locale setting changes
// the trimming.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The host of a URL as curl, which fetches it, reads it; nothing when the text is no URL
// (or libcurl is missing).
std::optional<std::string> parsed_host(std::string_view text) {
  // c_str() would end the text at a NUL, and the host read would be another URL's.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const http::CurlLibrary* curl = http::curl_library();
  if (!curl) return std::nullopt;
  auto free_url = [curl](CURLU* url) { curl->url_cleanup(url); };
  // The handle is released through url_cleanup on every return below.
  std::unique_ptr<CURLU, decltype(free_url)> url(curl->url(), free_url);
  if (!url) return std::nullopt;
  const std::string copy(text);
  if (curl->url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  if (curl->url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
  // The host text is allocated by curl, so it goes back through curl's own free once it has been
  // copied into the returned string.
  auto free_text = [curl](char* text) { curl->free(text); };
  std::unique_ptr<char, decltype(free_text)> owned(host, free_text);
  return std::string(host);
}

// Only A to Z change; other bytes, non-ASCII ones included, pass through unchanged.
std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace

std::optional<std::vector<uint64_t>> parse_version(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // With no "-" or "+", find_first_of gives npos and substr keeps the whole text: "1.2-rc+b7"
  // becomes "1.2", "1.2" stays "1.2".
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<uint64_t> parts;
  for (;;) {
    const size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    uint64_t value = 0;
    // An empty part rejects "", "1.", ".1", "1..2" and a text that was only "v".
    if (part.empty()) return std::nullopt;
    // Any non-digit rejects the whole text, so "1.x" and "1.+2" give nothing.
    for (char c : part)
      if (c < '0' || c > '9') return std::nullopt;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars reports an out-of-range value beyond 2^64-1, so "18446744073709551616" gives
    // nothing.
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool version_newer(std::string_view a, std::string_view b) {
  auto x = parse_version(a);
  auto y = parse_version(b);
  if (!x || !y) return false;
  // "1.4" against "1.4.0" becomes [1,4,0] against [1,4,0]: equal, so not newer. "1.10" against
  // "1.9" becomes [1,10] against [1,9]: newer.
  const size_t n = std::max(x->size(), y->size());
  x->resize(n, 0);
  y->resize(n, 0);
  // Vector comparison is lexicographic, so the first differing number decides.
  return *x > *y;
}

bool url_allowed(std::string_view url) {
  const std::optional<std::string> host = parsed_host(url);
  if (!host) return false;
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  const std::string name = lower_ascii(*host);
  return name == "127.0.0.1" || name == "localhost";
}

// Gives "" both for unparsable text and when libcurl cannot be loaded.
std::string url_host(std::string_view url) { return parsed_host(url).value_or(""); }

}  // namespace tavlin_platform::update
