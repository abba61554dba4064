// fake_shortcuts_portal [--version N] [--answer TEXT] [--refuse]
// [--hold register|create|bind] [--configure error|silent]: the GlobalShortcuts stand-in on
// the session bus until it is killed. --answer is what the desktop says triggers the shortcut
// (else the preferred trigger); --refuse answers the bind as a user who said no; --hold keeps
// the answer to Register, or that request's Response, back until the control interface's
// Release; --configure fails the dialog with an error, or leaves it unanswered.
#include <cstdlib>
#include <string_view>

#include "platform/shortcuts/tests/fake_shortcuts_portal.h"

int main(int argc, char** argv) {
  using Configure = tavlin_platform::shortcuts::testing::FakeOptions::Configure;
  tavlin_platform::shortcuts::testing::FakeOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--version" && i + 1 < argc)
      options.version = static_cast<uint>(std::strtoul(argv[++i], nullptr, 10));
    else if (word == "--answer" && i + 1 < argc)
      options.answer = QString::fromUtf8(argv[++i]);
    else if (word == "--refuse")
      options.bind_response = 1;
    else if (word == "--hold" && i + 1 < argc)
      options.hold = QString::fromUtf8(argv[++i]);
    else if (word == "--configure" && i + 1 < argc)
      options.configure =
          std::string_view(argv[++i]) == "error" ? Configure::Error : Configure::Silent;
  }
  tavlin_platform::shortcuts::testing::run_fake_shortcuts_portal(options);
}
