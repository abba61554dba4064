// fake_chooser_portal ANSWER [SCHEME]: the portal stand-in with a file chooser that answers
// ANSWER (see fake_file_chooser.h; "none" for no chooser) and the colour scheme SCHEME
// (1 dark, the default, or 2 light), until it is killed.
#include <cstdlib>

#include "platform/chooser/tests/fake_file_chooser.h"

int main(int argc, char** argv) {
  tavlin_platform::chooser::run_fake_chooser_portal(
      argc > 2 ? static_cast<uint>(std::strtoul(argv[2], nullptr, 10)) : 1u,
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("cancel"));
}
