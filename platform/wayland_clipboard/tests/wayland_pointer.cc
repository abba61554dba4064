// A pointer for the tests in a headless Wayland session, which has no input devices: a
// virtual pointer of the compositor, moved and clicked by the lines a test writes into a
// FIFO, so that a click lands on a native Wayland window as a user's does.
//
//   wayland_pointer WIDTH HEIGHT FIFO   (the desktop's size, which absolute moves map onto)
//   move X Y        a jump there
//   by DX DY        a relative move, in small steps as a mouse moves
//   click   rightclick   button CODE (a press and release of that evdev code)
// each answered with "done" once the compositor has it.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
  wl_seat* seat = nullptr;
};

const wl_registry_listener kRegistry = {
    [](void* data, wl_registry* registry, uint32_t name, const char* iface, uint32_t) {
      auto* g = static_cast<Globals*>(data);
      if (std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
      else if (std::strcmp(iface, wl_seat_interface.name) == 0)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    },
    [](void*, wl_registry*, uint32_t) {},
};

uint32_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: wayland_pointer WIDTH HEIGHT FIFO\n");
    return 2;
  }
  const auto width = static_cast<uint32_t>(std::atoi(argv[1]));
  const auto height = static_cast<uint32_t>(std::atoi(argv[2]));
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "wayland_pointer: no Wayland display\n");
    return 1;
  }
  Globals g;
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &g);
  wl_display_roundtrip(display);
  if (!g.manager) {
    std::fprintf(stderr, "wayland_pointer: the compositor offers no virtual pointer\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
  wl_display_roundtrip(display);
  std::printf("ready\n");
  std::fflush(stdout);
  FILE* commands = std::fopen(argv[3], "r");  // waits for the test to open its end
  if (!commands) {
    std::fprintf(stderr, "wayland_pointer: can't open %s\n", argv[3]);
    return 1;
  }
  char line[128];
  while (std::fgets(line, sizeof line, commands)) {
    unsigned x = 0, y = 0, code = 0;
    int dx = 0, dy = 0;
    if (std::sscanf(line, "by %d %d", &dx, &dy) == 2) {
      constexpr int kSteps = 50;
      for (int i = 0; i < kSteps; ++i) {
        zwlr_virtual_pointer_v1_motion(pointer, now_ms(), wl_fixed_from_double(double(dx) / kSteps),
                                       wl_fixed_from_double(double(dy) / kSteps));
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
      }
    } else if (std::sscanf(line, "move %u %u", &x, &y) == 2) {
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (std::strncmp(line, "click", 5) == 0 || std::strncmp(line, "rightclick", 10) == 0 ||
               std::sscanf(line, "button %u", &code) == 1) {
      const uint32_t button = code ? code : line[0] == 'r' ? BTN_RIGHT : BTN_LEFT;
      for (auto state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, state);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
      }
    }
    wl_display_roundtrip(display);
    std::printf("done\n");
    std::fflush(stdout);
  }
  return 0;
}
