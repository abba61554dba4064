/*
 * Connects to the Wayland display named by the caller or WAYLAND_DISPLAY, collects the seat and
 * the data-control managers from the registry, binds the seat and the ext manager (else the wlr
 * one), and hands the connection to a Watch templated on that protocol. The Watch runs one thread
 * that polls the display socket, an eventfd used to wake it, and the pipes that Transfers appends.
 * Compositor events reach member handlers through static listener tables. Each new selection
 * becomes a WaylandCopy that is concealed, without text, or read through a pipe, and finished
 * copies go to the report in order. set_text queues a Request under the mutex and wakes the
 * thread, which makes the sources and answers their send events with writes.
 */
#include "platform/wayland_clipboard/wayland_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/descriptor.h"
#include "base/diagnostic.h"
#include "platform/wayland_clipboard/data_control.h"
#include "platform/wayland_clipboard/transfers.h"

namespace tavlin_platform::wayland_clipboard {

// What the public class holds: the watch for whichever protocol the compositor offers.
class WaylandClipboard::Session {
 public:
  virtual ~Session() = default;
  virtual bool set_text(std::string text, bool primary) = 0;
  virtual std::string_view protocol() const = 0;
};

namespace {

// Offered for our own copies; the compositor's X11 bridge turns the first and third into
// UTF8_STRING and TEXT.
constexpr const char* kOwnTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING",
                                     "TEXT"};

// Registry names, 0 until announced; the versions are kept so that the bind asks for no more than
// the compositor offers.
struct Globals {
  uint32_t seat = 0;
  uint32_t ext = 0, ext_version = 0;
  uint32_t wlr = 0, wlr_version = 0;
};

// The first seat is kept; a manager announced again at or above its minimum version overwrites the
// earlier one.
void on_global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  std::string_view iface(interface);
  if (iface == wl_seat_interface.name && globals->seat == 0) {
    globals->seat = name;
  } else if (iface == ExtDataControl::kGlobal && version >= ExtDataControl::kMinVersion) {
    globals->ext = name;
    globals->ext_version = version;
  } else if (iface == WlrDataControl::kGlobal && version >= WlrDataControl::kMinVersion) {
    globals->wlr = name;
    globals->wlr_version = version;
  }
}

// Globals are only looked at during open's first roundtrip, and the registry is destroyed once
// they are bound, so removals are not followed.
void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

// The first text type the copy offers, in the order of kTextTypes.
const std::string* text_type(const std::vector<std::string>& types) {
  // The order of kTextTypes decides, not the copy's: with {"text/plain", "UTF8_STRING"} offered,
  // "UTF8_STRING" is returned. The pointer is into `types` and holds only while that vector is
  // unchanged.
  for (std::string_view wanted : kTextTypes)
    for (const std::string& type : types)
      if (type == wanted) return &type;
  return nullptr;
}

// False when either list is empty.
bool any_of(const std::vector<std::string>& types, const std::vector<std::string>& these) {
  return std::any_of(types.begin(), types.end(), [&](const std::string& type) {
    return std::find(these.begin(), these.end(), type) != these.end();
  });
}

template <class P>
class Watch final : public WaylandClipboard::Session {
 public:
  // Takes over the display, seat and manager, which the destructor destroys; a failed eventfd is
  // caught by start().
  Watch(wl_display* display, wl_seat* seat, typename P::Manager* manager, Options options,
        WaylandClipboard::Report report)
      : display_(display),
        seat_(seat),
        manager_(manager),
        options_(std::move(options)),
        report_(std::move(report)),
        transfers_(options_),
        wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // stopping_ is set before the wake so that the thread, draining the eventfd, returns; it is
  // joined before any Wayland object goes, so no handler runs on a destroyed one. The flush sends
  // the destroy requests before the disconnect.
  ~Watch() override {
    if (thread_.joinable()) {
      stopping_ = true;
      wake();
      thread_.join();
    }
    for (auto& [offer, types] : offers_) P::destroy(offer);
    for (auto& own : own_) P::destroy(own.source);
    if (device_) P::destroy(device_);
    P::destroy(manager_);
    wl_seat_destroy(seat_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }

  // Makes the device and takes in the selection found at start; false when the connection
  // failed meanwhile.
  bool start() {
    if (wake_.get() < 0) return false;
    device_ = P::get_data_device(manager_, seat_);
    P::listen(device_, &kDeviceListener, this);
    // The roundtrip runs the device's first events on this thread while starting_ is still true,
    // so the selection present at start is kept as selection_ but not reported.
    if (wl_display_roundtrip(display_) < 0) return false;
    starting_ = false;
    // starting_ is written before the thread exists, so the thread never races on it.
    thread_ = std::thread([this] { run(); });
    return true;
  }

  // Only queues and wakes; the source is made on the clipboard's thread, where all Wayland calls
  // happen.
  bool set_text(std::string text, bool primary) override {
    if (ended_) return false;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({std::make_shared<const std::string>(std::move(text)), primary});
    }
    wake();
    return true;
  }

