// fake_watcher [--no-host] [--replace]: the watcher stand-in on the session bus until it is
// killed; with --no-host no tray host is said to be registered until one registers; with
// --replace it takes the name from the watcher that holds it.
#include <cstring>

#include "platform/tray/tests/fake_watcher.h"

int main(int argc, char** argv) {
  bool host = true, replace = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-host") == 0) host = false;
    if (std::strcmp(argv[i], "--replace") == 0) replace = true;
  }
  tavlin_platform::status_item::run_fake_watcher(host, replace);
}
