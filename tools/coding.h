// Base64 and percent coding, and the Base64 and URL encoding tools.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tools.h"

namespace tavlin_tools {

// Strict decoding: padding optional, a final symbol with non-zero unused bits
// refused. White space anywhere is ignored. Tries the standard alphabet, then
// the URL-safe one. Nothing when neither decodes or nothing remains.
std::optional<std::string> decode_base64(std::string_view text);

std::string encode_base64(std::string_view bytes);      // standard, "=" padded
std::string encode_base64_url(std::string_view bytes);  // URL-safe, unpadded

// "%XX" to bytes (and "+" to a space when asked); fails on a bad escape or
// when the bytes are not UTF-8.
std::optional<std::string> percent_decode(std::string_view text, bool plus_as_space);

// Unreserved bytes kept, every other byte as "%XX".
std::string percent_encode(std::string_view text);

// "key = value" lines of a query such as "a=1&b=%41".
std::vector<std::string> query_lines(std::string_view query);

std::vector<OutputRow> base64_tool(std::string_view raw);
std::vector<OutputRow> url_tool(std::string_view raw);

}  // namespace tavlin_tools
