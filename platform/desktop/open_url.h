// Opening a URL with the desktop's handler for its scheme.
#pragma once

#include <functional>
#include <string_view>

namespace tavlin_platform {

// An absolute URL: a scheme (a letter, then letters, digits, "+", "-" or "."), ":", and a
// non-empty rest without blanks, control characters or malformed %-escapes.
bool is_openable_url(std::string_view text);

// How a launcher that was started ended in failure: xdg-open's exit status 3 ("a required
// tool could not be found") is its word for finding no application for the URL; any other
// failure is the application's or the launcher's own.
enum class OpenFailure { NoApplication, Failed };

// Hands an openable URL to the launcher `program` (xdg-open; looked up on PATH) as its one
// argument, without a shell and without waiting; true when it was started. Anything else
// opens nothing and reports nothing. What the launcher writes is dropped (xdg-open names each
// browser it tried and did not find, one a line). Should it end in failure, one "tavlin: "
// line says so, naming the URL's scheme only (the URL may hold a token), and `failed` is
// called with how, on a thread of its own.
bool open_url_with(const char* program, std::string_view text,
                   std::function<void(OpenFailure)> failed = nullptr);

}  // namespace tavlin_platform
