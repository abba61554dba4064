// A native Wayland window for the tests, so that a Wayland program, not an X11 one, can have
// the focus: an xdg-shell toplevel titled by its argument, filled grey, that prints "shown"
// once the compositor has shown it, and stays until it is ended.
//
//   wayland_window TITLE
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;

struct Window {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  wl_surface* surface = nullptr;
  wl_buffer* buffer = nullptr;
  bool shown = false;
  bool closed = false;
};

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

wl_buffer* grey_buffer(wl_shm* shm) {
  const int stride = kWidth * 4, size = stride * kHeight;
  int fd = memfd_create("wayland_window", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) return nullptr;
  std::memset(pixels, 0x80, size);
  munmap(pixels, size);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

const xdg_wm_base_listener kWmBase = {
    [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_surface_listener kXdgSurface = {
    [](void* data, xdg_surface* xdg, uint32_t serial) {
      auto* w = static_cast<Window*>(data);
      xdg_surface_ack_configure(xdg, serial);
      wl_surface_attach(w->surface, w->buffer, 0, 0);
      wl_surface_damage(w->surface, 0, 0, kWidth, kHeight);
      wl_surface_commit(w->surface);
      if (!w->shown) {
        w->shown = true;
        say("shown");
      }
    },
};

const xdg_toplevel_listener kToplevel = {
    [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
    [](void* data, xdg_toplevel*) { static_cast<Window*>(data)->closed = true; },
    nullptr,
    nullptr,
};

const wl_registry_listener kRegistry = {
    [](void* data, wl_registry* registry, uint32_t name, const char* iface, uint32_t) {
      auto* w = static_cast<Window*>(data);
      if (std::strcmp(iface, wl_compositor_interface.name) == 0)
        w->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 1));
      else if (std::strcmp(iface, wl_shm_interface.name) == 0)
        w->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
      else if (std::strcmp(iface, xdg_wm_base_interface.name) == 0)
        w->wm_base =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    },
    [](void*, wl_registry*, uint32_t) {},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wayland_window TITLE\n");
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "wayland_window: no Wayland display\n");
    return 1;
  }
  Window w;
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &w);
  wl_display_roundtrip(display);
  if (!w.compositor || !w.shm || !w.wm_base) {
    std::fprintf(stderr, "wayland_window: the compositor lacks xdg-shell or shared memory\n");
    return 1;
  }
  xdg_wm_base_add_listener(w.wm_base, &kWmBase, &w);
  w.buffer = grey_buffer(w.shm);
  w.surface = wl_compositor_create_surface(w.compositor);
  xdg_surface* xdg = xdg_wm_base_get_xdg_surface(w.wm_base, w.surface);
  xdg_surface_add_listener(xdg, &kXdgSurface, &w);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
  xdg_toplevel_add_listener(toplevel, &kToplevel, &w);
  xdg_toplevel_set_title(toplevel, argv[1]);
  xdg_toplevel_set_app_id(toplevel, "wayland_window");
  wl_surface_commit(w.surface);
  while (!w.closed && wl_display_dispatch(display) >= 0) {
  }
  return 0;
}