  std::string_view protocol() const override { return P::kGlobal; }

 private:
  // A set_text not yet carried out.
  struct Request {
    std::shared_ptr<const std::string> text;
    bool primary = false;
  };

  struct OwnSource {
    typename P::Source* source;
    std::shared_ptr<const std::string> text;
    bool primary = false;  // set as the primary selection, not the clipboard
  };

  // The eventfd adds to a counter, so several wakes before the thread reads collapse into one.
  void wake() {
    uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof one);
  }

  void run() {
    // A reader that closes its pipe before our copy is written must not end the program.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);

    std::vector<pollfd> fds;
    for (;;) {
      // prepare_read fails while events are already queued; they are dispatched first, so poll
      // never sleeps on events that have already arrived.
      while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) return stopped();
      deliver();
      // EAGAIN means the socket is full: the thread then also waits for POLLOUT, so that the rest
      // is flushed once there is room.
      bool flushed = wl_display_flush(display_) >= 0;
      if (!flushed && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        return stopped();
      }
      fds.clear();
      // The display and the eventfd stay at indexes 0 and 1; Transfers appends its pipes after
      // them and may lower the timeout to its nearest deadline.
      fds.push_back({wl_display_get_fd(display_), short(POLLIN | (flushed ? 0 : POLLOUT)), 0});
      fds.push_back({wake_.get(), POLLIN, 0});
      int timeout = -1;
      transfers_.prepare(fds, timeout, Transfers::Clock::now());
      // Each prepared read must be cancelled or read; after EINTR the loop prepares again.
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        wl_display_cancel_read(display_);
        if (errno == EINTR) continue;
        return stopped();
      }
      // Reading only when the socket has data or an error keeps the thread from blocking here;
      // otherwise the prepare is released.
      if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(display_) < 0) return stopped();
      } else {
        wl_display_cancel_read(display_);
      }
      if (wl_display_dispatch_pending(display_) < 0) return stopped();
      // Reading resets the eventfd's counter; stopping_ is only looked at here, so the destructor
      // must wake the thread for it to stop.
      if (fds[1].revents & POLLIN) {
        uint64_t count;
        (void)::read(wake_.get(), &count, sizeof count);
        if (stopping_) return;
        take_requests();
      }
      transfers_.advance(Transfers::Clock::now());
      deliver();
    }
  }

  // ended_ makes later set_text calls return false; the diagnostic is skipped when the stop was
  // asked for.
  void stopped() {
    ended_ = true;
    if (stopping_) return;
    int error = wl_display_get_error(display_);
    tavlin_base::print_diagnostic(
        std::string("the Wayland clipboard is no longer watched: ") +
        (error ? std::strerror(error) : "the compositor closed the connection"));
  }

  // Once the device is gone nothing more is taken or reported.
  void deliver() {
    if (!device_) return;
    for (WaylandCopy& copy : transfers_.take_finished()) report_(std::move(copy));
  }

  // Swapping under the lock keeps the mutex held only for the swap, not while sources are made.
  void take_requests() {
    std::vector<Request> requests;
    {
      std::lock_guard lock(mutex_);
      requests.swap(requests_);
    }
    if (!device_) return;
    for (const Request& request : requests) {
      offer_own(request.text, false);
      // Only when asked: what the user selected elsewhere stays the primary selection.
      if (request.primary) offer_own(request.text, true);
    }
  }

  // Sets a source of ours as the selection or the primary selection: a source serves one
  // selection only.
  void offer_own(const std::shared_ptr<const std::string>& text, bool primary) {
    // Each call makes a new source; the sources it replaces stay in own_ until the compositor
    // cancels them.
    typename P::Source* source = P::create_data_source(manager_);
    P::listen(source, &kSourceListener, this);
    for (const char* type : kOwnTypes) P::offer(source, type);
    if (primary)
      P::set_primary_selection(device_, source);
    else
      P::set_selection(device_, source);
    own_.push_back({source, text, primary});
  }

  // ---- Events

  void on_data_offer(typename P::Offer* offer) {
    // Creates the empty entry, so the types announced next are collected under this offer before
    // it is made the selection.
    offers_[offer];
    P::listen(offer, &kOfferListener, this);
  }

  void on_offer(typename P::Offer* offer, const char* type) { offers_[offer].push_back(type); }

  // Takes the pointer by reference so that it is reset as well; a null offer is ignored.
  void forget(typename P::Offer*& offer) {
    if (!offer) return;
    offers_.erase(offer);
    P::destroy(offer);
    offer = nullptr;
  }

  // The previous selection's offer is destroyed as soon as a new one is announced.
  void on_selection(typename P::Offer* offer) {
    forget(selection_);
    selection_ = offer;
    // What was on the clipboard before is no copy of this run.
    if (starting_ || !offer) return;

    WaylandCopy copy;
    copy.copied = std::chrono::system_clock::now();
    copy.types = offers_[offer];
    const auto now = Transfers::Clock::now();
    const std::string* type = text_type(copy.types);
    // Checked before the text type, so a concealed copy is never read even when it offers text; a
    // copy with neither keeps the default NoText status.
    if (any_of(copy.types, options_.concealed_types)) {
      copy.status = WaylandCopy::Status::Concealed;
    } else if (type) {
      int ends[2];
      // When no pipe can be made, the copy is reported as NoAnswer.
      if (pipe2(ends, O_CLOEXEC) == 0) {
        // The read end is non-blocking, so Transfers can try it without waiting.
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        // The request carries a duplicate of the write end; ours must close, or the read
        // would never see its end.
        P::receive(offer, type->c_str(), ends[1]);
        ::close(ends[1]);
        // Only our latest source can still be the selection.
        auto latest = std::find_if(own_.rbegin(), own_.rend(),
                                   [](const OwnSource& own) { return !own.primary; });
        // Sources set as the primary selection are skipped; Transfers marks the copy as ours when
        // its text equals this one.
        auto own_text = latest == own_.rend() ? nullptr : latest->text;
        transfers_.read(ends[0], std::move(copy), std::move(own_text), now);
        return;
      }
      copy.status = WaylandCopy::Status::NoAnswer;
    }
    // Without a pipe, Transfers hands the copy back as it is, in its turn after the reads started
    // before it.
    transfers_.read(-1, std::move(copy), nullptr, now);
  }

  // The primary selection is tracked only so that its offer is destroyed when replaced; it is
  // never reported.
  void on_primary_selection(typename P::Offer* offer) {
    forget(primary_);
    primary_ = offer;
  }

  // After finished the device sends no more events: it is destroyed and nulled, so deliver and
  // take_requests do nothing from here and set_text returns false.
  void on_finished() {
    ended_ = true;
    tavlin_base::print_diagnostic("the compositor ended the Wayland clipboard's watch");
    forget(selection_);
    forget(primary_);
    P::destroy(device_);
    device_ = nullptr;
  }

  // A send for a source no longer in own_ is answered by closing the pipe; otherwise the write end
  // becomes non-blocking and Transfers owns and closes it.
  void on_send(typename P::Source* source, int fd) {
    auto own = std::find_if(own_.begin(), own_.end(),
                            [&](const OwnSource& o) { return o.source == source; });
    if (own == own_.end()) {
      ::close(fd);
      return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    transfers_.write(fd, own->text, Transfers::Clock::now());
  }

  // Cancelled means the source is no longer any selection, so it is destroyed and dropped.
  void on_cancelled(typename P::Source* source) {
    P::destroy(source);
    std::erase_if(own_, [&](const OwnSource& o) { return o.source == source; });
  }

  static Watch* self(void* data) { return static_cast<Watch*>(data); }

  // Initialised by position: the lambdas follow the order of P::DeviceListener's members.
  static inline const typename P::DeviceListener kDeviceListener = {
      [](void* data, typename P::Device*, typename P::Offer* offer) {
        self(data)->on_data_offer(offer);
      },
      [](void* data, typename P::Device*, typename P::Offer* offer) {
        self(data)->on_selection(offer);
      },
      [](void* data, typename P::Device*) { self(data)->on_finished(); },
      [](void* data, typename P::Device*, typename P::Offer* offer) {
        self(data)->on_primary_selection(offer);
      },
  };
  static inline const typename P::OfferListener kOfferListener = {
      [](void* data, typename P::Offer* offer, const char* type) {
        self(data)->on_offer(offer, type);
      },
  };
  static inline const typename P::SourceListener kSourceListener = {
      [](void* data, typename P::Source* source, const char*, int32_t fd) {
        self(data)->on_send(source, fd);
      },
      [](void* data, typename P::Source* source) { self(data)->on_cancelled(source); },
  };

  wl_display* display_;
  wl_seat* seat_;
  typename P::Manager* manager_;
  typename P::Device* device_ = nullptr;
  Options options_;
  WaylandClipboard::Report report_;
  Transfers transfers_;
  tavlin_base::Descriptor wake_;
  std::thread thread_;
  // Both are atomic because the destructor and set_text run on other threads than the clipboard's.
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> ended_ = false;  // the watch failed or was ended: nothing more is set
  bool starting_ = true;

  // Offers announced and not yet destroyed, with their types.
  std::map<typename P::Offer*, std::vector<std::string>> offers_;
  typename P::Offer* selection_ = nullptr;
  typename P::Offer* primary_ = nullptr;
  std::list<OwnSource> own_;  // the sources we set, the latest last, until cancelled

  // Guards requests_ only; everything else is touched on the clipboard's thread after start().
  std::mutex mutex_;
  std::vector<Request> requests_;
};

