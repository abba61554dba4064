#include "platform/desktop/open_url.h"

#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/spawn/spawn.h"

namespace tavlin_platform {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool is_openable_url(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return false;
  for (char c : text.substr(1, colon - 1))
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  std::string_view rest = text.substr(colon + 1);
  if (rest.empty()) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (c <= 0x20 || c == 0x7f) return false;
    if (c == '%' && (i + 2 >= rest.size() || !is_hex(rest[i + 1]) || !is_hex(rest[i + 2])))
      return false;
  }
  return true;
}

bool open_url_with(const char* program, std::string_view text) {
  if (!is_openable_url(text)) return false;
  const std::string argv[] = {program, std::string(text)};
  auto started = spawn(argv);
  if (!started) return false;
  pid_t pid = *started;
  // Reap the launcher without holding up the caller; xdg-open returns quickly.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

void open_url(std::string_view text) { open_url_with("xdg-open", text); }

}  // namespace tavlin_platform
