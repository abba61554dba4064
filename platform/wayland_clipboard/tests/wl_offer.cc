// A clipboard owner for the tests, as wl-copy is one, but offering several MIME types at
// once and able to misbehave:
//
//   wl_offer [--never-write | --endless | --slow | --stall] TEXT TYPE...
//
// It sets the selection through data control (no focus needed), prints "offered" once the
// compositor has it, and serves it until another copy replaces it. Each request is logged as
// "sent TYPE". With --never-write it keeps each request's pipe open and writes nothing, until
// it is ended; with --endless it writes TEXT over and over until the reader gives up; with
// --slow it writes TEXT over and over, 200 KB in all, spread over 4 s, printing "writing"
// after the first piece, "half written" at half and "wrote all" at the end; with --stall it
// writes TEXT once, prints "writing", and then writes no more, holding the pipe open until it
// is ended. The misbehaving kinds serve each request on a process of its own, so that no
// request waits for another, and print "reader gone" when the reader closes its end first.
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

enum class Mode { Write, NeverWrite, Endless, Slow, Stall };

struct State {
  Mode mode = Mode::Write;
  std::string text;
  std::vector<std::string> types;
  bool cancelled = false;
  int connection = -1;  // the compositor's socket, which a request's process lets go of
  uint32_t seat = 0, ext = 0, wlr = 0;
};

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// False when the reader is gone.
bool write_all(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Holds the pipe open, writing nothing, until its reader closes its end.
[[noreturn]] void hold_until_reader_gone(int fd) {
  // A pipe's write end reports an error once its reader has closed.
  pollfd p{fd, 0, 0};
  while (poll(&p, 1, -1) == 0 || !(p.revents & POLLERR)) {
  }
  say("reader gone");
  _exit(0);
}

// The request's whole life on a process of its own.
[[noreturn]] void serve_request(const State& s, int fd) {
  close(s.connection);
  switch (s.mode) {
    case Mode::Write:
      break;
    case Mode::NeverWrite:
      hold_until_reader_gone(fd);
    case Mode::Stall:
      if (!write_all(fd, s.text)) {
        say("reader gone");
        _exit(0);
      }
      say("writing");
      hold_until_reader_gone(fd);
    case Mode::Endless:
      while (write_all(fd, s.text)) {
      }
      say("reader gone");
      _exit(0);
    case Mode::Slow: {
      constexpr size_t kAll = 200 * 1024, kPieces = 40;
      std::string piece;
      while (piece.size() < kAll / kPieces) piece += s.text.empty() ? " " : s.text;
      piece.resize(kAll / kPieces);
      for (size_t i = 0; i < kPieces; ++i) {
        if (!write_all(fd, piece)) {
          say("reader gone");
          _exit(0);
        }
        if (i == 0) say("writing");
        if (i + 1 == kPieces / 2) say("half written");
        usleep(4'000'000 / kPieces);
      }
      say("wrote all");
      _exit(0);
    }
  }
  _exit(0);
}

void on_send(State& s, const char* type, int fd) {
  std::printf("sent %s\n", type);
  std::fflush(stdout);
  if (s.mode == Mode::Write) {
    write_all(fd, s.text);
  } else if (fork() == 0) {
    serve_request(s, fd);
  }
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
  } else if (i < argc && std::strcmp(argv[i], "--slow") == 0) {
    s.mode = Mode::Slow;
    ++i;
  } else if (i < argc && std::strcmp(argv[i], "--stall") == 0) {
    s.mode = Mode::Stall;
    ++i;
  }
  if (argc - i < 2) {
    std::fprintf(stderr,
                 "usage: wl_offer [--never-write | --endless | --slow | --stall] TEXT TYPE...\n");
    return 2;
  }
  s.text = argv[i++];
  for (; i < argc; ++i) s.types.push_back(argv[i]);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGCHLD, SIG_IGN);  // the requests' processes need no waiting for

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
  s.connection = wl_display_get_fd(display);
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
