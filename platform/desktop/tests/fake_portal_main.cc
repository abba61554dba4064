// fake_portal SCHEME: the portal stand-in on the session bus, answering SCHEME (1 dark,
// 2 light) until it is killed.
#include <cstdlib>

#include "platform/desktop/tests/fake_portal.h"

int main(int argc, char** argv) {
  tavlin_platform::appearance::run_fake_portal(
      argc > 1 ? static_cast<uint>(std::strtoul(argv[1], nullptr, 10)) : 1u);
}
