// fake_shortcuts_portal [--version N] [--answer TEXT] [--refuse]: the GlobalShortcuts stand-in
// on the session bus until it is killed. --answer is what the desktop says triggers the
// shortcut (else the preferred trigger); --refuse answers the bind as a user who said no.
#include <cstdlib>
#include <string_view>

#include "platform/shortcuts/tests/fake_shortcuts_portal.h"

int main(int argc, char** argv) {
  tavlin_platform::shortcuts::testing::FakeOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--version" && i + 1 < argc)
      options.version = static_cast<uint>(std::strtoul(argv[++i], nullptr, 10));
    else if (word == "--answer" && i + 1 < argc)
      options.answer = QString::fromUtf8(argv[++i]);
    else if (word == "--refuse")
      options.bind_response = 1;
  }
  tavlin_platform::shortcuts::testing::run_fake_shortcuts_portal(options);
}