// The seat is bound at version 1 and the manager at the lower of the offered version and
// P::kVersion, e.g. offered 3 with kVersion 2 binds 2. When start() fails, the Watch's destructor
// disconnects the display.
template <class P>
std::unique_ptr<WaylandClipboard::Session> start_watch(wl_display* display, wl_registry* registry,
                                                       const Globals& globals, uint32_t name,
                                                       uint32_t version, Options options,
                                                       WaylandClipboard::Report report) {
  auto* seat =
      static_cast<wl_seat*>(wl_registry_bind(registry, globals.seat, &wl_seat_interface, 1));
  auto* manager = static_cast<typename P::Manager*>(
      wl_registry_bind(registry, name, P::manager_interface(), std::min(version, P::kVersion)));
  wl_registry_destroy(registry);
  auto watch =
      std::make_unique<Watch<P>>(display, seat, manager, std::move(options), std::move(report));
  if (!watch->start()) return nullptr;
  return watch;
}

}  // namespace

std::unique_ptr<WaylandClipboard> WaylandClipboard::open(Options options, Report report,
                                                         const char* display) {
  // Never libwayland's default name: outside a Wayland session a stale socket may answer.
  if (!display) display = std::getenv("WAYLAND_DISPLAY");
  // An empty name is treated like a missing one.
  if (!display || !*display) return nullptr;
  wl_display* connection = wl_display_connect(display);
  if (!connection) return nullptr;
  Globals globals;
  wl_registry* registry = wl_display_get_registry(connection);
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  std::unique_ptr<Session> session;
  // The roundtrip delivers the globals to on_global; without a seat no session is tried.
  if (wl_display_roundtrip(connection) >= 0 && globals.seat != 0) {
    // The standard protocol first.
    if (globals.ext != 0)
      session =
          start_watch<ExtDataControl>(connection, registry, globals, globals.ext,
                                      globals.ext_version, std::move(options), std::move(report));
    else if (globals.wlr != 0)
      session =
          start_watch<WlrDataControl>(connection, registry, globals, globals.wlr,
                                      globals.wlr_version, std::move(options), std::move(report));
    // The session owns the connection from here, and has closed it when it failed.
    if (globals.ext != 0 || globals.wlr != 0) {
      if (!session) return nullptr;
      return std::unique_ptr<WaylandClipboard>(new WaylandClipboard(std::move(session)));
    }
  }
  // Reached without a seat, without either manager, or when the roundtrip failed; the connection
  // is still ours here.
  wl_registry_destroy(registry);
  wl_display_disconnect(connection);
  return nullptr;
}

WaylandClipboard::WaylandClipboard(std::unique_ptr<Session> session)
    : session_(std::move(session)) {}

WaylandClipboard::~WaylandClipboard() = default;

bool WaylandClipboard::set_text(std::string text, bool primary) {
  return session_->set_text(std::move(text), primary);
}

std::string_view WaylandClipboard::protocol() const { return session_->protocol(); }

}  // namespace tavlin_platform::wayland_clipboard
