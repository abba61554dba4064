// A clipboard owner for the tests, as wl-copy is one, but offering several MIME types at
// once and able to misbehave:
//
//   wl_offer [--never-write | --endless] TEXT TYPE...
//
// It sets the selection through data control (no focus needed), prints "offered" once the
// compositor has it, and serves it until another copy replaces it. With --never-write it
// keeps each request's pipe open and writes nothing, until it is ended; with --endless it writes
// TEXT over and over until the reader gives up. Each request is logged as "sent TYPE".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wayland_clipboard/data_control.h"

namespace {

using namespace tavlin_platform::wayland_clipboard;

enum class Mode { Write, NeverWrite, Endless };

struct State {
  Mode mode = Mode::Write;
  std::string text;
  std::vector<std::string> types;
  std::vector<int> held;  // pipes kept open and unwritten
  bool cancelled = false;
  uint32_t seat = 0, ext = 0, wlr = 0;
};

void write_all(int fd, const std::string& text, bool endless) {
  do {
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) return;  // the reader is gone
      done += static_cast<size_t>(n);
    }
  } while (endless);
}

void on_send(State& s, const char* type, int fd) {
  std::printf("sent %s\n", type);
  std::fflush(stdout);
  if (s.mode == Mode::NeverWrite) {
    s.held.push_back(fd);
    return;
  }
  write_all(fd, s.text, s.mode == Mode::Endless);
  close(fd);
}

template <class P>
int serve(wl_display* display, wl_registry* registry, State& s, uint32_t name) {
  auto* seat = static_cast<wl_seat*>(wl_registry_bind(registry, s.seat, &wl_seat_interface, 1));
  auto* manager = static_cast<typename P::Manager*>(
      wl_registry_bind(registry, name, P::manager_interface(), P::kMinVersion));
  auto* device = P::get_data_device(manager, seat);
  auto* source = P::create_data_source(manager);
  static const typename P::SourceListener listener = {
      [](void* data, typename P::Source*, const char* type, int32_t fd) {
        on_send(*static_cast<State*>(data), type, fd);
      },
      [](void* data, typename P::Source*) { static_cast<State*>(data)->cancelled = true; },
  };
  P::listen(source, &listener, &s);
  for (const auto& type : s.types) P::offer(source, type.c_str());
  P::set_selection(device, source);
  if (wl_display_roundtrip(display) < 0) return 1;
  std::printf("offered\n");
  std::fflush(stdout);
  while (!s.cancelled && wl_display_dispatch(display) >= 0) {
  }
  // A stuck program keeps its pipes open whatever happens, until it is ended.
  while (s.mode == Mode::NeverWrite) pause();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  State s;
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "--never-write") == 0) {
    s.mode = Mode::NeverWrite;
    ++i;
  } else if (i < argc && std::strcmp(argv[i], "--endless") == 0) {
    s.mode = Mode::Endless;
    ++i;
  }
  if (argc - i < 2) {
    std::fprintf(stderr, "usage: wl_offer [--never-write | --endless] TEXT TYPE...\n");
    return 2;
  }
  s.text = argv[i++];
  for (; i < argc; ++i) s.types.push_back(argv[i]);
  signal(SIGPIPE, SIG_IGN);

  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "wl_offer: no Wayland display\n");
    return 1;
  }
  static const wl_registry_listener registry_listener = {
      [](void* data, wl_registry*, uint32_t name, const char* iface, uint32_t version) {
        auto& s = *static_cast<State*>(data);
        std::string_view i(iface);
        if (i == "wl_seat" && !s.seat) s.seat = name;
        if (i == ExtDataControl::kGlobal) s.ext = name;
        if (i == WlrDataControl::kGlobal && version >= WlrDataControl::kMinVersion) s.wlr = name;
      },
      [](void*, wl_registry*, uint32_t) {},
  };
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &s);
  wl_display_roundtrip(display);
  if (!s.seat || (!s.ext && !s.wlr)) {
    std::fprintf(stderr, "wl_offer: the compositor offers no data control\n");
    return 1;
  }
  return s.ext ? serve<ExtDataControl>(display, registry, s, s.ext)
               : serve<WlrDataControl>(display, registry, s, s.wlr);
}
