// Saves one of two texts over a note, in turn, until it is killed; after each save it
// writes one byte to standard output, so that the test's kill lands among the saves.
// Built without sanitizers and linked statically so that starting and killing it a
// thousand times stays quick.
#include <unistd.h>

#include <string>

#include "app/accessories/notepad/note_save.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string texts[2] = {std::string(96 << 10, 'a') + "\nold",
                                std::string(64 << 10, 'b') + "\nnew"};
  for (unsigned i = 1;; ++i) {
    (void)tavlin::accessories::notepad::save_note(argv[1], texts[i % 2]);
    if (write(1, "s", 1) != 1) return 1;
  }
}
